// The stage tests run with an application object, as the launcher and the console do: sink
// calls from checker threads then really cross to this (the UI) thread.
#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
