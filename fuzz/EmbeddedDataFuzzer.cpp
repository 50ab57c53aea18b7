// Any bytes as an executable file with embedded data (held in memory, opened by its path under
// /proc/self/fd). A directory that is accepted describes entries that lie between the program
// image and the directory, with distinct non-empty names, and Read returns exactly their bytes.
// Such a file also goes through the writer: what it saves reads back with the same entries.

#include <sys/mman.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <set>

#include "FuzzCheck.h"
#include "platform/EmbeddedData.h"
#include "platform/EmbeddedDataWriter.h"

namespace {

using namespace valdmoor;

// The bytes as a file that has a path and lives only as long as this object.
class MemoryFile {
  public:
    explicit MemoryFile(const QByteArray& bytes) : fd_(memfd_create("embedded", MFD_CLOEXEC)) {
        fuzz::Require(fd_ >= 0, "a memory file can be made");
        qsizetype written = 0;
        while (written < bytes.size()) {
            const ssize_t n =
                write(fd_, bytes.constData() + written, size_t(bytes.size() - written));
            fuzz::Require(n > 0, "a memory file takes its bytes");
            written += n;
        }
    }
    ~MemoryFile() { close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    QString Path() const { return QStringLiteral("/proc/self/fd/%1").arg(fd_); }

  private:
    int fd_;
};

void CheckEntries(const QByteArray& file, const EmbeddedData& data) {
    const qint64 directoryEnd = file.size() - EmbeddedData::kFooterSize;
    std::set<QString> names;
    for (const EmbeddedEntry& entry : data.Entries()) {
        fuzz::Require(entry.offset >= data.ImageSize() && entry.size >= 0 &&
                          entry.offset + entry.size <= directoryEnd,
                      "an entry lies between the image and the footer");
        fuzz::Require(!entry.name.isEmpty() && names.insert(entry.name).second,
                      "entry names are distinct and not empty");
        const std::optional<QByteArray> bytes = data.Read(entry.name);
        fuzz::Require(bytes && *bytes == file.mid(entry.offset, entry.size),
                      "Read returns the entry's own bytes");
    }
}

// Copies are saved in memory where the machine has /dev/shm: a save syncs the file it wrote.
QString CopyFolderBase() {
    const QString shm = QStringLiteral("/dev/shm");
    return QDir(shm).exists() ? shm : QDir::tempPath();
}

// Saves the file again through the writer, with one more entry, and reads the copy back.
void CheckRewrite(const QString& path, const EmbeddedData& data) {
    EmbeddedDataWriter writer;
    fuzz::Require(writer.Load(path), "the writer loads what the reader accepts");
    const QString added = QStringLiteral("FUZZ/added");
    writer.Set(added, QByteArrayLiteral("added"));
    QTemporaryDir folder(CopyFolderBase() + QStringLiteral("/valdmoor-fuzz-XXXXXX"));
    const QString copyPath = folder.filePath(QStringLiteral("copy"));
    fuzz::Require(folder.isValid() && writer.Save(copyPath), "the writer saves a copy");

    const EmbeddedData copy = EmbeddedData::Open(copyPath);
    fuzz::Require(copy.GetStatus() == EmbeddedData::Status::Ok, "the copy reads back");
    fuzz::Require(copy.ImageSize() == data.ImageSize(), "the copy keeps the program image");
    for (const EmbeddedEntry& entry : data.Entries())
        fuzz::Require(entry.name == added || copy.Read(entry.name) == data.Read(entry.name),
                      "the copy keeps every entry's bytes");
    fuzz::Require(copy.Read(added) == QByteArrayLiteral("added"), "the copy has the new entry");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const MemoryFile file(bytes);
    const EmbeddedData embedded = EmbeddedData::Open(file.Path());
    switch (embedded.GetStatus()) {
        case EmbeddedData::Status::Ok:
            CheckEntries(bytes, embedded);
            CheckRewrite(file.Path(), embedded);
            break;
        case EmbeddedData::Status::NoData:
            fuzz::Require(embedded.Entries().empty(), "a file without data has no entries");
            break;
        case EmbeddedData::Status::Damaged:
            fuzz::Require(embedded.Entries().empty() && !embedded.Error().isEmpty(),
                          "a damaged file has no entries and says why");
            break;
        case EmbeddedData::Status::Unreadable:
            fuzz::Require(false, "a memory file is always readable");
    }
    return 0;
}
