/*
 * Rebuilds an executable in memory with a changed set of entries. Load takes the image and every
 * entry's bytes, Set and Remove edit that list, and Save has FileBytes lay it all out before
 * writing. Nothing refers back to the source file after Load, so the output path may be the
 * source. FileBytes chooses between section and tail, and Region builds the same structure for
 * both, differing only in version and first offset.
 */
#include "platform/EmbeddedDataWriter.h"

#include <QBuffer>
#include <QFile>
#include <QSaveFile>
#include <QtEndian>

#include "platform/ElfSectionTable.h"
#include "platform/EmbeddedData.h"
#include "platform/OutputFile.h"

namespace valdmoor {

namespace {

void AppendU32(QByteArray& out, std::uint32_t v) {
    char bytes[4];
    qToLittleEndian<quint32>(v, bytes);
    out.append(bytes, 4);
}

void AppendU64(QByteArray& out, std::uint64_t v) {
    char bytes[8];
    qToLittleEndian<quint64>(v, bytes);
    out.append(bytes, 8);
}

}  // namespace

bool EmbeddedDataWriter::Load(const QString& path) {
    const EmbeddedData data = EmbeddedData::Open(path);
    // NoData passes: a file without entries is a valid start and gives an empty list.
    if (data.GetStatus() == EmbeddedData::Status::Damaged ||
        data.GetStatus() == EmbeddedData::Status::Unreadable) {
        error_ = path + ": " + data.Error();
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error_ = path + ": " + file.errorString();
        return false;
    }
    // Data in the section is part of the image and replaced in place; data behind the image is
    // cut off.
    const qint64 imageSize = data.InSection() ? file.size() : data.ImageSize();
    image_ = file.read(imageSize);
    if (image_.size() != imageSize) {
        error_ = path + ": short read";
        return false;
    }
    permissions_ = file.permissions();
    entries_.clear();
    for (const EmbeddedEntry& entry : data.Entries()) {
        std::optional<QByteArray> bytes = data.Read(entry.name);
        if (!bytes) {
            error_ = path + ": cannot read entry " + entry.name;
            return false;
        }
        entries_.emplace_back(entry.name, std::move(*bytes));
    }
    return true;
}

void EmbeddedDataWriter::Set(const QString& name, QByteArray bytes) {
    for (auto& entry : entries_) {
        // Replacing in place keeps the entry's position, and with it the order of the data in the
        // region.
        if (entry.first == name) {
            entry.second = std::move(bytes);
            return;
        }
    }
    entries_.emplace_back(name, std::move(bytes));
}

void EmbeddedDataWriter::Remove(const QString& name) {
    std::erase_if(entries_, [&name](const auto& entry) { return entry.first == name; });
}

// Both loops must run in the same order, as the offsets are only summed up, not looked up. With
// the first entry at 100 and sizes 5 and 3, the entries get offsets 100 and 105 and the directory
// lands at 108.
QByteArray EmbeddedDataWriter::Region(qint64 firstEntryOffset, std::uint32_t version) const {
    QByteArray region;
    for (const auto& entry : entries_) region.append(entry.second);
    QByteArray directory;
    qint64 offset = firstEntryOffset;
    for (const auto& [name, bytes] : entries_) {
        const QByteArray utf8 = name.toUtf8();
        AppendU32(directory, static_cast<std::uint32_t>(utf8.size()));
        directory.append(utf8);
        AppendU64(directory, static_cast<std::uint64_t>(offset));
        AppendU64(directory, static_cast<std::uint64_t>(bytes.size()));
        offset += bytes.size();
    }
    QByteArray footer(EmbeddedData::kMagic, 8);
    AppendU32(footer, version);
    AppendU32(footer, static_cast<std::uint32_t>(entries_.size()));
    AppendU64(footer, static_cast<std::uint64_t>(firstEntryOffset));
    // After the loop, offset is one past the last entry, which is where the directory starts.
    AppendU64(footer, static_cast<std::uint64_t>(offset));
    return region + directory + footer;
}

QByteArray EmbeddedDataWriter::FileBytes() const {
    QBuffer buffer;
    // The table is read from image_, not from the source file, because Load may have cut data off
    // its end.
    buffer.setData(image_);
    buffer.open(QIODevice::ReadOnly);
    if (const std::optional<ElfSectionTable> elf = ElfSectionTable::Read(buffer)) {
        std::optional<QByteArray> file =
            elf->WithSection(image_, QByteArray(EmbeddedData::kSectionName),
                             Region(0, EmbeddedData::kSectionVersion));
        // Without a result the table could not take another section, and the data goes behind the
        // image as for a file that is not ELF.
        if (file) return *std::move(file);
    }
    // Offsets count from the file's start here, so the first entry lies at the image's size.
    return image_ + Region(image_.size(), EmbeddedData::kBehindImageVersion);
}

bool EmbeddedDataWriter::Save(const QString& path) {
    error_ = OutputFileProblem(path);
    if (!error_.isEmpty()) return false;
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        error_ = path + ": " + out.errorString();
        return false;
    }
    const QByteArray bytes = FileBytes();
    // The bytes go to a temporary file until commit, so a short write leaves path as it was. The
    // error text is taken before cancelWriting, which sets an error of its own.
    if (out.write(bytes) != bytes.size() || !out.commit()) {
        error_ = path + ": " + out.errorString();
        out.cancelWriting();
        return false;
    }
    if (permissions_ && !QFile::setPermissions(path, permissions_)) {
        error_ = path + ": cannot set permissions";
        return false;
    }
    return true;
}

}  // namespace valdmoor
