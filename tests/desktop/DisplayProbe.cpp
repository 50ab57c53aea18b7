// Plays the launcher's main() for the display session tests, in the environment it is given:
//   display_probe choose       ChooseDisplayPlatform(), then prints
//                              "TwoWindows|SingleWindow QT_QPA_PLATFORM-value-or-(unset)"
//   display_probe compositing  a QGuiApplication, then prints "PLATFORM 0|1" for
//                              CompositingManagerRunning()

#include <QGuiApplication>
#include <cstdio>
#include <cstring>

#include "desktop/DisplaySession.h"

namespace {

int Choose() {
    const valdmoor::Composition composition = valdmoor::ChooseDisplayPlatform();
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    std::printf("%s %s\n",
                composition == valdmoor::Composition::TwoWindows ? "TwoWindows" : "SingleWindow",
                platform ? platform : "(unset)");
    return 0;
}

int Compositing(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    std::printf("%s %d\n", qPrintable(QGuiApplication::platformName()),
                valdmoor::CompositingManagerRunning() ? 1 : 0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "choose") == 0) return Choose();
    if (argc == 2 && std::strcmp(argv[1], "compositing") == 0) return Compositing(argc, argv);
    std::fprintf(stderr, "usage: display_probe choose|compositing\n");
    return 2;
}
