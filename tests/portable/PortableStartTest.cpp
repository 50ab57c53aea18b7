// The portable file's start program, on small runtimes packed by valdmoor-portable-pack into
// the real start program with the launcher build's embedded data: the runtime's launcher is a
// shell script that records how it was started. Unpacking once per runtime, starts at once, a
// runtime that is no longer whole, a damaged file, removing runtimes no file carries, and
// quillmark branding the file.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>

#include "ChildProcess.h"
#include "RunProgram.h"
#include "TempTree.h"
#include "Waiting.h"

namespace valdmoor::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Records the file it runs as and its arguments; waits while $HOLD names a file that is missing.
constexpr char kLauncherScript[] =
    "#!/bin/sh\n"
    "printf '%s %s\\n' \"$VALDMOOR_PORTABLE_FILE\" \"$*\" >> \"$HOME/started\"\n"
    "[ -n \"$HOLD\" ] && touch \"$HOME/holding\"\n"
    "i=0; while [ -n \"$HOLD\" ] && [ ! -e \"$HOLD\" ] && [ $i -lt 600 ]; do sleep 0.05; "
    "i=$((i+1)); done\n";

// Each test gets its own temporary tree, whose home folder serves as HOME for the started files,
// so the cache and the record of starts begin empty. A test packs a folder from MakeRuntime with
// Pack, runs the result with Start, then judges it by what CacheNames and Started find on disk.
class PortableStart : public ::testing::Test {
  protected:
    // Must stay the first member: home and cache are initialised from it, in declaration order.
    TempTree tree;
    fs::path home = tree.Path() / "home";
    fs::path cache = home / ".cache/valdmoor";

    void SetUp() override { fs::create_directories(home); }

    // A runtime folder: the launcher script, a few files, a link; `tag` makes its content (and
    // so its id) its own.
    fs::path MakeRuntime(const std::string& tag) {
        // The source folder lies outside the cache, so CacheNames never counts it. Use a tag once
        // per test, because creating the same link a second time throws.
        const fs::path root = tree.Path() / ("runtime-source-" + tag);
        WriteFile(root / "bin/valdmoor-launcher", kLauncherScript);
        fs::permissions(root / "bin/valdmoor-launcher", fs::perms(0755));
        // Random bytes, so that the packed runtime is about as large.
        std::mt19937 generator{unsigned(tag[0])};
        // The generator is seeded with the tag's first character, so the content is the same in
        // each run. With a one-letter tag the library is 300000 + 1 = 300001 bytes, the size the
        // damage test expects after a repair.
        std::string big(300000, '\0');
        for (char& c : big) c = char(generator());
        WriteFile(root / "lib/libbig.so", big + tag);
        WriteFile(root / "share/tag", tag);
        // The target is relative to lib, so the link leads to share wherever the runtime is
        // unpacked.
        fs::create_directory_symlink("../share", root / "lib/share-link");
        return root;
    }

    fs::path Pack(const fs::path& runtime, const fs::path& out) {
        fs::create_directories(out.parent_path());
        const ProgramResult packed =
            RunProgram({VALDMOOR_PORTABLE_PACK, "--level", "3", VALDMOOR_PORTABLE_START,
                        runtime.string(), VALDMOOR_LAUNCHER_BINARY, out.string()});
        // EXPECT rather than ASSERT, because a gtest ASSERT cannot be used in a function that
        // returns a value; after a failed pack the test goes on with the returned path.
        EXPECT_EQ(packed.exitStatus, 0) << packed.err;
        return out;
    }

    ProgramResult Start(const fs::path& file, const std::vector<std::string>& arguments = {}) {
        // An inherited XDG_CACHE_HOME could move the cache away from home/.cache, where the tests
        // look, so it is unset and HOME is pointed into the tree.
        std::vector<std::string> command{"/usr/bin/env", "-u", "XDG_CACHE_HOME",
                                         "HOME=" + home.string(), file.string()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return RunProgram(command);
    }

    // Lists the cache entries that begin with the prefix, leaving out names containing ".lock", so
    // that counting "runtime-" names counts runtimes. The order is that of the directory iterator,
    // which is unspecified: index the result only when it holds a single name.
    std::vector<std::string> CacheNames(const std::string& prefix) const {
        std::vector<std::string> names;
        // Iterating a missing folder would throw, and a refused first start may leave no cache at
        // all.
        if (!fs::exists(cache)) return names;
        for (const fs::directory_entry& entry : fs::directory_iterator(cache)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(prefix, 0) == 0 && name.find(".lock") == std::string::npos)
                names.push_back(name);
        }
        return names;
    }

    // Empty when no launcher script has run yet; otherwise one line per start, in the order the
    // scripts wrote them.
    std::string Started() const {
        return fs::exists(home / "started") ? ReadFile(home / "started") : "";
    }
};

