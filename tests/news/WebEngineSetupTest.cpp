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

// Where the sandbox cannot start, an ordinary user's launcher says so, and shows the news page
// without it only when the build allows that; root's runs without it as before, silently.
TEST(WebEngineSetupTest, WithoutASandboxTheNewsPanelIsShownOnlyWhereTheBuildAllowsIt) {
    const struct {
        uid_t user;
        bool canStart, allowed;
        bool disableSandbox, newsPanel, notice;
    } cases[] = {
        {1000, true, false, false, true, false},  {1000, true, true, false, true, false},
        {1000, false, false, false, false, true}, {1000, false, true, true, true, true},
        {0, false, false, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.user << c.canStart << c.allowed);
        const TWebEngineEnvironment environment =
            WebEngineEnvironmentFor(c.user, c.canStart, c.allowed);
        EXPECT_EQ(environment.disableSandbox, c.disableSandbox);
        EXPECT_EQ(environment.newsPanel, c.newsPanel);
        EXPECT_EQ(!environment.notice.isEmpty(), c.notice);
        EXPECT_FALSE(environment.notice.contains('\n'));
    }
}

// The probe finds the sandbox here, and not inside a chroot, where the kernel refuses new user
// namespaces.
TEST(WebEngineSetupTest, TheProbeFindsNoSandboxInsideAChroot) {
    EXPECT_TRUE(SandboxCanStart());
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to chroot";
    EXPECT_EXIT(
        {
            if (::chroot("/tmp") != 0 || ::chdir("/") != 0) ::_exit(2);
            ::_exit(SandboxCanStart() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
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
