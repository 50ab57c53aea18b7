// x-screenshot FILE: saves what the X server on $DISPLAY shows, for scripts (the demo) that run
// the launcher under a virtual display and want a picture of it.

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: x-screenshot FILE.png\n", stderr);
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr || !screen->grabWindow(0).save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "x-screenshot: cannot save %s\n", argv[1]);
        return 2;
    }
    return 0;
}