TEST_F(PortableStart, AFirstStartUnpacksAndLaterStartsUseThatRuntime) {
    const fs::path file = Pack(MakeRuntime("a"), tree.Path() / "game/valdmoor-launcher");
    const ProgramResult first = Start(file, {"one", "two"});
    ASSERT_EQ(first.exitStatus, 0) << first.err;
    EXPECT_EQ(Started(), file.string() + " one two\n");
    const std::vector<std::string> runtimes = CacheNames("runtime-");
    ASSERT_EQ(runtimes.size(), 1u);
    const fs::path runtime = cache / runtimes[0];
    EXPECT_EQ(ReadFile(runtime / "share/tag"), "a");
    EXPECT_EQ(fs::read_symlink(runtime / "lib/share-link"), "../share");
    struct stat before {
    }, after{};
    ASSERT_EQ(::stat((runtime / "lib/libbig.so").c_str(), &before), 0);

    ASSERT_EQ(Start(file).exitStatus, 0);
    ASSERT_EQ(::stat((runtime / "lib/libbig.so").c_str(), &after), 0);
    // The content would be equal after a second unpacking too, so the inode number is compared to
    // tell a kept file from a new one.
    EXPECT_EQ(after.st_ino, before.st_ino);  // not unpacked again
    EXPECT_EQ(CacheNames("runtime-").size(), 1u);
    EXPECT_TRUE(CacheNames(".tmp-").empty());
}

TEST_F(PortableStart, StartsAtOnceUnpackOneRuntimeAndEachRunsIt) {
    const fs::path file = Pack(MakeRuntime("a"), tree.Path() / "valdmoor-launcher");
    std::vector<int> statuses(8, -1);
    std::vector<std::thread> starts;
    // The vector has its full size before the first thread starts, so the references stay valid
    // and each thread writes only its own element. A status of -1 would mean that no result was
    // stored.
    for (int& status : statuses) starts.emplace_back([&] { status = Start(file).exitStatus; });
    for (std::thread& start : starts) start.join();
    for (const int status : statuses) EXPECT_EQ(status, 0);
    int lines = 0;
    // The script appends one line per run, so eight newlines mean that the starts that waited for
    // the unpacking also ran the launcher.
    for (const char c : Started()) lines += c == '\n';
    EXPECT_EQ(lines, 8);
    EXPECT_EQ(CacheNames("runtime-").size(), 1u);
    EXPECT_TRUE(CacheNames(".tmp-").empty());
}

TEST_F(PortableStart, ARuntimeThatIsNoLongerWholeIsUnpackedAgainBeforeItRuns) {
    const fs::path file = Pack(MakeRuntime("a"), tree.Path() / "valdmoor-launcher");
    ASSERT_EQ(Start(file).exitStatus, 0);
    // The path is taken once and used for all damages, so a repaired runtime must come back under
    // the same name. Each round damages what the round before restored.
    const fs::path runtime = cache / CacheNames("runtime-").at(0);
    const std::pair<const char*, std::function<void()>> damages[] = {
        {"a file removed", [&] { fs::remove(runtime / "share/tag"); }},
        {"a file cut short", [&] { fs::resize_file(runtime / "lib/libbig.so", 1000); }},
        {"a link turned into a file",
         [&] {
             // The link has to go first, or the write would follow it to the share folder. The new
             // file holds the link's target as text, so only a check of the entry's kind can
             // notice the change.
             fs::remove(runtime / "lib/share-link");
             WriteFile(runtime / "lib/share-link", "../share");
         }},
        {"the launcher removed", [&] { fs::remove(runtime / "bin/valdmoor-launcher"); }},
    };
    for (const auto& [what, damage] : damages) {
        SCOPED_TRACE(what);
        damage();
        // What a start killed while unpacking leaves: never used, removed.
        WriteFile(cache / ".tmp-left-by-a-killed-start/lib/libbig.so", "partial");
        const ProgramResult start = Start(file);
        ASSERT_EQ(start.exitStatus, 0) << start.err;
        EXPECT_EQ(ReadFile(runtime / "share/tag"), "a");
        EXPECT_EQ(fs::file_size(runtime / "lib/libbig.so"), 300001u);
        EXPECT_TRUE(fs::is_symlink(runtime / "lib/share-link"));
        EXPECT_TRUE(CacheNames(".tmp-").empty());
    }
}

