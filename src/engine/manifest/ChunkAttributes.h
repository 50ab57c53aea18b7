#pragma once
// The chunk store's attributes of one manifest entry, as the manifest carries them: the digest of
// the file's chunk index (`chunks`), the place of a file that is one chunk (`chunk`) and the
// deltas the service holds towards it (`patches`). They stay text here; the chunk step reads them
// with the store's own codecs, and a file whose texts do not read is fetched the ordinary way.

#include <QByteArray>

namespace valdmoor {

struct ChunkAttributes {
    QByteArray chunks;
    QByteArray chunk;
    QByteArray patches;
};

}  // namespace valdmoor
