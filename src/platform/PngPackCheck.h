#pragma once
// The one check an image pack passes before a tool calls it usable: it opens (digest and table,
// PngPackLayout.h) and every entry points at a whole PNG datastream (signature through IEND,
// with an image header), which is what TPngPack::GetImage needs to decode it. valdmoor-pngpack
// list and quillmark --pack share it. The pixels are not decoded (that needs Qt Gui). Pure
// function, no threads.

#include <QByteArray>
#include <QSize>
#include <QString>
#include <optional>
#include <vector>

#include "platform/PngPackLayout.h"

namespace valdmoor {

struct CheckedEntry {
    TEntry entry;
    std::optional<QSize> size;  // nullopt: no whole PNG datastream at the entry's offset
};

struct PngPackCheck {
    std::optional<std::vector<CheckedEntry>> entries;  // the table's last entry first; nullopt
                                                       // when the pack does not open
    QString problem;  // empty for a usable pack; otherwise the first reason it is not
};

PngPackCheck CheckPngPack(const QByteArray& stored);

}  // namespace valdmoor
