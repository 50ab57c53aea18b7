// The news tests run the real web engine in a private X server, with an environment of only
// the display and HOME (a temporary one), as the launcher would get from a bare session.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <cstring>
#include <string>
#include <vector>

#include "TempTree.h"
#include "XSession.h"
#include "launcher/news/WebEngineSetup.h"

namespace {

// A death test's child runs only the statement under test: no X server, no application.
bool IsDeathTestChild(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strstr(argv[i], "gtest_internal_run_death_test")) return true;
    return false;
}

// The display's variables (DISPLAY and its cookie's XAUTHORITY) and HOME, nothing else.
void KeepOnlyDisplayAndHome(const std::vector<std::string>& display, const std::string& home) {
    ::clearenv();
    for (const std::string& variable : display) ::putenv(::strdup(variable.c_str()));
    ::setenv("HOME", home.c_str(), 1);
}

}  // namespace

int main(int argc, char** argv) {
    const bool deathTestChild = IsDeathTestChild(argc, argv);  // before gtest takes its flags
    ::testing::InitGoogleTest(&argc, argv);
    // Death tests re-run this program; a forked child would inherit the engine's threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (deathTestChild || GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

    valdmoor::test::TempTree home;
    valdmoor::test::XSession display;
    KeepOnlyDisplayAndHome(display.Environment(), home.Path().string());
    valdmoor::PrepareWebEngine();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
