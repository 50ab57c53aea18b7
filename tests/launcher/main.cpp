// The shell's tests build the launcher's windows, news panel included: the web engine is
// prepared as the launcher's own entry prepares it. Qt's offscreen platform.

#include <gtest/gtest.h>

#include <QApplication>

#include "launcher/news/WebEngineSetup.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    valdmoor::PrepareWebEngine();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
