#pragma once
// Builds a copy of a finished executable with embedded entries replaced or added, in the layout
// that EmbeddedData reads: in the ".valdmoor" section of an ELF64 file (where strip leaves it),
// behind the image of any other file. The program image and the entries that are not replaced
// are kept byte for byte, in their order; a new name is appended. Entries of either layout are
// taken, so a build with its data behind the image comes out with it in the section. The copy
// is written atomically and keeps the source's permission bits, so writing over the source
// itself is safe. Single-threaded.

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <cstdint>
#include <utility>
#include <vector>

namespace valdmoor {

class EmbeddedDataWriter {
  public:
    // Takes the program image and entries of the file at path. False, with Error(), when the
    // file cannot be read or its embedded data is damaged (such a file is left alone).
    bool Load(const QString& path);
    // Drops every entry taken by Load, or the one called name.
    void Clear() { entries_.clear(); }
    void Remove(const QString& name);
    // Replaces the entry called name, or appends it when there is none.
    void Set(const QString& name, QByteArray bytes);
    // Writes image, entries, directory and footer to path. False, with Error(), on failure; the
    // file at path is then unchanged. An existing path that is not a regular file (a device, a
    // FIFO) is refused (OutputFile.h).
    bool Save(const QString& path);

    const QString& Error() const { return error_; }

  private:
    QByteArray image_;
    std::vector<std::pair<QString, QByteArray>> entries_;
    QFileDevice::Permissions permissions_{};
    QString error_;

    // Entry data, directory and footer, the first entry at firstEntryOffset of the region.
    QByteArray Region(qint64 firstEntryOffset, std::uint32_t version) const;
    QByteArray FileBytes() const;
};

}  // namespace valdmoor