TEST_F(PortableStart, ADamagedFileIsRefusedInOneLineAndNothingIsUnpacked) {
    const fs::path file = Pack(MakeRuntime("a"), tree.Path() / "valdmoor-launcher");
    std::string bytes = ReadFile(file);
    const std::size_t runtime = bytes.rfind("VLDMRTM1");  // the start program holds the mark too
    ASSERT_NE(runtime, std::string::npos);
    // The random library hardly compresses, so the frame is about 300000 bytes long and an offset
    // of 100000 from the mark falls well within it. One flipped bit leaves the file's size and the
    // mark as they were.
    bytes[runtime + 100000] = char(bytes[runtime + 100000] ^ 0x40);  // inside the zstd frame
    WriteFile(file, bytes);
    const ProgramResult start = Start(file);
    EXPECT_EQ(start.exitStatus, 2);
    EXPECT_NE(start.err.find("valdmoor-launcher: "), std::string::npos) << start.err;
    EXPECT_NE(start.err.find("damaged"), std::string::npos) << start.err;
    EXPECT_EQ(std::count(start.err.begin(), start.err.end(), '\n'), 1) << start.err;
    // An empty record shows that the launcher was not run before the damage was noticed.
    EXPECT_EQ(Started(), "");
    EXPECT_TRUE(CacheNames("runtime-").empty());
    EXPECT_TRUE(CacheNames(".tmp-").empty());
}

TEST_F(PortableStart, RuntimesNoLauncherFileCarriesAreRemovedUnlessOneStillRuns) {
    const fs::path a = Pack(MakeRuntime("1"), tree.Path() / "a/valdmoor-launcher");
    const fs::path b = Pack(MakeRuntime("2"), tree.Path() / "b/valdmoor-launcher");
    ASSERT_EQ(Start(a).exitStatus, 0);
    ASSERT_EQ(Start(b).exitStatus, 0);
    EXPECT_EQ(CacheNames("runtime-").size(), 2u);  // each carried by a file

    // A replaces itself with a build of another runtime: runtime 1 is left behind.
    Pack(MakeRuntime("3"), a);
    ASSERT_EQ(Start(a).exitStatus, 0);
    EXPECT_EQ(CacheNames("runtime-").size(), 2u);
    // The names do not tell which runtime is which, so each one's share/tag is read instead.
    for (const std::string& name : CacheNames("runtime-"))
        EXPECT_NE(ReadFile(cache / name / "share/tag"), "1");

    // B still runs when its file goes away: its runtime stays until it ended.
    ChildProcess running({"/usr/bin/env", "-u", "XDG_CACHE_HOME", "HOME=" + home.string(),
                          "HOLD=" + (home / "release").string(), b.string()},
                         tree.Path() / "b.log");
    // Without this wait, B's file could be removed before its launcher runs from the runtime.
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(home / "holding"); }));
    fs::remove(b);
    ASSERT_EQ(Start(a).exitStatus, 0);
    EXPECT_EQ(CacheNames("runtime-").size(), 2u);
    WriteFile(home / "release", "");
    ASSERT_TRUE(WaitUntil([&] { return !running.Running(); }));
    // Runtimes are cleared away during a start, so after B has ended another start of A is needed
    // before runtime 2 disappears.
    ASSERT_EQ(Start(a).exitStatus, 0);
    ASSERT_EQ(CacheNames("runtime-").size(), 1u);
    EXPECT_EQ(ReadFile(cache / CacheNames("runtime-")[0] / "share/tag"), "3");
}

TEST_F(PortableStart, QuillmarkBrandsThePortableFileAndTheBrandedFileStarts) {
    const fs::path plain = Pack(MakeRuntime("a"), tree.Path() / "plain");
    const fs::path branded = tree.Path() / "client/valdmoor-launcher";
    fs::create_directories(branded.parent_path());
    const ProgramResult brand = RunProgram(
        {VALDMOOR_QUILLMARK_BINARY, "--news", "https://example.org/news.html", "--base",
         "https://updates.example.org/", "--run", "bin\\game", plain.string(), branded.string()});
    ASSERT_EQ(brand.exitStatus, 0) << brand.err;
    const ProgramResult shown = RunProgram({VALDMOOR_QUILLMARK_BINARY, "--show", branded.string()});
    // Searching backwards from position 0 can match only at the beginning, so this checks how the
    // output starts and leaves the version itself open.
    EXPECT_EQ(shown.out.rfind("news: https://example.org/news.html\n"
                              "base: https://updates.example.org/\nrun: bin\\game\nversion: ",
                              0),
              0u)
        << shown.out;
    ASSERT_EQ(Start(plain).exitStatus, 0);
    const ProgramResult start = Start(branded);
    ASSERT_EQ(start.exitStatus, 0) << start.err;
    // The script prints a space between file and arguments, so a start without arguments leaves
    // that space at the line's end.
    EXPECT_EQ(Started(), plain.string() + " \n" + branded.string() + " \n");
    EXPECT_EQ(CacheNames("runtime-").size(), 1u);  // one runtime for both files
}

}  // namespace
}  // namespace valdmoor::test
