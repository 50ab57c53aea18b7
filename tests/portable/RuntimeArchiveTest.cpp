// The runtime's index as the start program reads it: every entry it would write lies inside
// the runtime's folder, or the index is refused.

#include <gtest/gtest.h>

#include "portable/RuntimeArchive.h"

namespace valdmoor::portable {
namespace {

// Permissions follow from the kind alone, so links get 0644 like files; the size matters only to
// cases that pass one.
RuntimeEntry Entry(EntryKind kind, const std::string& path, std::uint64_t size = 0) {
    return RuntimeEntry{kind, kind == EntryKind::Folder ? 0755u : 0644u, path, size};
}

TEST(RuntimeArchive, AnIndexIsReadBackAsWritten) {
    const std::vector<RuntimeEntry> entries{Entry(EntryKind::Folder, "bin"),
                                            Entry(EntryKind::File, "bin/valdmoor-launcher", 7),
                                            Entry(EntryKind::Link, "lib", 3)};
    const std::string id(kRuntimeIdSize, 'i');
    const std::string header = WriteRuntimeHeader(id, entries);
    // The added "frame" stands for the packed data that follows an index. The reader must stop
    // where the header ends, so dataOffset equals the header's length without those five bytes.
    const std::optional<RuntimeHeader> read = ReadRuntimeHeader(header + "frame");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->id, id);
    EXPECT_EQ(read->dataOffset, header.size());
    ASSERT_EQ(read->entries.size(), 3u);
    EXPECT_EQ(read->entries[1].path, "bin/valdmoor-launcher");
    EXPECT_EQ(read->entries[1].size, 7u);
    EXPECT_EQ(read->entries[2].kind, EntryKind::Link);
    // One byte short, the header is incomplete and must give no result rather than a partial list.
    EXPECT_FALSE(ReadRuntimeHeader(header.substr(0, header.size() - 1)));
    // Only the eight-byte mark at the front differs here, its last character being 0 instead of 1;
    // the rest is the valid header.
    EXPECT_FALSE(ReadRuntimeHeader("VLDMRTM0" + header.substr(8)));
}

TEST(RuntimeArchive, AnIndexWithAnEntryOutsideItsFolderIsRefused) {
    // Each case has one fault. "a/../../x" goes into a, back out, then above the runtime's folder,
    // although its first component is a listed folder. In the last case the link is a/b, so
    // checking only the first component of a/b/c would miss it.
    const struct {
        const char* what;
        std::vector<RuntimeEntry> entries;
    } cases[] = {
        {"absolute", {Entry(EntryKind::File, "/etc/passwd", 1)}},
        {"parent", {Entry(EntryKind::File, "../outside", 1)}},
        {"parent inside", {Entry(EntryKind::Folder, "a"), Entry(EntryKind::File, "a/../../x")}},
        {"empty component", {Entry(EntryKind::File, "a//b")}},
        {"dot", {Entry(EntryKind::File, "./a")}},
        {"empty", {Entry(EntryKind::File, "")}},
        {"twice", {Entry(EntryKind::File, "a", 1), Entry(EntryKind::File, "a", 1)}},
        {"beneath a link", {Entry(EntryKind::Link, "lib", 4), Entry(EntryKind::File, "lib/x", 1)}},
        {"deep beneath a link",
         {Entry(EntryKind::Folder, "a"), Entry(EntryKind::Link, "a/b", 4),
          Entry(EntryKind::Folder, "a/b/c")}},
    };
    // WriteRuntimeHeader encodes the bad entries, with an id of the right length, so the refusal
    // comes from the reader's check of the paths.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(
            ReadRuntimeHeader(WriteRuntimeHeader(std::string(kRuntimeIdSize, 'i'), c.entries)));
    }
    // A name that only begins like a link's is no entry beneath it.
    EXPECT_TRUE(ReadRuntimeHeader(WriteRuntimeHeader(
        std::string(kRuntimeIdSize, 'i'),
        {Entry(EntryKind::Link, "lib", 4), Entry(EntryKind::File, "lib2/x", 1)})));
}

}  // namespace
}  // namespace valdmoor::portable
