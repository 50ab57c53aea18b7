/*
 * Reads the section table of a 64-bit little-endian ELF file, finds a section by name, and builds
 * a copy of the file with one section added or replaced. Read checks every offset against the file
 * size, and the other methods rely on those checks. WithSection keeps the front of the file up to
 * KeptEnd and writes the contents, the section names and a new section table behind it, in that
 * order. Then it points the ELF header at the new table, so nothing the loader maps ever moves.
 */
#include "platform/ElfSectionTable.h"

#include <QIODevice>
#include <QtEndian>
#include <algorithm>
#include <cstring>

namespace valdmoor {

namespace {

constexpr qint64 kElfHeaderSize = 64;
constexpr qint64 kSectionHeaderSize = 64;
constexpr qint64 kProgramHeaderSize = 56;
constexpr std::uint32_t kProgbits = 1;
constexpr std::uint32_t kStrtab = 3;
constexpr std::uint32_t kNobits = 8;
// From this count on, the real count lives in section 0 (and in e_phnum's case elsewhere).
constexpr std::uint16_t kReservedSectionIndex = 0xff00;
constexpr std::uint16_t kExtendedProgramCount = 0xffff;
constexpr qint64 kTableAlignment = 8;

// Offsets inside the ELF header and a section header.
constexpr qsizetype kProgramTableOffset = 32, kSectionTableOffset = 40;
constexpr qsizetype kProgramEntrySize = 54, kProgramCount = 56;
constexpr qsizetype kSectionEntrySize = 58, kSectionCount = 60, kNamesIndex = 62;
constexpr qsizetype kShName = 0, kShType = 4, kShOffset = 24, kShSize = 32, kShAlign = 48;

// Headers are read into plain byte vectors, whose size the callers' offsets stay inside.
using Bytes = std::vector<char>;

// Copies through memcpy because a field may lie at an address not aligned for T. The caller
// guarantees that at + sizeof(T) stays inside bytes.
template <typename T>
T Le(const Bytes& bytes, std::size_t at) {
    T value{};
    std::memcpy(&value, bytes.data() + at, sizeof(T));
    return qFromLittleEndian(value);
}

template <typename T>
void PutLe(Bytes& bytes, std::size_t at, T value) {
    value = qToLittleEndian(value);
    std::memcpy(bytes.data() + at, &value, sizeof(T));
}

// The same for a field of the copy being written.
template <typename T>
void PutLe(QByteArray& bytes, qsizetype at, T value) {
    value = qToLittleEndian(value);
    // Replaces as many bytes as it writes, so the size of the copy and all offsets already taken
    // from it stay valid.
    bytes.replace(at, sizeof(T), reinterpret_cast<const char*>(&value), sizeof(T));
}

// Whether [offset, offset + size) lies inside a file of fileSize bytes, without overflowing.
bool Inside(std::uint64_t offset, std::uint64_t size, qint64 fileSize) {
    const auto total = static_cast<std::uint64_t>(fileSize);
    // The subtraction cannot wrap once size <= total holds. Adding offset and size could: offset
    // 2^64 - 1 with size 2 sums to 1 and would pass for a 100-byte file, while here it is compared
    // with 98 and refused.
    return size <= total && offset <= total - size;
}

// Allocates size bytes before reading, so callers check the range with Inside or the file size
// first; a corrupt size would otherwise ask for huge memory. A short read counts as failure.
std::optional<Bytes> ReadAt(QIODevice& device, std::uint64_t offset, std::uint64_t size) {
    Bytes bytes(size);
    if (!device.seek(static_cast<qint64>(offset)) ||
        device.read(bytes.data(), static_cast<qint64>(size)) != static_cast<qint64>(size))
        return std::nullopt;
    return bytes;
}

void PadTo(QByteArray& bytes, qint64 alignment) {
    // The outer remainder turns a full step into none: with alignment 8, size 13 gets 3 bytes and
    // size 16 gets 0, not 8.
    bytes.append(QByteArray((alignment - bytes.size() % alignment) % alignment, '\0'));
}

// A section header for data that no segment loads: PROGBITS, no flags, no address.
Bytes DataSectionHeader(std::uint32_t nameOffset, qint64 offset, qint64 size) {
    Bytes header(kSectionHeaderSize, '\0');
    PutLe<quint32>(header, kShName, nameOffset);
    PutLe<quint32>(header, kShType, kProgbits);
    PutLe<quint64>(header, kShOffset, static_cast<quint64>(offset));
    PutLe<quint64>(header, kShSize, static_cast<quint64>(size));
    PutLe<quint64>(header, kShAlign, 1);
    return header;
}

bool IsElf64LittleEndian(const Bytes& header) {
    constexpr char kMagic[] = {0x7f, 'E', 'L', 'F'};
    constexpr char kClass64 = 2, kLittleEndian = 1;
    return std::memcmp(header.data(), kMagic, sizeof kMagic) == 0 && header[4] == kClass64 &&
           header[5] == kLittleEndian;
}

}  // namespace

// All or nothing: any header, table or section that does not fit the file gives nullopt, never a
// partly filled table.
std::optional<ElfSectionTable> ElfSectionTable::Read(QIODevice& device) {
    const qint64 fileSize = device.size();
    if (fileSize < kElfHeaderSize) return std::nullopt;
    const std::optional<Bytes> header = ReadAt(device, 0, kElfHeaderSize);
    if (!header || !IsElf64LittleEndian(*header)) return std::nullopt;

    const auto programTable = Le<quint64>(*header, kProgramTableOffset);
    const auto programCount = Le<quint16>(*header, kProgramCount);
    const auto sectionTable = Le<quint64>(*header, kSectionTableOffset);
    const auto sectionCount = Le<quint16>(*header, kSectionCount);
    const auto namesIndex = Le<quint16>(*header, kNamesIndex);
    // Names index 0 means the file has no section names, so nothing could be looked up. A section
    // table starting before byte 64 would overlap the ELF header.
    if (Le<quint16>(*header, kSectionEntrySize) != kSectionHeaderSize || sectionCount == 0 ||
        sectionCount >= kReservedSectionIndex || namesIndex == 0 || namesIndex >= sectionCount ||
        sectionTable < kElfHeaderSize ||
        !Inside(sectionTable, sectionCount * kSectionHeaderSize, fileSize))
        return std::nullopt;
    if (programCount == kExtendedProgramCount) return std::nullopt;

    ElfSectionTable table;
    // Starting at the header's end makes every copy keep the first 64 bytes, which WithSection
    // patches at its end.
    table.loadedEnd_ = kElfHeaderSize;
    if (programCount > 0) {
        const std::uint64_t programBytes = programCount * kProgramHeaderSize;
        if (Le<quint16>(*header, kProgramEntrySize) != kProgramHeaderSize ||
            !Inside(programTable, programBytes, fileSize))
            return std::nullopt;
        const std::optional<Bytes> programs = ReadAt(device, programTable, programBytes);
        if (!programs) return std::nullopt;
        // The loader reads the program header table too, so it counts as loaded even where no
        // segment covers it.
        table.loadedEnd_ = std::max<qint64>(table.loadedEnd_, programTable + programBytes);
        for (std::size_t at = 0; at < programs->size(); at += kProgramHeaderSize) {
            const auto offset = Le<quint64>(*programs, at + 8);
            const auto fileBytes = Le<quint64>(*programs, at + 32);
            if (!Inside(offset, fileBytes, fileSize)) return std::nullopt;
            // Segments may come in any order, so the furthest end wins: ends 4096, 9000 and 6000
            // give 9000.
            table.loadedEnd_ = std::max<qint64>(table.loadedEnd_, offset + fileBytes);
        }
    }

    const std::optional<Bytes> headers =
        ReadAt(device, sectionTable, sectionCount * kSectionHeaderSize);
    if (!headers) return std::nullopt;
    for (std::size_t at = 0; at < headers->size(); at += kSectionHeaderSize) {
        Section section;
        section.header.assign(headers->begin() + at, headers->begin() + at + kSectionHeaderSize);
        section.nameOffset = Le<quint32>(section.header, kShName);
        section.type = Le<quint32>(section.header, kShType);
        section.offset = Le<quint64>(section.header, kShOffset);
        section.size = Le<quint64>(section.header, kShSize);
        // A NOBITS section such as .bss takes no bytes in the file, so its offset and size may
        // point past the end of a sound file.
        if (section.type != kNobits && !Inside(section.offset, section.size, fileSize))
            return std::nullopt;
        table.sections_.push_back(std::move(section));
    }

    const Section& names = table.sections_[namesIndex];
    // Requiring a string table also rules out NOBITS, so the range read next has passed the check
    // in the loop.
    if (names.type != kStrtab) return std::nullopt;
    const std::optional<Bytes> nameBytes = ReadAt(device, names.offset, names.size);
    if (!nameBytes) return std::nullopt;
    table.namesIndex_ = namesIndex;
    table.names_ = QByteArray(nameBytes->data(), static_cast<qsizetype>(nameBytes->size()));
    return table;
}

// Starts at 1 because section 0 is the reserved null entry. With duplicate names the first match
// wins; a name that starts outside the table or has no closing zero byte matches nothing.
std::optional<std::size_t> ElfSectionTable::IndexOf(const QByteArray& name) const {
    for (std::size_t i = 1; i < sections_.size(); ++i) {
        const qsizetype start = sections_[i].nameOffset;
        if (start >= names_.size()) continue;
        const qsizetype end = names_.indexOf('\0', start);
        if (end >= 0 && names_.mid(start, end - start) == name) return i;
    }
    return std::nullopt;
}

std::optional<FileSpan> ElfSectionTable::Find(const QByteArray& name) const {
    const std::optional<std::size_t> index = IndexOf(name);
    // A NOBITS section has no bytes in the file to point at, so it is reported like a missing one.
    if (!index || sections_[*index].type == kNobits) return std::nullopt;
    const Section& section = sections_[*index];
    return FileSpan{static_cast<qint64>(section.offset), static_cast<qint64>(section.size)};
}

// Where the bytes end that stay in place: everything the loader reads, and every section but
// the replaced one and the section names (both are written again behind it).
qint64 ElfSectionTable::KeptEnd(std::optional<std::size_t> replaced) const {
    qint64 end = loadedEnd_;
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        const Section& section = sections_[i];
        if (i == namesIndex_ || i == replaced || section.type == kNobits || section.size == 0)
            continue;
        end = std::max<qint64>(end, static_cast<qint64>(section.offset + section.size));
    }
    return end;
}

