// The launcher replacing itself through its window: the service publishes a differently branded
// build as its self entry; the running launcher fetches it, update.sh puts it in place and starts
// it, and the new build comes up, finds nothing to do and shows the new branding.

#include <gtest/gtest.h>

#include <filesystem>

#include "LauncherSession.h"
#include "RunProgram.h"
#include "TempTree.h"

namespace valdmoor::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

int Count(const std::string& log, const std::string& what) {
    int n = 0;
    for (std::size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
}

std::string Shown(const fs::path& build) {
    return RunProgram({VALDMOOR_QUILLMARK_BINARY, "--show", build.string()}).out;
}

TEST(SelfUpdateWindow, ANewBuildReplacesTheLauncherAndComesUpWithNothingToDo) {
    LauncherSession session;
    session.MakeGame();
    // A client that is current, from an earlier start of the old build.
    session.Start();
    session.WaitForForms();
    ASSERT_TRUE(WaitUntil([&] { return session.ClientIsCurrent(); }, 120s));
    const std::string oldBranding = Shown(session.Installed());

    // The service now publishes a build branded for another news page as the self entry.
    session.Brand(session.Game() / "valdmoor-launcher", "news-2.html");
    session.Publish({"--self", "valdmoor-launcher"});
    const std::string newBranding = Shown(session.Game() / "valdmoor-launcher");
    ASSERT_NE(newBranding, oldBranding);
    session.Start();  // the old build once more, as the player starts it

    // The old build hands over and ends; the new one takes its place and comes up.
    ASSERT_TRUE(WaitUntil([&] { return !session.Running(); }, 60s)) << session.LauncherLog();
    const int builds = Count(session.ServiceLog(), "GET /valdmoor-launcher.bz2");
    const int batches = Count(session.ServiceLog(), "POST /download.php");
    ASSERT_TRUE(WaitUntil([&] { return Shown(session.Installed()) == newBranding; }, 30s));
    session.WaitForForms(60s);  // both of the new build's windows, mapped and painted

    // The new build asks for the manifest and, its own digest being the self entry's and the
    // game current, for nothing else.
    const int manifestsBefore = Count(session.ServiceLog(), "GET /files.xml");
    ASSERT_TRUE(WaitUntil([&] { return Count(session.ServiceLog(), "GET /files.xml") >= 3; }, 30s))
        << session.ServiceLog();
    // Its run held the client folder before that request; once it lets go, the run is over and
    // asks for nothing more.
    ASSERT_TRUE(WaitUntil([&] { return session.NoRunHoldsTheClient(); }, 30s))
        << session.LauncherLog();
    session.Screenshot("launcher-after-self-update");
    EXPECT_EQ(Count(session.ServiceLog(), "GET /files.xml"), 3) << manifestsBefore;
    EXPECT_EQ(Count(session.ServiceLog(), "GET /valdmoor-launcher.bz2"), builds);
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(Count(session.ServiceLog(), "POST /download.php"), batches);
    EXPECT_FALSE(fs::exists(session.Client() / "update.sh"));
    EXPECT_FALSE(fs::exists(session.Client() / "valdmoor-launcher.new"));
    EXPECT_TRUE(session.ClientIsCurrent());
}

}  // namespace
}  // namespace valdmoor::test
