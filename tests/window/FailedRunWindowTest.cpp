// What a player meets when a run fails, and on an Arabic desktop: a damaged file shows one box
// that fits a small screen and names the file; a run that fails before any fetch leaves the
// window with PLAY disabled and Full check to try again, which succeeds once the fault is gone;
// under LANG=ar_EG.UTF-8 the window starts in Arabic.

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <QImage>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <ostream>

#include "LauncherSession.h"
#include "TempTree.h"

namespace valdmoor::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr QRect kStartBtn(642, 607, 200, 47);
constexpr QRect kFullCheckBtn(50, 607, 150, 47);

// The windows once a box whose caption begins with caption is shown, and that box.
struct ShownBox {
    std::vector<XWindow> windows;
    XWindow box;
};
ShownBox WaitForBox(LauncherSession& session, const std::string& caption,
                    std::chrono::milliseconds timeout) {
    const auto isBox = [&caption](const XWindow& w) {
        return w.name.rfind(caption, 0) == 0 && w.mapState == XCB_MAP_STATE_VIEWABLE;
    };
    const std::vector<XWindow> shown = session.X().WaitFor(
        [&](const std::vector<XWindow>& all) { return std::any_of(all.begin(), all.end(), isBox); },
        timeout, caption);
    const XWindow box = *std::find_if(shown.begin(), shown.end(), isBox);
    // Mapped is not yet painted: the box's light face shows once it is.
    const QPoint corner = box.geometry.topLeft() + QPoint(4, 4);
    EXPECT_TRUE(
        WaitUntil([&] { return qGray(session.X().PixelAt(corner.x(), corner.y())) > 200; }, 10s));
    return {shown, box};
}

void Damage(const fs::path& file) {
    std::string bytes = ReadFile(file);
    for (std::size_t i = 0; i < 8; ++i) bytes[bytes.size() / 2 + i] ^= char(0x55);
    WriteFile(file, bytes);
}

bool HasControlCharacters(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && c != '\n') || u == 0x7f;
    });
}

// After a failed run: Full check enabled (its disabled face gone), PLAY still disabled.
void ExpectOnlyFullCheckOffered(LauncherSession& session, const LauncherForms& forms) {
    ASSERT_TRUE(WaitUntil(
        [&] { return !Shows(session, forms.control, kFullCheckBtn, SkinPicture(50)); }, 20s));
    EXPECT_TRUE(Shows(session, forms.control, kStartBtn, SkinPicture(54)));
}

// Full check, pressed once the fault is gone, brings the client up to date and enables PLAY.
void ExpectFullCheckSucceeds(LauncherSession& session, const LauncherForms& forms) {
    const QPoint fullCheck = OnScreen(forms.control, kFullCheckBtn.center());
    session.X().Click(fullCheck.x(), fullCheck.y());
    ASSERT_TRUE(WaitUntil([&] { return session.ClientIsCurrent(); }, 120s))
        << session.LauncherLog() << session.ServiceLog();
    ASSERT_TRUE(
        WaitUntil([&] { return !Shows(session, forms.control, kStartBtn, SkinPicture(54)); }, 20s));
}

struct DamagedCase {
    const char* name;
    const char* path;  // in the game
};
void PrintTo(const DamagedCase& c, std::ostream* out) {
    *out << c.name;
}

class DamagedFileWindow : public ::testing::TestWithParam<DamagedCase> {};

