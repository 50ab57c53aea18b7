/*
 * Finds the embedded region of a file, checks its directory and keeps the entries' absolute
 * offsets. Open tries a footer in the last 32 bytes first and the ELF section second; both lead to
 * ParseRegion, which publishes entries only once the whole directory has passed. Entry bytes are
 * not held: Read opens the path again and uses the offsets recorded by Open, so a file changed in
 * between no longer matches them.
 */
#include "platform/EmbeddedData.h"

#include <QFile>
#include <QtEndian>
#include <cstring>
#include <set>

#include "platform/ElfSectionTable.h"
#include "platform/PortableLauncher.h"

namespace valdmoor {

namespace {

// Reads little-endian numbers from a byte block, remembering when a read ran past its end.
class LeCursor {
  public:
    // Keeps a reference, so the byte array must outlive the cursor.
    explicit LeCursor(const QByteArray& bytes) : bytes_(bytes) {}

    // Yields 0 after an overrun, which looks like a real 0; callers must ask Overrun before they
    // use the value.
    std::uint32_t U32() {
        const uchar* p = Take(4);
        return p ? qFromLittleEndian<quint32>(p) : 0;
    }
    std::uint64_t U64() {
        const uchar* p = Take(8);
        return p ? qFromLittleEndian<quint64>(p) : 0;
    }
    QByteArray Bytes(std::uint64_t n) {
        // Compared unsigned, before the cast: a length above the signed range would turn negative
        // and slip past the check in Take.
        if (n > static_cast<std::uint64_t>(bytes_.size() - pos_)) {
            overrun_ = true;
            return {};
        }
        const uchar* p = Take(static_cast<qsizetype>(n));
        return QByteArray(reinterpret_cast<const char*>(p), static_cast<qsizetype>(n));
    }
    bool Overrun() const { return overrun_; }
    bool AtEnd() const { return pos_ == bytes_.size(); }

  private:
    const QByteArray& bytes_;
    qsizetype pos_ = 0;
    bool overrun_ = false;

    const uchar* Take(qsizetype n) {
        // The overrun sticks and a failed read does not move pos_, so one check after several
        // reads covers them all.
        if (overrun_ || bytes_.size() - pos_ < n) {
            overrun_ = true;
            return nullptr;
        }
        const uchar* p = reinterpret_cast<const uchar*>(bytes_.constData()) + pos_;
        pos_ += n;
        return p;
    }
};

}  // namespace

EmbeddedData EmbeddedData::OfRunningExecutable() {
    return Open(PortableLauncherFile().value_or(QStringLiteral("/proc/self/exe")));
}

EmbeddedData EmbeddedData::Open(const QString& path) {
    EmbeddedData data;
    data.path_ = path;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        data.Fail(Status::Unreadable, file.errorString());
        return data;
    }
    const qint64 fileSize = file.size();
    // Stands for a file without data; ParseRegion replaces it with the start of the first entry.
    data.imageSize_ = fileSize;
    if (fileSize >= kFooterSize) {
        QByteArray footer;
        if (file.seek(fileSize - kFooterSize)) footer = file.read(kFooterSize);
        if (footer.size() != kFooterSize) {
            data.Fail(Status::Unreadable, file.errorString());
            return data;
        }
        // Once the magic matches here the section is not tried, even when the directory turns out
        // damaged.
        if (std::memcmp(footer.constData(), kMagic, 8) == 0) {
            data.ParseRegion(file, 0, fileSize, kBehindImageVersion);
            return data;
        }
    }
    const std::optional<ElfSectionTable> elf = ElfSectionTable::Read(file);
    const std::optional<FileSpan> section =
        elf ? elf->Find(QByteArray(kSectionName)) : std::nullopt;
    // The status is still NoData, its initial value.
    if (!section) return data;
    data.inSection_ = true;
    data.ParseRegion(file, section->offset, section->offset + section->size, kSectionVersion);
    return data;
}

