// The panel's default opener, for real: QDesktopServices starts xdg-open, for web and mail
// addresses alike, here a stand-in first on PATH that records its arguments.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "PanelFixture.h"
#include "launcher/news/WebAddress.h"

namespace valdmoor::test {
namespace {

class DefaultOpenerTest : public PanelFixture {
  protected:
    DefaultOpenerTest() : record(bin.Path() / "opened.txt") {
        const std::filesystem::path opener = bin.Path() / "xdg-open";
        WriteFile(opener, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + record.string() + "'\n");
        std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
        // Qt looks xdg-open up on PATH when it first opens an address in this process.
        ::setenv("PATH", (bin.Path().string() + ":/usr/bin:/bin").c_str(), 1);
    }

    std::string Recorded() const {
        return std::filesystem::exists(record) ? ReadFile(record) : std::string();
    }
    bool WaitForRecord(const std::string& expected) {
        return WaitUntil([&] { return Recorded() == expected; });
    }

    TempTree bin;
    std::filesystem::path record;
};

// The player's clicks on a link, a target="_blank" link and a mailto: link reach xdg-open, in
// that order; a script's window.open from a timer, a script's navigation, and a file: and a
// custom link do not.
TEST_F(DefaultOpenerTest, ReachesXdgOpenForWebAndMailAddressesThePlayerClicks) {
    MakePanel({});
    ASSERT_TRUE(LoadNews("index.php"));

    // The scripts first: a click of the player answers whichever navigation follows it within
    // two seconds, the page's own included.
    Js("setTimeout(() => window.open('/other.html?timer=1'), 50)");
    ASSERT_TRUE(WaitForDropped(QUrl(site.Url("other.html?timer=1"))));
    Js("location.href = '/other.html?script=1'");
    ASSERT_TRUE(WaitForDropped(QUrl(site.Url("other.html?script=1"))));
    std::string expected;
    const auto clicked = [&](const QString& id, const std::string& address) {
        PlayerClick(id);
        expected += address + "\n";
        return WaitForRecord(expected);
    };
    PlayerClick("file");
    PlayerClick("custom");
    EXPECT_TRUE(clicked("web", site.Url("other.html").toStdString())) << Recorded();
    EXPECT_TRUE(clicked("blank", site.Url("other.html?blank=1").toStdString())) << Recorded();
    EXPECT_TRUE(clicked("mail", "mailto:news@example.org?subject=Hello")) << Recorded();

    Pause(500);  // a late start for the file: or custom link would show now
    EXPECT_EQ(Recorded(), expected);

    EXPECT_FALSE(OpenOnDesktop(QUrl("file:///etc/hostname")));
    EXPECT_FALSE(OpenOnDesktop(QUrl("valdmoor-test:open")));
    EXPECT_FALSE(OpenOnDesktop(QUrl("mailto:")));
    EXPECT_TRUE(OpenOnDesktop(QUrl("https://127.0.0.1/news?id=1")));
    EXPECT_TRUE(WaitForRecord(expected + "https://127.0.0.1/news?id=1\n")) << Recorded();
}

}  // namespace
}  // namespace valdmoor::test