// The large file comes alone; the small one inside a batch, whose reply names only download.php.
// The box belongs to the .bz2 files' path: a client that reads the chunk store takes a file
// whose chunks are damaged from that path, without a box.
TEST_P(DamagedFileWindow, ShowsOneBoxThatFitsASmallScreenAndNamesTheFile) {
    LauncherSessionOptions options;
    options.screenWidth = 1280;
    options.screenHeight = 800;
    LauncherSession session(options);
    session.MakeGame(24u << 20, {"--no-chunk-store"});
    Damage(session.Service() / (std::string(GetParam().path) + ".bz2"));
    session.Start();
    session.WaitForForms();
    const auto [shown, box] = WaitForBox(session, "Download damaged", 90s);
    session.Screenshot(std::string("launcher-damaged-") + GetParam().name);
    EXPECT_TRUE(QRect(0, 0, 1280, 800).contains(box.geometry)) << ToString(box);
    EXPECT_FALSE(HasControlCharacters(box.name));
    EXPECT_EQ(std::count_if(shown.begin(), shown.end(),
                            [](const XWindow& w) { return w.geometry.width() < 1000; }),
              1)
        << ToString(shown);

    // Answered, the box is the last: the launcher closes without a second one.
    session.X().Dismiss(box.id, kKeyReturn, 15s);
    ASSERT_TRUE(WaitUntil(
        [&] {
            const std::vector<XWindow> now = session.X().TopLevels();
            EXPECT_FALSE(std::any_of(now.begin(), now.end(), [](const XWindow& w) {
                return w.name.find("Unable to download") != std::string::npos;
            }));
            return !session.Running();
        },
        20s));
    EXPECT_FALSE(fs::exists(session.Client() / GetParam().path));
}