// Reads the region [base, end) of file, which ends with its footer; the directory's offsets
// count from base.
void EmbeddedData::ParseRegion(QFile& file, qint64 base, qint64 end, std::uint32_t version) {
    if (end - base < kFooterSize) return Fail(Status::Damaged, "embedded data without its footer");
    if (!file.seek(end - kFooterSize)) return Fail(Status::Unreadable, file.errorString());
    const QByteArray footer = file.read(kFooterSize);
    if (footer.size() != kFooterSize) return Fail(Status::Unreadable, file.errorString());
    if (std::memcmp(footer.constData(), kMagic, 8) != 0)
        return Fail(Status::Damaged, "embedded data without its footer");

    LeCursor foot(footer);
    // Steps over the magic compared above; the fields then take 4 + 4 + 8 + 8 bytes, exactly the
    // rest of the 32.
    foot.Bytes(8);
    const std::uint32_t footerVersion = foot.U32();
    const std::uint32_t count = foot.U32();
    const std::uint64_t firstEntry = foot.U64();
    const std::uint64_t directoryOffset = foot.U64();
    // Relative to base, like the offsets stored in the footer, so the two can be compared
    // directly.
    const std::uint64_t directoryEnd = static_cast<std::uint64_t>(end - base - kFooterSize);
    if (footerVersion != version) return Fail(Status::Damaged, "unknown embedded data version");
    // This order also keeps the directory size computed below from going negative.
    if (firstEntry > directoryOffset || directoryOffset > directoryEnd)
        return Fail(Status::Damaged, "embedded data directory outside the file");

    if (!file.seek(base + static_cast<qint64>(directoryOffset)))
        return Fail(Status::Unreadable, file.errorString());
    const qint64 directorySize = static_cast<qint64>(directoryEnd - directoryOffset);
    const QByteArray directory = file.read(directorySize);
    if (directory.size() != directorySize) return Fail(Status::Unreadable, file.errorString());

    LeCursor cursor(directory);
    std::set<QString> names;
    std::vector<EmbeddedEntry> entries;
    // The count comes from the file; stopping at the first overrun bounds the loop by the
    // directory's real size.
    for (std::uint32_t i = 0; i < count && !cursor.Overrun(); ++i) {
        const std::uint32_t nameLength = cursor.U32();
        const QByteArray name = cursor.Bytes(nameLength);
        const std::uint64_t offset = cursor.U64();
        const std::uint64_t size = cursor.U64();
        if (cursor.Overrun()) break;
        // Subtracting avoids the overflow that offset + size could have. With the directory at
        // 100, an entry at 90 may hold at most 10 bytes; one at 100 must be empty.
        if (offset < firstEntry || offset > directoryOffset || size > directoryOffset - offset)
            return Fail(Status::Damaged, "embedded entry outside its region");
        EmbeddedEntry entry{QString::fromUtf8(name), base + static_cast<qint64>(offset),
                            static_cast<qint64>(size)};
        // Find goes by name alone, so a repeated name would hide the later entry.
        if (entry.name.isEmpty() || !names.insert(entry.name).second)
            return Fail(Status::Damaged, "embedded entry with an empty or repeated name");
        entries.push_back(std::move(entry));
    }
    // Bytes left over mean the count is smaller than the directory, which is refused just like an
    // overrun.
    if (cursor.Overrun() || !cursor.AtEnd())
        return Fail(Status::Damaged, "embedded data directory does not match its size");
    status_ = Status::Ok;
    // Behind an image base is 0, which gives the image size; in a section it gives the file offset
    // of the first entry.
    imageSize_ = base + static_cast<qint64>(firstEntry);
    entries_ = std::move(entries);
}

void EmbeddedData::Fail(Status status, const QString& why) {
    status_ = status;
    error_ = why;
    entries_.clear();
}

// The pointer leads into entries_ and is valid only while this object lives and is not assigned
// to.
const EmbeddedEntry* EmbeddedData::Find(const QString& name) const {
    for (const EmbeddedEntry& entry : entries_)
        if (entry.name == name) return &entry;
    return nullptr;
}

std::optional<QByteArray> EmbeddedData::Read(const QString& name) const {
    const EmbeddedEntry* entry = Find(name);
    if (!entry) return std::nullopt;
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(entry->offset)) return std::nullopt;
    QByteArray bytes = file.read(entry->size);
    // A short read, as from a file truncated since Open, gives nullopt; an entry of size 0 gives
    // an empty array instead.
    if (bytes.size() != entry->size) return std::nullopt;
    return bytes;
}

}  // namespace valdmoor
