#pragma once
// The image pack: all artwork the window changes at run time, carried inside the executable as
// the embedded entry "RCDATA/<name>" in the layout of PngPackLayout.h. Load descrambles and
// checks it once and keeps the plain payload; GetImage decodes one picture anew on every call.
// A missing or damaged pack ends the process at once with exit code 1 and no message: a build
// without its artwork cannot show anything. UI thread only; no locking.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/PngPackLayout.h"

namespace valdmoor {

class TPngPack {
  public:
    // Empty: no payload, no entries; GetImage fails for every identifier.
    TPngPack() = default;
    explicit TPngPack(int resourceId) { Load(resourceId); }
    explicit TPngPack(const QString& resourceName) { Load(resourceName); }

    // Replaces payload and entries with those of the running executable's pack. A null name
    // returns at once and changes nothing.
    void Load(int resourceId);
    void Load(const QString& resourceName);
    // The same from the stored bytes of a pack (as found in the executable).
    void LoadFromBytes(const QByteArray& stored);

    // Decodes the image of the first entry (table's last first) whose Id is id into image,
    // replacing its content. Throws Exception("No such image!") for an unknown id, and an
    // Exception with the decoder's message when the bytes there are not a PNG datastream; the
    // pack stays usable either way.
    void GetImage(std::int32_t id, QImage& image) const;

    // Whether an entry has this Id (GetImage finds one).
    bool Contains(std::int32_t id) const;

    // The entries as the loader read them: the table's last entry first.
    const std::vector<TEntry>& Entries() const { return FEntries; }

    static QString ResourceEntryName(const QString& resourceName);

  private:
    std::unique_ptr<QByteArray> FStream = std::make_unique<QByteArray>();
    std::vector<TEntry> FEntries;
};

}  // namespace valdmoor
