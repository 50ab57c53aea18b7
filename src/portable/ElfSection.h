#pragma once
// Where a named section lies in an ELF64 little-endian file, read through a file descriptor
// with the C library alone (the portable file's start program has no Qt). Offsets and sizes are
// checked against the file's size before they are used.

#include <sys/types.h>

#include <optional>
#include <string_view>

namespace valdmoor::portable {

struct SectionSpan {
    off_t offset = 0;
    off_t size = 0;
};

std::optional<SectionSpan> FindElfSection(int fd, std::string_view name);

}  // namespace valdmoor::portable