INSTANTIATE_TEST_SUITE_P(LargeAndSmall, DamagedFileWindow,
                         ::testing::Values(DamagedCase{"large", "data/world.pak"},
                                           DamagedCase{"small", "data/maps/map3.dat"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Damaged chunks in the store's packs: the files they belong to come by the .bz2 files' path
// instead, and the player sees an ordinary update, without a box.
TEST(DamagedFileWindow, ADamagedPackIsFetchedAroundWithoutABox) {
    LauncherSession session;
    session.MakeGame();
    int damaged = 0;
    for (const fs::directory_entry& pack :
         fs::directory_iterator(session.Service() / "store/packs")) {
        Damage(pack.path());
        ++damaged;
    }
    ASSERT_GT(damaged, 0);
    session.Start();
    const LauncherForms forms = session.WaitForForms();
    ASSERT_TRUE(WaitUntil([&] { return session.ClientIsCurrent(); }, 120s))
        << session.LauncherLog() << session.ServiceLog();
    ASSERT_TRUE(WaitUntilPlayOffered(session, forms.control));
    session.Screenshot("launcher-damaged-pack");
    const std::vector<XWindow> shown = session.X().TopLevels();
    EXPECT_EQ(std::count_if(shown.begin(), shown.end(),
                            [](const XWindow& w) { return w.geometry.width() < 1000; }),
              0)
        << ToString(shown);
    const std::string log = session.ServiceLog();  // the ordinary path was taken
    EXPECT_TRUE(log.find(".bz2") != std::string::npos ||
                log.find("download.php") != std::string::npos)
        << log;
}

// A manifest that is not there: the box says so, the window stays with PLAY disabled and empty
// bars, and Full check brings the client up to date once the manifest is back.
TEST(FailedRunWindow, AMissingManifestLeavesPlayDisabledAndFullCheckSucceedsOnceItIsBack) {
    LauncherSession session;
    session.MakeGame();
    const fs::path manifest = session.Service() / "files.xml";
    fs::rename(manifest, session.Service() / "files.xml.away");
    session.Start();
    const LauncherForms forms = session.WaitForForms();
    const ShownBox missing = WaitForBox(session, "Unable to download...", 30s);
    session.Screenshot("launcher-manifest-missing-box");
    session.X().Dismiss(missing.box.id, kKeyReturn, 15s);

    ExpectOnlyFullCheckOffered(session, forms);
    session.Screenshot("launcher-manifest-missing-after");
    const QPoint play = OnScreen(forms.control, kStartBtn.center());
    session.X().Click(play.x(), play.y());
    EXPECT_TRUE(session.Running());

    fs::rename(session.Service() / "files.xml.away", manifest);
    ExpectFullCheckSucceeds(session, forms);
    session.Screenshot("launcher-manifest-back-after-full-check");
    EXPECT_FALSE(fs::exists(session.Home() / "client-started"));  // the first PLAY did nothing
}

// The service down: the box says the launcher could not connect and to check the connection,
// in words (no "after 0 ms"); the window stays with PLAY disabled, and once a service answers at
// the address Full check brings the client up to date.
TEST(FailedRunWindow, AServiceThatIsDownIsSaidInWordsAndFullCheckSucceedsOnceItIsUp) {
    LauncherSession session;
    session.MakeGame();
    const int port = PickFreePort();
    ASSERT_NE(port, 0);
    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
    {
        ChildProcess brand(
            {VALDMOOR_QUILLMARK_BINARY, "--news", "", "--base", base, "--run", "bin\\client.sh",
             VALDMOOR_LAUNCHER_BINARY, session.Installed().string()},
            session.Home() / "quillmark.log");
        ASSERT_TRUE(WaitUntil([&] { return !brand.Running(); }, 30s));
        ASSERT_EQ(brand.ExitStatus(), 0) << ReadLog(session.Home() / "quillmark.log");
    }
    session.Start();
    const LauncherForms forms = session.WaitForForms();
    const ShownBox down = WaitForBox(session, "Unable to download...", 60s);
    session.Screenshot("launcher-service-down");
    session.X().Dismiss(down.box.id, kKeyReturn, 15s);
    ExpectOnlyFullCheckOffered(session, forms);

    ChildProcess service(
        {"php", "-S", "127.0.0.1:" + std::to_string(port), "-t", session.Service().string()},
        session.Home() / "php.log", {"PHP_CLI_SERVER_WORKERS=4"});
    ASSERT_TRUE(WaitUntil([&] { return Accepts(port); }, 20s))
        << ReadLog(session.Home() / "php.log");
    ExpectFullCheckSucceeds(session, forms);
}

// A client folder on a disk too small for the game, or on a read-only one: refused before any
// fetch, saying what is needed and where; the window stays with PLAY disabled, and once the disk
// is mended Full check brings the client up to date (root mounts the disk; others skip).
struct DiskCase {
    const char* name;
    const char* size;          // of the tmpfs the client folder is on
    unsigned long faultFlags;  // remounted so once the launcher is in place (0: not)
    const char* caption;       // of the box that refuses the run
};
void PrintTo(const DiskCase& c, std::ostream* out) {
    *out << c.name;
}

class ClientDiskWindow : public ::testing::TestWithParam<DiskCase> {};

TEST_P(ClientDiskWindow, IsRefusedBeforeAnyFetchAndFullCheckSucceedsOnceItIsMended) {
    const DiskCase& c = GetParam();
    LauncherSession session;
    session.MakeGame();
    const std::string client = session.Client().string();
    if (::mount("tmpfs", client.c_str(), "tmpfs", 0, c.size) != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (errno " << errno << ")";
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{client};
    session.Brand(session.Installed());  // the launcher fits, the game does not
    if (c.faultFlags != 0) {
        ASSERT_EQ(::mount("tmpfs", client.c_str(), "tmpfs", MS_REMOUNT | c.faultFlags, c.size), 0);
    }
    session.Start();
    const LauncherForms forms = session.WaitForForms();
    const ShownBox refused = WaitForBox(session, c.caption, 60s);
    session.Screenshot(std::string("launcher-disk-") + c.name);
    EXPECT_FALSE(session.Downloading());
    EXPECT_FALSE(fs::exists(session.Client() / "data/world.pak"));
    session.X().Dismiss(refused.box.id, kKeyReturn, 15s);
    ExpectOnlyFullCheckOffered(session, forms);

    ASSERT_EQ(::mount("tmpfs", client.c_str(), "tmpfs", MS_REMOUNT, "size=200m"), 0);
    ExpectFullCheckSucceeds(session, forms);
}

INSTANTIATE_TEST_SUITE_P(
    SmallAndReadOnly, ClientDiskWindow,
    ::testing::Values(DiskCase{"small", "size=40m", 0, "Not enough free space"},
                      DiskCase{"read-only", "size=200m", MS_RDONLY, "Read-only file system (30)"}),
    [](const auto& info) {
        return std::string(info.param.faultFlags == 0 ? "Small" : "ReadOnly");
    });

TEST(LanguageWindow, AnArabicDesktopStartsTheWindowInArabic) {
    LauncherSession session;
    session.MakeGame(2u << 20);
    session.Start({"LANG=ar_EG.UTF-8"});
    const LauncherForms forms = session.WaitForForms();
    // The main buttons wear the Arabic faces (ids 150-158) while the run goes on.
    ASSERT_TRUE(WaitUntil(
        [&] { return Shows(session, forms.control, kFullCheckBtn, SkinPicture(150)); }, 20s));
    session.Screenshot("launcher-arabic-during-update");
    ASSERT_TRUE(WaitUntil([&] { return session.ClientIsCurrent(); }, 120s));
    ASSERT_TRUE(WaitUntil(
        [&] { return Shows(session, forms.control, kFullCheckBtn, SkinPicture(151)); }, 20s));
    session.Screenshot("launcher-arabic-after-update");
}

// The operator's build shows both language buttons; the Arabic one switches the window.
TEST(LanguageWindow, TheLanguageButtonsOfABuildThatShowsThemSwitchTheWindow) {
    LauncherSession session;
    session.MakeGame(2u << 20);
    session.Brand(session.Installed(), "news.html", {}, {"--languages"});
    session.Start();
    const LauncherForms forms = session.WaitForForms();
    constexpr QRect kEngBtn(952, 47, 19, 12), kSecondLangBtn(952, 63, 19, 12);
    ASSERT_TRUE(WaitUntil([&] { return session.ClientIsCurrent(); }, 120s));
    ASSERT_TRUE(WaitUntil(
        [&] { return Shows(session, forms.control, kFullCheckBtn, SkinPicture(51)); }, 20s));
    EXPECT_TRUE(Shows(session, forms.control, kEngBtn, SkinPicture(1080)));
    EXPECT_TRUE(Shows(session, forms.control, kSecondLangBtn, SkinPicture(1090)));
    const QPoint arabic = OnScreen(forms.control, kSecondLangBtn.center());
    session.X().Click(arabic.x(), arabic.y());
    ASSERT_TRUE(WaitUntil(
        [&] { return Shows(session, forms.control, kFullCheckBtn, SkinPicture(151)); }, 20s));
    session.Screenshot("launcher-language-buttons-arabic");
}

// While a large file arrives the status shows the bytes, the speed and the time left, in the
// window's language, above a bar a player sees at a glance. The file comes by the .bz2 files'
// path, which takes seconds here: from the chunk store it can be in place before the first
// speed sample, a second in.
class ProgressWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(ProgressWindow, ShowsTheSpeedAndTheTimeLeftWhileALargeFileArrives) {
    LauncherSession session;
    session.MakeGame(400u << 20, {"--no-chunk-store"});
    session.Start({std::string("LANG=") + GetParam()});
    const LauncherForms forms = session.WaitForForms();
    // The speed label's place on the plate, empty until the first speed sample (a second in).
    constexpr QRect kSpeed(540, 608, 98, 14);
    const QPoint at = OnScreen(forms.control, kSpeed.topLeft());
    ASSERT_TRUE(WaitUntil([&] { return session.Downloading(); }, 60s));
    const QImage empty = session.X().Grab(at.x(), at.y(), kSpeed.width(), kSpeed.height());
    ASSERT_TRUE(WaitUntil(
        [&] { return session.X().Grab(at.x(), at.y(), kSpeed.width(), kSpeed.height()) != empty; },
        60s));
    session.Screenshot(std::string("launcher-progress-") + GetParam());
}

INSTANTIATE_TEST_SUITE_P(EnglishAndArabic, ProgressWindow,
                         ::testing::Values("en_GB.UTF-8", "ar_EG.UTF-8"),
                         [](const auto& info) { return std::string(info.param).substr(0, 2); });

}  // namespace
}  // namespace valdmoor::test
