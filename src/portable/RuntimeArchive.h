#pragma once
// The runtime a portable launcher file carries: the launcher with the libraries, plug-ins and
// web engine files it needs, as one archive in the ELF section ".valdmoor-runtime". Written by
// valdmoor-portable-pack, unpacked by the portable file's own start program. No Qt, so that the
// start program needs only the C library.
//
//   section := "VLDMRTM1" | id (16 bytes) | u64 index size | index | zstd frame of the data
//   index   := u32 count | per entry: u8 kind | u32 mode | u32 path length | path | u64 size
//   data    := the bytes of every file and the target of every link, in index order
//
// Paths are relative ("bin/valdmoor-launcher"), a folder comes before what it holds, none has
// an empty, "." or ".." component, none comes twice and none lies beneath a link. The id names the
// runtime's cache folder: the first 16 bytes of a hash of index and data, so equal runtimes share
// one folder. The zstd frame carries its content size and checksum, which the unpacking checks. All
// numbers little-endian. Plain functions; no threads.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace valdmoor::portable {

inline constexpr char kRuntimeSection[] = ".valdmoor-runtime";
inline constexpr char kRuntimeMagic[9] = "VLDMRTM1";
inline constexpr std::size_t kRuntimeIdSize = 16;

enum class EntryKind : std::uint8_t { Folder = 0, File = 1, Link = 2 };

struct RuntimeEntry {
    EntryKind kind = EntryKind::File;
    std::uint32_t mode = 0;  // permission bits
    std::string path;
    std::uint64_t size = 0;  // file bytes, or the link target's length; 0 for a folder
};

struct RuntimeHeader {
    std::string id;  // kRuntimeIdSize bytes
    std::vector<RuntimeEntry> entries;
    std::uint64_t dataOffset = 0;  // where the zstd frame starts, from the section's start
};

// The index and its place, read from the first bytes of the section; nullopt when they are
// not a runtime's header or a path breaks the rules above.
std::optional<RuntimeHeader> ReadRuntimeHeader(std::string_view section);
// The section's bytes in front of the zstd frame, for id and entries.
std::string WriteRuntimeHeader(const std::string& id, const std::vector<RuntimeEntry>& entries);
// Whether path is relative, not empty, and has no empty, "." or ".." component.
bool IsSafeRelativePath(std::string_view path);
// The id as 32 lowercase hexadecimal digits, for the folder name.
std::string HexId(std::string_view id);

}  // namespace valdmoor::portable