// The elf argument must hold the same bytes this table was read from, since all kept offsets refer
// to them. The table itself is not changed and still describes the old file.
std::optional<QByteArray> ElfSectionTable::WithSection(const QByteArray& elf,
                                                       const QByteArray& name,
                                                       const QByteArray& contents) const {
    const std::optional<std::size_t> replaced = IndexOf(name);
    const std::size_t count = sections_.size() + (replaced ? 0 : 1);
    // With 65279 sections a replacement still works, but an addition would reach 0xff00, where the
    // 16-bit count no longer holds the real number.
    if (count >= kReservedSectionIndex) return std::nullopt;
    // Old contents lying behind everything kept are cut off here, so replacing the last section
    // again and again does not pile up copies. Old contents in front of kept data stay as unused
    // bytes.
    QByteArray out = elf.left(KeptEnd(replaced));
    PadTo(out, kTableAlignment);
    const qint64 contentsOffset = out.size();
    out.append(contents);

    QByteArray names = names_;
    // A new name goes to the end of the table, so existing name offsets stay right: a 200-byte
    // table puts it at offset 200. A replaced section keeps its old offset.
    const std::uint32_t nameOffset =
        replaced ? sections_[*replaced].nameOffset : static_cast<std::uint32_t>(names.size());
    if (!replaced) names.append(name).append('\0');
    const qint64 namesOffset = out.size();
    out.append(names);
    PadTo(out, kTableAlignment);

    const qint64 tableOffset = out.size();
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        // Starts from the raw header, so fields this class does not interpret survive.
        Bytes header = sections_[i].header;
        if (i == namesIndex_) {
            PutLe<quint64>(header, kShOffset, static_cast<quint64>(namesOffset));
            PutLe<quint64>(header, kShSize, static_cast<quint64>(names.size()));
        }
        if (i == replaced) header = DataSectionHeader(nameOffset, contentsOffset, contents.size());
        out.append(header.data(), static_cast<qsizetype>(header.size()));
    }
    // The new header goes last, so existing section indexes, including the names index in the ELF
    // header and links between sections, stay valid.
    if (!replaced) {
        const Bytes header = DataSectionHeader(nameOffset, contentsOffset, contents.size());
        out.append(header.data(), static_cast<qsizetype>(header.size()));
    }

    PutLe<quint64>(out, kSectionTableOffset, static_cast<quint64>(tableOffset));
    PutLe<quint16>(out, kSectionCount, static_cast<quint16>(count));
    return out;
}

}  // namespace valdmoor
