/*
 * Finds a section by name in an ELF64 little-endian file and returns its place. FindElfSection
 * reads the file header, then the section table, then the table of section names, and compares
 * names until one fits. ReadAt uses pread, so the descriptor's own position does not move.
 */
#include "portable/ElfSection.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace valdmoor::portable {

namespace {

// Puts the value together from its lowest byte up, whatever the machine's byte order or the
// alignment; the caller makes sure that at + sizeof(T) lies inside bytes.
template <typename T>
T Le(const std::vector<char>& bytes, std::size_t at) {
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        value |= T(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

// Subtracts rather than adding offset and size, whose sum could wrap around. In a file of 100
// bytes, offset 40 with size 60 fits (40 <= 40), with size 61 it does not (40 <= 39).
bool Inside(std::uint64_t offset, std::uint64_t size, std::uint64_t fileSize) {
    return size <= fileSize && offset <= fileSize - size;
}

std::optional<std::vector<char>> ReadAt(int fd, std::uint64_t offset, std::uint64_t size) {
    std::vector<char> bytes(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, bytes.data() + done, size - done, off_t(offset + done));
        // Zero means the file ended before size bytes came, which counts as a failure like a read
        // error.
        if (n <= 0) return std::nullopt;
        done += std::size_t(n);
    }
    return bytes;
}

}  // namespace

std::optional<SectionSpan> FindElfSection(int fd, std::string_view name) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size < 64) return std::nullopt;
    const auto fileSize = std::uint64_t(info.st_size);
    const std::optional<std::vector<char>> header = ReadAt(fd, 0, 64);
    if (!header || std::memcmp(header->data(),
                               "\x7f"
                               "ELF\x02\x01",
                               6) != 0)
        return std::nullopt;
    const auto table = Le<std::uint64_t>(*header, 40);
    const auto entrySize = Le<std::uint16_t>(*header, 58);
    const auto count = Le<std::uint16_t>(*header, 60);
    const auto namesIndex = Le<std::uint16_t>(*header, 62);
    // The entry size is fixed at 64 from here on, so the table is at most 65535 * 64 = 4194240
    // bytes.
    if (entrySize != 64 || count == 0 || namesIndex >= count ||
        !Inside(table, count * 64ull, fileSize))
        return std::nullopt;
    const std::optional<std::vector<char>> sections = ReadAt(fd, table, count * 64ull);
    if (!sections) return std::nullopt;
    const auto namesOffset = Le<std::uint64_t>(*sections, namesIndex * 64u + 24);
    const auto namesSize = Le<std::uint64_t>(*sections, namesIndex * 64u + 32);
    if (!Inside(namesOffset, namesSize, fileSize)) return std::nullopt;
    const std::optional<std::vector<char>> names = ReadAt(fd, namesOffset, namesSize);
    if (!names) return std::nullopt;
    // Entry 0 is the reserved null section of every ELF section table.
    for (std::size_t i = 1; i < count; ++i) {
        const std::size_t at = i * 64;
        const auto nameOffset = Le<std::uint32_t>(*sections, at);
        if (nameOffset >= names->size()) continue;
        const char* start = names->data() + nameOffset;
        // Bounded by the end of the name table, so a last name without a terminator is not read
        // past it.
        const std::size_t length = ::strnlen(start, names->size() - nameOffset);
        if (std::string_view(start, length) != name) continue;
        const auto offset = Le<std::uint64_t>(*sections, at + 24);
        const auto size = Le<std::uint64_t>(*sections, at + 32);
        // The first section with the name decides; if it reaches beyond the file, the search ends
        // without a result.
        if (!Inside(offset, size, fileSize)) return std::nullopt;
        return SectionSpan{off_t(offset), off_t(size)};
    }
    return std::nullopt;
}

}  // namespace valdmoor::portable
