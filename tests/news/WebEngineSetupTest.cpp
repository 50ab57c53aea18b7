// The sandbox rule and the engine's quiet flags.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QString>
#include <QStringList>

#include "launcher/news/WebEngineSetup.h"

namespace valdmoor {
namespace {

// The user id is passed in, so the rule for root can be checked from an account of any kind.
TEST(WebEngineSetupTest, OnlyRootSwitchesTheSandboxOffAndBackgroundNetworkingIsOffForAll) {
    const struct {
        uid_t user;
        bool disableSandbox;
    } cases[] = {{0, true}, {1, false}, {1000, false}, {65534, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        const TWebEngineEnvironment environment = WebEngineEnvironmentFor(c.user);
        EXPECT_EQ(environment.disableSandbox, c.disableSandbox);
        // Splitting at spaces makes contains compare whole flags; a longer flag that merely
        // includes the text would not match.
        const QStringList flags = QString::fromLatin1(environment.chromiumFlags).split(' ');
        for (const char* flag : {"--disable-background-networking", "--disable-component-update",
                                 "--safebrowsing-disable-auto-update"})
            EXPECT_TRUE(flags.contains(flag)) << flag;
        // Holds for root too: its sandbox is switched off through disableSandbox, not through the
        // flags.
        EXPECT_FALSE(flags.contains("--no-sandbox"));
    }
}

// A process of an ordinary user that inherited requests to switch the sandbox off.
TEST(WebEngineSetupTest, AnOrdinaryUserProcessDropsInheritedSandboxSwitches) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    // The statement runs in a child process, so the changed environment and user id do not reach
    // the other tests. The user has to change before PrepareWebEngine, which is to see an ordinary
    // user. Exit code 2 means the change of user failed, 1 that a switch survived or the flags
    // variable was missing, and 0 that the sandbox was kept.
    EXPECT_EXIT(
        {
            ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
            ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox", 1);
            if (::setresuid(65534, 65534, 65534) != 0) ::_exit(2);
            PrepareWebEngine();
            const char* flags = ::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
            const bool sandboxKept = !::getenv("QTWEBENGINE_DISABLE_SANDBOX") && flags &&
                                     !QByteArray(flags).contains("no-sandbox");
            ::_exit(sandboxKept ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace valdmoor
