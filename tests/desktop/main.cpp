// Address handlers, D-Bus connections and processes want an application object; the tests run
// on Qt's offscreen platform, and whatever needs a real display starts an Xvfb of its own.

#include <gtest/gtest.h>

#include <QGuiApplication>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
