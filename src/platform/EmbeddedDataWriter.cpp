#include "EmbeddedDataWriter.h"

#include <QFile>
#include <QSaveFile>
#include <QtEndian>

#include "EmbeddedData.h"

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
    image_ = file.read(data.ImageSize());
    if (image_.size() != data.ImageSize()) {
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
        if (entry.first == name) {
            entry.second = std::move(bytes);
            return;
        }
    }
    entries_.emplace_back(name, std::move(bytes));
}

QByteArray EmbeddedDataWriter::Trailer(qint64 firstEntryOffset) const {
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
    AppendU32(footer, EmbeddedData::kVersion);
    AppendU32(footer, static_cast<std::uint32_t>(entries_.size()));
    AppendU64(footer, static_cast<std::uint64_t>(firstEntryOffset));
    AppendU64(footer, static_cast<std::uint64_t>(offset));
    return directory + footer;
}

bool EmbeddedDataWriter::Save(const QString& path) {
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        error_ = path + ": " + out.errorString();
        return false;
    }
    bool written = out.write(image_) == image_.size();
    for (const auto& entry : entries_)
        written = written && out.write(entry.second) == entry.second.size();
    const QByteArray trailer = Trailer(image_.size());
    written = written && out.write(trailer) == trailer.size();
    if (!written || !out.commit()) {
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
