/*
 * Checks the text forms of the chunk store's attributes and the file names built from ids and
 * digests. Values go through a Format function and back through its Parse function; literal
 * strings then pin the written shape itself, because a matching change to both functions would
 * still pass the round trip. Malformed strings must give a result that tests false. The ids and
 * digests come from Counting, whose hex digits can be read by eye.
 */
#include <gtest/gtest.h>

#include "chunkstore/StoreAttributes.h"
#include "chunkstore/StoreNames.h"

namespace valdmoor::chunkstore {
namespace {

// Steps by 17, which is 0x11, wrapping at 256: from 0, sixteen bytes read 00 11 22 up to ff, and
// in a 32-byte digest the seventeenth is 272 - 256 = 0x10.
template <std::size_t N>
std::array<std::uint8_t, N> Counting(std::uint8_t from) {
    std::array<std::uint8_t, N> bytes{};
    for (std::size_t i = 0; i < N; ++i) bytes[i] = static_cast<std::uint8_t>(from + 17 * i);
    return bytes;
}

TEST(StoreAttributes, ReadBackWhatWasWritten) {
    const Sha256Digest index = Counting<32>(3);
    EXPECT_EQ(ParseChunksAttribute(FormatChunksAttribute(index)), index);
    EXPECT_EQ(ParseDictionaryAttribute(FormatDictionaryAttribute(index)), index);

    // The second chunk is the extreme: its two numbers add up to exactly UINT64_MAX, the largest
    // sum that does not overflow.
    const InlineChunk chunks[] = {
        {Counting<16>(9), 0, 1},
        {Counting<16>(200), UINT64_MAX - UINT32_MAX, UINT32_MAX},
    };
    for (const InlineChunk& chunk : chunks)
        EXPECT_EQ(ParseChunkAttribute(FormatChunkAttribute(chunk)), chunk);

    const std::vector<PatchOffer> offers = {
        {Counting<16>(1), 1, Counting<32>(2)},
        {Counting<16>(4), 123456789012ull, Counting<32>(5)},
    };
    EXPECT_EQ(ParsePatchesAttribute(FormatPatchesAttribute(offers)), offers);
    EXPECT_EQ(ParsePatchesAttribute(FormatPatchesAttribute({})), std::vector<PatchOffer>{});
}

TEST(StoreAttributes, AreWrittenInTheAgreedShape) {
    const InlineChunk chunk{Counting<16>(0), 4096, 77};
    EXPECT_EQ(FormatChunkAttribute(chunk), "00112233445566778899aabbccddeeff:4096:77");
    const PatchOffer offer{Counting<16>(0), 5, Counting<32>(0)};
    const PatchOffer offers[] = {offer, offer};
    EXPECT_EQ(FormatPatchesAttribute(offers),
              "00112233445566778899aabbccddeeff:5:" + FormatChunksAttribute(Counting<32>(0)) +
                  " 00112233445566778899aabbccddeeff:5:" + FormatChunksAttribute(Counting<32>(0)));
}

TEST(StoreAttributes, RefuseAnythingButTheirShape) {
    const std::string pack = "00112233445566778899aabbccddeeff";
    const std::string md5 = pack;
    const std::string sha = pack + pack;
    // The g and the leading space each replace a digit, so these strings keep 64 characters and
    // cannot be refused by length alone.
    for (const std::string& bad :
         {std::string(), sha.substr(1), sha + "0", "g" + sha.substr(1), " " + sha.substr(1)}) {
        EXPECT_FALSE(ParseChunksAttribute(bad)) << bad;
        EXPECT_FALSE(ParseDictionaryAttribute(bad)) << bad;
    }
    // Upper-case digits are read, though the Format functions write lower case.
    EXPECT_TRUE(ParseChunksAttribute("00112233445566778899AABBCCDDEEFF" + pack));

    // At the limits, 4294967296 is UINT32_MAX + 1 and 18446744073709551616 is UINT64_MAX + 1; in
    // 18446744073709551615:1 both numbers fit, but their sum overflows.
    for (const std::string& bad :
         {pack, pack + ":1", pack + ":1:", pack + "::1", pack + ":1:0", pack + ":01:5",
          pack + ":-1:5", pack + ":+1:5", pack + ":1:4294967296",
          pack + ":1:5:", pack + ":18446744073709551616:5", pack + ":18446744073709551615:1",
          pack.substr(2) + ":1:5", pack + " :1:5", pack + ":1:5 "})
        EXPECT_FALSE(ParseChunkAttribute(bad)) << bad;

    const std::string offer = md5 + ":10:" + sha;
    // Exactly one space parts two offers, and an offer listed twice is refused.
    for (const std::string& bad :
         {std::string(" "), offer + " ", " " + offer, offer + "  " + offer, offer + " " + offer,
          md5 + ":0:" + sha, md5 + "::" + sha, md5 + ":10", md5 + ":10:" + sha.substr(2),
          md5.substr(2) + ":10:" + sha, offer + ":1"})
        EXPECT_FALSE(ParsePatchesAttribute(bad)) << bad;
}

TEST(StoreNames, NameEachFileByWhatItHolds) {
    EXPECT_EQ(PackName(Counting<16>(0)), "store/packs/00112233445566778899aabbccddeeff.pack");
    EXPECT_EQ(IndexName(Counting<32>(0)),
              "store/index/" + FormatChunksAttribute(Counting<32>(0)) + ".idx");
    EXPECT_EQ(PatchName(Counting<16>(0), Counting<16>(1)),
              "store/patches/00112233445566778899aabbccddeeff-"
              "0112233445566778899aabbccddeef00.zst");
    EXPECT_EQ(DictionaryName(Counting<32>(0)),
              "store/dictionaries/" + FormatChunksAttribute(Counting<32>(0)) + ".dict");
}

}  // namespace
}  // namespace valdmoor::chunkstore
