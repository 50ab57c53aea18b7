// The session itself: its servers, its display, who may connect, what a failed start says.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>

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

// Which socket file the display has in /tmp/.X11-unix: its inode and change time, all 0 when
// there is none. The time tells a new socket from the old one when a server that took the
// display number just after ours got the inode number ours freed.
struct SocketFile {
    ino_t inode = 0;
    std::int64_t changed = 0;  // ns
    bool operator==(const SocketFile&) const = default;
};

SocketFile SocketOf(const std::string& display) {
    struct stat about {};
    const std::string path = "/tmp/.X11-unix/X" + display.substr(1);
    if (::stat(path.c_str(), &about) != 0) return {};
    return {about.st_ino, std::int64_t(about.st_ctim.tv_sec) * 1000000000 + about.st_ctim.tv_nsec};
}

// What is left to see of a session once it has ended.
struct Trace {
    std::string display, cookie;
    SocketFile socket;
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
            ended.push_back({s->Display(), CookieOf(*s), SocketOf(s->Display())});
            EXPECT_NE(ended.back().socket.inode, 0u) << s->Display();
        }
    }
    for (const Trace& t : ended) {
        SCOPED_TRACE(t.display);
        EXPECT_THROW(XConnection(t.display, t.cookie), std::runtime_error);
        // Removed by the server on its way out; another test's server may have the number now.
        EXPECT_FALSE(SocketOf(t.display) == t.socket);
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
