#pragma once
// The section table of an ELF64 little-endian file, as far as embedded data needs it: where a
// named section lies, and a copy of the file whose named section holds new bytes.
//
// A rewritten copy keeps the ELF header (but for the section table's place and count), the
// program headers, every segment and every other section byte for byte at their offsets. The
// named section, the section-name table and the section header table move to the end of the
// file, so replacing the section again reuses the same room instead of growing the file. The
// named section is a non-loaded PROGBITS section: the loader never maps it, and strip keeps it.
//
// Every offset and size read from the file is checked against the file before it is used; a
// file whose tables do not lie inside it is not read as ELF at all. Plain value type; no threads.

#include <QByteArray>
#include <QtGlobal>
#include <optional>
#include <vector>

class QIODevice;

namespace valdmoor {

struct FileSpan {
    qint64 offset = 0;
    qint64 size = 0;
};

class ElfSectionTable {
  public:
    // The table of the file behind device (read from its start), or nullopt when it is not an
    // ELF64 little-endian file with a section table and section names inside it.
    static std::optional<ElfSectionTable> Read(QIODevice& device);

    // Where the bytes of the section called name lie in the file; nullopt when there is no
    // such section or it has no bytes in the file.
    std::optional<FileSpan> Find(const QByteArray& name) const;

    // The file the table was read from (elf, all of it) with the section called name holding
    // contents; the section is added when there is none. nullopt when it would have to be
    // added to a table that cannot take another section.
    std::optional<QByteArray> WithSection(const QByteArray& elf, const QByteArray& name,
                                          const QByteArray& contents) const;

  private:
    struct Section {
        std::vector<char> header;  // the 64 bytes of its section header
        std::uint32_t nameOffset = 0;
        std::uint32_t type = 0;
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
    };

    std::vector<Section> sections_;
    std::size_t namesIndex_ = 0;  // the section-name table's index
    QByteArray names_;            // the section-name table's bytes
    qint64 loadedEnd_ = 0;        // the end of the program headers and segments

    std::optional<std::size_t> IndexOf(const QByteArray& name) const;
    qint64 KeptEnd(std::optional<std::size_t> replaced) const;
};

}  // namespace valdmoor
