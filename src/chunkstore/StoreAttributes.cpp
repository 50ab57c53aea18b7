/*
 * Writes and reads the text of the store's attributes. The parsers cut fields off the front of a
 * view with TakeUntil and pass each to ParseHex or ParseDecimal, which accept a field only as a
 * whole; one bad field makes the entire result nullopt. The formatters do not check their values,
 * so what they are given must already meet the parsers' rules.
 */
#include "chunkstore/StoreAttributes.h"

#include <algorithm>

#include "common/Hex.h"

namespace valdmoor::chunkstore {

namespace {

// Splits off what comes before the first separator; nullopt when there is none.
std::optional<std::string_view> TakeUntil(std::string_view& text, char separator) {
    const std::size_t at = text.find(separator);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view field = text.substr(0, at);
    // Drops the separator as well, so text starts at the next field. When there is no separator,
    // text stays as it was and the caller can still read it as the last field.
    text.remove_prefix(at + 1);
    return field;
}

// Exactly 2 * size hex digits.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> ParseHex(std::string_view text) {
    std::array<std::uint8_t, N> bytes{};
    if (text.size() != 2 * N || !HexToBytes(text, bytes)) return std::nullopt;
    return bytes;
}

// Plain decimal digits, no sign, no leading zero but for "0" itself, at most limit.
std::optional<std::uint64_t> ParseDecimal(std::string_view text, std::uint64_t limit) {
    // 20 digits are enough for the largest 64-bit value.
    if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so value cannot overflow. With the limit 4294967295 and value
        // 429496729, a digit 5 passes, while 6 lowers the bound to 429496728 and is refused. limit
        // must be at least 9, or limit - digit would wrap.
        if (value > (limit - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<PatchOffer> ParsePatchOffer(std::string_view text) {
    const auto md5 = TakeUntil(text, ':');
    const auto size = md5 ? TakeUntil(text, ':') : std::nullopt;
    if (!size) return std::nullopt;
    const auto oldMd5 = ParseHex<16>(*md5);
    const auto patchSize = ParseDecimal(*size, UINT64_MAX);
    // The last field is all that remains, so an extra ':' ends up in it and fails the length
    // check.
    const auto sha256 = ParseHex<32>(text);
    if (!oldMd5 || !patchSize || *patchSize == 0 || !sha256) return std::nullopt;
    return PatchOffer{.oldMd5 = *oldMd5, .size = *patchSize, .sha256 = *sha256};
}

}  // namespace

std::string FormatChunksAttribute(const Sha256Digest& index) {
    return ToHex(index);
}

std::optional<Sha256Digest> ParseChunksAttribute(std::string_view text) {
    return ParseHex<32>(text);
}

std::string FormatDictionaryAttribute(const Sha256Digest& dictionary) {
    return ToHex(dictionary);
}

std::optional<Sha256Digest> ParseDictionaryAttribute(std::string_view text) {
    return ParseHex<32>(text);
}

std::string FormatChunkAttribute(const InlineChunk& chunk) {
    return ToHex(chunk.pack) + ":" + std::to_string(chunk.offset) + ":" +
           std::to_string(chunk.storedLength);
}

std::optional<InlineChunk> ParseChunkAttribute(std::string_view text) {
    const auto pack = TakeUntil(text, ':');
    const auto offset = pack ? TakeUntil(text, ':') : std::nullopt;
    if (!offset) return std::nullopt;
    const auto packId = ParseHex<16>(*pack);
    const auto at = ParseDecimal(*offset, UINT64_MAX);
    const auto length = ParseDecimal(text, UINT32_MAX);
    // The last test keeps offset + storedLength within 64 bits, so the frame's end can be computed
    // without wrapping: the largest offset is refused even with length 1.
    if (!packId || !at || !length || *length == 0 || *at > UINT64_MAX - *length)
        return std::nullopt;
    return InlineChunk{
        .pack = *packId, .offset = *at, .storedLength = static_cast<std::uint32_t>(*length)};
}

// An offer of size 0 or a repeated oldMd5 is written as given, but ParsePatchesAttribute would
// refuse the whole text.
std::string FormatPatchesAttribute(std::span<const PatchOffer> offers) {
    std::string text;
    for (const PatchOffer& offer : offers) {
        if (!text.empty()) text += ' ';
        text += ToHex(offer.oldMd5) + ":" + std::to_string(offer.size) + ":" + ToHex(offer.sha256);
    }
    return text;
}

std::optional<std::vector<PatchOffer>> ParsePatchesAttribute(std::string_view text) {
    std::vector<PatchOffer> offers;
    if (text.empty()) return offers;
    while (true) {
        // The last offer has no space after it, so it is read from text itself. A trailing or
        // doubled space leaves an empty offer, which is refused.
        const auto item = TakeUntil(text, ' ');
        const auto offer = ParsePatchOffer(item ? *item : text);
        if (!offer) return std::nullopt;
        const bool repeated = std::any_of(offers.begin(), offers.end(), [&](const PatchOffer& o) {
            return o.oldMd5 == offer->oldMd5;
        });
        if (repeated) return std::nullopt;
        offers.push_back(*offer);
        if (!item) return offers;
    }
}

}  // namespace valdmoor::chunkstore
