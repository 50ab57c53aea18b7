// The session itself: its servers, its display, who may connect, what a failed start says.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "TempTree.h"
#include "XConnection.h"
#include "XSession.h"

namespace valdmoor::test {
namespace {

std::string Value(const std::vector<std::string>& environment, const std::string& name) {
    for (const std::string& entry : environment)
        if (entry.starts_with(name + "=")) return entry.substr(name.size() + 1);
    return {};
}

bool IsDisplayName(const std::string& name) {
    return name.size() > 1 && name[0] == ':' &&
           std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string CookieOf(const XSession& session) {
    const std::string authority = ReadFile(Value(session.Environment(), "XAUTHORITY"));
    return authority.size() < 16 ? std::string() : authority.substr(authority.size() - 16);
}

// The inode of the display's socket in /tmp/.X11-unix, 0 when there is none.
ino_t SocketInode(const std::string& display) {
    struct stat about {};
    const std::string path = "/tmp/.X11-unix/X" + display.substr(1);
    return ::stat(path.c_str(), &about) == 0 ? about.st_ino : 0;
}

// What is left to see of a session once it has ended.
struct Trace {
    std::string display, cookie;
    ino_t socket = 0;
};

TEST(XSession, SessionsHaveTheirOwnDisplaysAndEndCleanly) {
    std::vector<Trace> ended;
    {
        XSession a, b;
        EXPECT_TRUE(IsDisplayName(a.Display())) << a.Display();
        EXPECT_NE(a.Display(), b.Display());
        EXPECT_EQ(Value(a.Environment(), "DISPLAY"), a.Display());
        EXPECT_TRUE(a.TopLevels().empty()) << ToString(a.TopLevels());
        for (const XSession* s : {&a, &b}) {
            ended.push_back({s->Display(), CookieOf(*s), SocketInode(s->Display())});
            EXPECT_NE(ended.back().socket, 0u) << s->Display();
        }
    }
    for (const Trace& t : ended) {
        SCOPED_TRACE(t.display);
        EXPECT_THROW(XConnection(t.display, t.cookie), std::runtime_error);
        // Removed by the server on its way out; another test's server may have the number now.
        EXPECT_NE(SocketInode(t.display), t.socket);
    }
}

TEST(XSession, OnlyClientsWithTheCookieGetIn) {
    XSession session;
    EXPECT_NO_THROW(XConnection(session.Display(), CookieOf(session)));
    EXPECT_THROW(XConnection(session.Display(), std::string(16, '\0')), std::runtime_error);
}

TEST(XSession, FailedStartThrowsWithTheServersLog) {
    try {
        XSession session({.depth = 7});
        FAIL() << "Xvfb started with depth 7 on " << session.Display();
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("Xvfb"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("Fatal server error"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace valdmoor::test
