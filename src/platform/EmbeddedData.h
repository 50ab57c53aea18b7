#pragma once
// Data carried inside an executable file and read from it at run time: the image pack, the fonts,
// the string table, the settings block, the version. Entries are named ("RCDATA/1" is the image
// pack) and kept in one region of the file, where the loader never looks:
//
//   region    := entry data ... | directory | footer
//   directory := per entry: u32 name length | name (UTF-8) | u64 offset | u64 size
//   footer    := "VLDMEMBD" | u32 version | u32 entry count | u64 first entry offset
//                | u64 directory offset                               (32 bytes, ending the region)
//
// The region is found in one of two places:
//   - version 2: the ELF section ".valdmoor" (non-loaded PROGBITS), which strip and packaging
//     keep; offsets count from the section's first byte, the first entry at 0.
//   - version 1: behind the program image, ending the file (builds written before the section,
//     and files that are not ELF64); offsets count from the file's first byte, and the first
//     entry offset is the image size. Found first, so data appended to a file wins.
//
// All numbers little-endian. A file with neither carries no entries. Every offset and size is
// checked before it is used: a directory that does not lie exactly between the entries and the
// footer, or an entry outside [first entry offset, directory offset), makes the whole file
// damaged. Plain value type; no threads.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

class QFile;

namespace valdmoor {

struct EmbeddedEntry {
    QString name;
    qint64 offset = 0;
    qint64 size = 0;
};

class EmbeddedData {
  public:
    static constexpr char kMagic[9] = "VLDMEMBD";
    static constexpr std::uint32_t kBehindImageVersion = 1;
    static constexpr std::uint32_t kSectionVersion = 2;
    static constexpr char kSectionName[] = ".valdmoor";
    static constexpr qint64 kFooterSize = 32;

    enum class Status { Ok, NoData, Damaged, Unreadable };

    // Reads the directory of the file at path. Never throws; the status tells what was found.
    static EmbeddedData Open(const QString& path);
    // The directory of the executable this process runs (/proc/self/exe), or of the portable
    // file it runs as (PortableLauncher.h).
    static EmbeddedData OfRunningExecutable();

    Status GetStatus() const { return status_; }
    // Why the status is not Ok, for a tool's error message.
    const QString& Error() const { return error_; }
    // Bytes in front of the first entry: for data behind the image, the program image itself.
    qint64 ImageSize() const { return imageSize_; }
    // Whether the entries live in the ELF section (version 2) rather than behind the image.
    bool InSection() const { return inSection_; }
    const std::vector<EmbeddedEntry>& Entries() const { return entries_; }
    const EmbeddedEntry* Find(const QString& name) const;
    // The bytes of the named entry, read from the file now; nullopt when there is no such entry
    // or the file can no longer be read in full.
    std::optional<QByteArray> Read(const QString& name) const;

  private:
    QString path_;
    Status status_ = Status::NoData;
    QString error_;
    qint64 imageSize_ = 0;
    bool inSection_ = false;
    std::vector<EmbeddedEntry> entries_;

    void ParseRegion(QFile& file, qint64 base, qint64 end, std::uint32_t version);
    void Fail(Status status, const QString& why);
};

}  // namespace valdmoor
