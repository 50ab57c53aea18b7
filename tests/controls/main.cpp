// The controls need an application object; the tests run on Qt's offscreen platform.

#include <gtest/gtest.h>

#include <QApplication>
#include <cstring>

namespace {

// A death test's child runs only the statement under test, which needs no application object;
// without one the child says nothing of its own, so a test can demand silence.
bool IsDeathTestChild(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strstr(argv[i], "gtest_internal_run_death_test")) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const bool deathTestChild = IsDeathTestChild(argc, argv);  // before gtest takes its flags
    ::testing::InitGoogleTest(&argc, argv);
    // Death tests re-run this program; a forked child would inherit Qt's threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (deathTestChild) return RUN_ALL_TESTS();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
