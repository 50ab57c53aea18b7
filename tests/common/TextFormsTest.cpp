// Digests and timestamps as manifests carry them: hexadecimal text, and the bits of a double.
#include <gtest/gtest.h>

#include <cmath>

#include "common/Hex.h"
#include "common/Md5.h"
#include "common/TimestampBits.h"

namespace valdmoor {
namespace {

TEST(TimestampBits, ParsesWhatTheLauncherAcceptsAndNothingElse) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> bits;
    };
    // An empty optional means the text is refused. Either letter case is accepted, but no prefix,
    // blank or empty text.
    const Case cases[] = {
        {"3ff0000000000000", 0x3ff0000000000000u},
        {"3FF0000000000000", 0x3ff0000000000000u},
        {"0", 0},
        {"00000000000000000001", 1},  // leading zeros do not count towards 64 bits
        {"ffffffffffffffff", 0xffffffffffffffffu},
        {"10000000000000000", std::nullopt},  // 65 bits
        {"", std::nullopt},
        {"0x10", std::nullopt},
        {"12 ", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseTimestampHex(c.text), c.bits) << c.text;
    // 1.0 has the biased exponent 1023, which is 0x3ff, and a zero fraction.
    EXPECT_EQ(TimestampHex(DoubleToBits(1.0)), "3ff0000000000000");
    EXPECT_EQ(TimestampHex(1), "0000000000000001");
    // An exponent of all ones with a nonzero fraction is a NaN, which equals nothing, itself
    // included, hence isnan.
    EXPECT_TRUE(std::isnan(BitsToDouble(0x7ff8000000000000u)));
}

TEST(Hex, DigestsReadFromTheStartOfTheTextAndAreWrittenInLowerCase) {
    const Digest expected{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                          0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    Digest digest{};
    // The first 32 digits fill the 16 bytes and the rest is ignored.
    EXPECT_TRUE(HexToBytes("00112233445566778899AABBCCDDEEFF and more", digest));
    EXPECT_EQ(digest, expected);
    EXPECT_EQ(ToHex(digest), "00112233445566778899aabbccddeeff");

    // A refusal must leave the target alone. The blank comes after 19 digits, when nine bytes
    // could already have been written.
    Digest untouched{1};
    EXPECT_FALSE(HexToBytes("00112233445566778899aabbccddeef", untouched));    // one short
    EXPECT_FALSE(HexToBytes("0011223344556677889 aabbccddeeff0", untouched));  // a blank
    EXPECT_EQ(untouched, Digest{1});
}

}  // namespace
}  // namespace valdmoor
