#pragma once
// Data carried inside an executable file and read from it at run time: the image pack, the fonts,
// the string table, the settings block. Entries are named ("RCDATA/1" is the image pack) and
// appended behind the program image, where the loader never looks:
//
//   file      := image | entry data ... | directory | footer
//   directory := per entry: u32 name length | name (UTF-8) | u64 offset | u64 size
//   footer    := "VLDMEMBD" | u32 version (1) | u32 entry count | u64 image size
//                | u64 directory offset                                    (32 bytes, at the end)
//
// All numbers little-endian; offsets count from the file's first byte. A file without the footer
// magic carries no entries. Every offset and size is checked against the file before it is used:
// a directory that does not lie exactly between the entries and the footer, or an entry outside
// [image size, directory offset), makes the whole file damaged. Plain value type; no threads.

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
    static constexpr std::uint32_t kVersion = 1;
    static constexpr qint64 kFooterSize = 32;

    enum class Status { Ok, NoData, Damaged, Unreadable };

    // Reads the directory of the file at path. Never throws; the status tells what was found.
    static EmbeddedData Open(const QString& path);
    // The directory of the executable this process runs (/proc/self/exe).
    static EmbeddedData OfRunningExecutable();

    Status GetStatus() const { return status_; }
    // Why the status is not Ok, for a tool's error message.
    const QString& Error() const { return error_; }
    // Bytes in front of the first entry: the program image itself.
    qint64 ImageSize() const { return imageSize_; }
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
    std::vector<EmbeddedEntry> entries_;

    void ParseTrailer(const QByteArray& footer, qint64 fileSize, QFile& file);
    void Fail(Status status, const QString& why);
};

}  // namespace valdmoor
