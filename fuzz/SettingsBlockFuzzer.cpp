// Any bytes as the stored settings block: decoding never reads past them, and whatever three
// strings come out are brought back unchanged by writing them again, whenever they fit a block.

#include <cstddef>
#include <cstdint>

#include "FuzzCheck.h"
#include "platform/SettingsBlock.h"

namespace {

using namespace valdmoor;

bool Same(const SettingsStrings& a, const SettingsStrings& b) {
    return a.newsUrl == b.newsUrl && a.baseUrl == b.baseUrl && a.runCustom == b.runCustom;
}

qsizetype Units(const SettingsStrings& strings) {
    return strings.newsUrl.size() + strings.baseUrl.size() + strings.runCustom.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray stored(reinterpret_cast<const char*>(data), qsizetype(size));
    const SettingsStrings strings = DecodeSettingsBlock(stored);
    // Each string's units come from the block's own bytes, behind its count.
    fuzz::Require(2 * Units(strings) <= kSettingsBlockSize, "the strings come from the block");

    const std::optional<QByteArray> rewritten = EncodeSettingsBlock(strings);
    fuzz::Require(rewritten.has_value() == (6 + 2 * Units(strings) <= kSettingsBlockSize),
                  "strings are refused exactly when they do not fit");
    if (!rewritten) return 0;
    fuzz::Require(rewritten->size() == kSettingsBlockSize, "a written block has the block's size");
    fuzz::Require(Same(DecodeSettingsBlock(*rewritten), strings), "a written block reads back");
    return 0;
}
