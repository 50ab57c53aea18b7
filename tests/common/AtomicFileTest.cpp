// Files that replace their target only when complete, and the MD5 of a file as both sides read
// it: what is left on disk after each way a write can end.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/AtomicFile.h"
#include "common/Md5.h"

namespace valdmoor {
namespace {

namespace fs = std::filesystem;

// A new folder for each test that needs one, removed with its contents when the object goes out of
// scope, also when an ASSERT leaves the test early.
class Folder {
  public:
    Folder() {
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // string rather than a literal.
        std::string pattern = (fs::temp_directory_path() / "valdmoor-common-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    // remove_all deletes symbolic links without following them, so a link to /dev/zero or to
    // another file costs only the link.
    ~Folder() { fs::remove_all(path_); }
    fs::path operator/(const std::string& name) const { return path_ / name; }
    // Names in the folder other than the given ones: what a write left behind.
    std::vector<std::string> Others(const std::vector<std::string>& expected) const {
        std::vector<std::string> others;
        for (const auto& entry : fs::directory_iterator(path_)) {
            const std::string name = entry.path().filename().string();
            if (std::find(expected.begin(), expected.end(), name) == expected.end())
                others.push_back(name);
        }
        return others;
    }

  private:
    fs::path path_;
};

// A file that cannot be opened reads as an empty string, so comparing with non-empty content also
// shows that the file exists.
std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The stream is a temporary destroyed at the end of the statement, which flushes and closes the
// file before the caller goes on.
void Write(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// st_mode also holds the file type; the mask keeps the permission bits with set-user-ID,
// set-group-ID and sticky.
mode_t ModeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

// A failed Create is reported here with its errno, but the null pointer is still returned: a test
// that goes on to use the file relies on creation having worked.
std::unique_ptr<AtomicFile> Create(const fs::path& target, mode_t mode = 0644,
                                   bool keepReplacedMode = false) {
    int error = 0;
    auto file = AtomicFile::Create(target, mode, keepReplacedMode, &error);
    EXPECT_TRUE(file) << target << ": " << error;
    return file;
}

TEST(AtomicFile, TheTargetChangesOnlyAtCommitWhicheverWayTheWriteEnds) {
    // What is visible in the folder must not depend on the durability asked for, so both values go
    // through the same steps, each in its own folder.
    for (const auto durability :
         {AtomicFile::Durability::Synced, AtomicFile::Durability::Unsynced}) {
        Folder folder;
        const fs::path target = folder / "file.bz2";
        Write(target, "old");

        auto file = Create(target);
        ASSERT_TRUE(file->Write("new content", 11));
        EXPECT_EQ(Read(target), "old");  // written beside it, not into it
        // The one extra name is the temporary. It lies in the target's own folder because a rename
        // can replace a file in one step only within one file system.
        EXPECT_EQ(folder.Others({"file.bz2"}).size(), 1u);
        ASSERT_TRUE(file->Commit(durability));
        EXPECT_EQ(Read(target), "new content");
        EXPECT_TRUE(folder.Others({"file.bz2"}).empty());

        // The unnamed object dies at the end of this statement, so its temporary must be gone
        // before the next Create for the same target.
        Create(target)->Write("dropped", 7);  // destroyed without Commit
        auto discarded = Create(target);
        discarded->Write("discarded", 9);
        discarded->Discard();
        // After Discard there is nothing left to put in place: Commit has to fail with EBADF and
        // leave the content committed earlier as it was.
        EXPECT_FALSE(discarded->Commit(durability));
        EXPECT_EQ(discarded->Error(), EBADF);
        EXPECT_EQ(Read(target), "new content");
        EXPECT_TRUE(folder.Others({"file.bz2"}).empty());
    }
}

TEST(AtomicFile, ACommitThatCannotRenameRemovesTheTemporaryAndSaysWhy) {
    Folder folder;
    const fs::path target = folder / "taken";
    fs::create_directories(target / "inside");  // a folder that is not empty cannot be replaced
    auto file = Create(target);
    ASSERT_TRUE(file->Write("x", 1));
    EXPECT_FALSE(file->Commit(AtomicFile::Durability::Synced));
    // Either errno is a fair answer for renaming a file over a folder that has something in it, so
    // the test accepts both.
    EXPECT_TRUE(file->Error() == EISDIR || file->Error() == ENOTEMPTY) << file->Error();
    EXPECT_TRUE(folder.Others({"taken"}).empty());
}

TEST(AtomicFile, ATargetInAMissingFolderIsRefusedWithItsErrno) {
    Folder folder;
    int error = 0;
    EXPECT_FALSE(AtomicFile::Create(folder / "missing" / "file", 0644, false, &error));
    EXPECT_EQ(error, ENOENT);
}

TEST(AtomicFile, ANameAtTheLengthLimitStillGetsItsTemporary) {
    Folder folder;
    // 255 bytes is the longest name the usual Linux file systems take. A temporary named by adding
    // to the target's name would be too long, so its name must not grow with the target's.
    const fs::path target = folder / std::string(255, 'n');
    auto file = Create(target);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->Write("long", 4));
    ASSERT_TRUE(file->Commit(AtomicFile::Durability::Unsynced));
    EXPECT_EQ(Read(target), "long");
}

TEST(AtomicFile, PermissionsFollowTheModeOrTheReplacedFile) {
    struct Case {
        const char* what;
        bool existing;
        mode_t existingMode;
        bool keepReplacedMode;
        bool executable;
        mode_t expected;  // with a umask of 022
    };
    // Create is asked for 0666, which the umask of 022 turns into 0644. MakeExecutable adds
    // execute where there is read: 0644 becomes 0755, and a kept 0640 becomes 0750, with nothing
    // for others. Without keeping, the old 0600 plays no part.
    const Case cases[] = {
        {"new file", false, 0, true, false, 0644},
        {"replaced, kept", true, 0750, true, false, 0750},
        {"replaced, not kept", true, 0750, false, false, 0644},
        {"new program", false, 0, true, true, 0755},
        {"program replacing a plain file, kept", true, 0640, true, true, 0750},
        {"program replacing a plain file, not kept", true, 0600, false, true, 0755},
    };
    // The umask belongs to the whole process; setting it here makes the expected modes independent
    // of the environment the tests are started from.
    const mode_t previous = ::umask(022);
    for (const Case& c : cases) {
        Folder folder;
        const fs::path target = folder / "tool";
        if (c.existing) {
            // The mode is set afterwards because a stream cannot choose it at creation, and chmod,
            // unlike creation, is not subject to the umask.
            Write(target, "old");
            ::chmod(target.c_str(), c.existingMode);
        }
        auto file = Create(target, 0666, c.keepReplacedMode);
        if (c.executable) file->MakeExecutable();
        ASSERT_TRUE(file->Commit(AtomicFile::Durability::Unsynced)) << c.what;
        EXPECT_EQ(ModeOf(target), c.expected) << c.what;
    }
    ::umask(previous);
}

// Only regular files are read: a FIFO without a writer would block the open, a device could
// feed bytes for ever.
TEST(Md5OfFile, ReadsOnlyRegularFilesAndReportsWhatEndedTheRead) {
    Folder folder;
    Write(folder / "abc", "abc");
    fs::create_directories(folder / "a folder");
    ASSERT_EQ(::mkfifo((folder / "a fifo").c_str(), 0600), 0);
    // The link is followed: what counts is the type of the file it leads to, here a character
    // device that never reaches an end.
    fs::create_symlink("/dev/zero", folder / "a device");
    struct Case {
        fs::path path;
        bool computed;
        int openError;
        int readError;
        bool notRegular;
    };
    // A file of the wrong type is no open error: openError stays 0 and notRegular alone tells why
    // there is no digest. For /proc/self/mem the first read is at address 0, which is not mapped,
    // hence EIO.
    const Case cases[] = {
        {folder / "abc", true, 0, 0, false},
        {folder / "missing", false, ENOENT, 0, false},
        {folder / "a folder", false, 0, 0, true},
        {folder / "a fifo", false, 0, 0, true},
        {folder / "a device", false, 0, 0, true},
        // A regular file whose first read fails: what came before it is no digest of the file.
        {"/proc/self/mem", false, 0, EIO, false},
    };
    for (const Case& c : cases) {
        Digest digest{};
        const FileMd5Result result = Md5OfFile(c.path, digest);
        EXPECT_EQ(result.computed, c.computed) << c.path;
        EXPECT_EQ(result.openError, c.openError) << c.path;
        EXPECT_EQ(result.readError, c.readError) << c.path;
        EXPECT_EQ(result.notRegular, c.notRegular) << c.path;
    }
    Digest abc{};
    ASSERT_TRUE(Md5OfFile(folder / "abc", abc).computed);
    // The well-known MD5 of "abc", so the digest is checked against a fixed value and not against
    // the same code.
    EXPECT_EQ(abc, (Digest{0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0, 0xd6, 0x96, 0x3f, 0x7d,
                           0x28, 0xe1, 0x7f, 0x72}));
}

TEST(RemoveStaleTemporaries, RemovesOnlyRegularFilesNamedAsTemporaries) {
    Folder folder;
    for (const char* name :
         {".valdmoor-1f2e3d.part", ".valdmoor-0.part", "keep.txt", ".valdmoor-xyz.part",
          ".valdmoor-.part", "valdmoor-12.part", ".valdmoor-12.part.bz2"})
        Write(folder / name, "x");
    // ab and cd would do as the middle of a temporary's name, as 1f2e3d does; only being a folder
    // and a link keeps these two, while xyz and an empty middle are kept for their names.
    fs::create_directories(folder / ".valdmoor-ab.part");
    fs::create_symlink("keep.txt", folder / ".valdmoor-cd.part");
    // A temporary an interrupted write left: the same name the next write would make.
    auto left = Create(folder / "game.bin");
    ASSERT_TRUE(left->Write("half", 4));

    // Three are removed: 1f2e3d, 0 and the one for game.bin. That last one still belongs to a live
    // AtomicFile, so the sweep does not spare a write in progress; it must not run beside one.
    EXPECT_EQ(RemoveStaleTemporaries(folder / ""), 3u);
    std::vector<std::string> kept = folder.Others({});
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept,
              (std::vector<std::string>{".valdmoor-.part", ".valdmoor-12.part.bz2",
                                        ".valdmoor-ab.part", ".valdmoor-cd.part",
                                        ".valdmoor-xyz.part", "keep.txt", "valdmoor-12.part"}));
    EXPECT_EQ(RemoveStaleTemporaries(folder / "missing"), 0u);
}

}  // namespace
}  // namespace valdmoor
