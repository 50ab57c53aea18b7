/*
 * Checks how MirrorSet shares requests among a base address and its mirrors. Next picks an address
 * for a request of a given size, Delivered reports how long the bytes took, which steers later
 * picks, and SetAside takes an address out of the choice. Addresses go by index: the base is 0 and
 * the mirrors follow in list order.
 */
#include <gtest/gtest.h>

#include <map>

#include "engine/fetch/MirrorSet.h"

namespace valdmoor {
namespace {

const QString kBase = QStringLiteral("http://origin.test/");
const QStringList kMirrors{QStringLiteral("http://edge1.test/"),
                           QStringLiteral("http://edge2.test/")};

TEST(MirrorSet, AsksEveryAddressOnceInOrderBeforeJudgingThemBySpeed) {
    MirrorSet set(kBase, kMirrors);
    ASSERT_EQ(set.Count(), 3u);
    EXPECT_EQ(set.Address(0), kBase);
    for (std::size_t expected = 0; expected < 3; ++expected) {
        const std::optional<std::size_t> at = set.Next(1000);
        ASSERT_TRUE(at);
        EXPECT_EQ(*at, expected);
    }
}

// Requests of equal size, each address delivering at its own rate: the shares follow the
// rates, and the slowest still gets its part.
TEST(MirrorSet, SpreadsRequestsInProportionToWhatEachDelivers) {
    MirrorSet set(kBase, kMirrors);
    const double rates[] = {4e6, 2e6, 1e6};  // bytes a second
    const std::int64_t bytes = 1000000;
    std::map<std::size_t, int> served;
    for (int request = 0; request < 70; ++request) {
        const std::optional<std::size_t> at = set.Next(bytes);
        ASSERT_TRUE(at);
        ++served[*at];
        set.Delivered(*at, bytes, double(bytes) / rates[*at]);
    }
    // The rates stand 4 to 2 to 1, seven parts in all, so 70 requests make ten a part: 40, 20 and
    // 10. The tolerance of 2 leaves room for the opening round, in which each address is asked
    // once whatever its speed.
    EXPECT_NEAR(served[0], 40, 2);
    EXPECT_NEAR(served[1], 20, 2);
    EXPECT_NEAR(served[2], 10, 2);
}

TEST(MirrorSet, AnAddressSetAsideGetsNoMoreRequestsAndIsNamedWithItsFirstReason) {
    MirrorSet set(kBase, kMirrors);
    set.SetAside(1, QStringLiteral("connection refused"));
    set.SetAside(1, QStringLiteral("answered 503"));
    EXPECT_FALSE(set.Serving(1));
    EXPECT_EQ(set.WhySetAside(1), QStringLiteral("connection refused"));
    EXPECT_EQ(set.WhySetAside(0), QString());
    for (int request = 0; request < 10; ++request) {
        const std::optional<std::size_t> at = set.Next(100);
        ASSERT_TRUE(at);
        EXPECT_NE(*at, 1u);
        set.Delivered(*at, 100, 0.01);
    }
    // Address 1 is out already, so 2 is the only one left to move to; once it goes too, 0 still
    // serves but has no alternative.
    EXPECT_TRUE(set.CanMoveFrom(0));
    set.SetAside(2, QStringLiteral("sent nothing for 60 s"));
    EXPECT_FALSE(set.CanMoveFrom(0));
    EXPECT_TRUE(set.AnyServing());
    set.SetAside(0, QStringLiteral("answered 500"));
    EXPECT_FALSE(set.AnyServing());
    EXPECT_FALSE(set.Next(100));
    // The lines come in address order, though the addresses were set aside in the order 1, 2, 0.
    EXPECT_EQ(set.Failures(),
              "http://origin.test/: answered 500\nhttp://edge1.test/: connection refused\n"
              "http://edge2.test/: sent nothing for 60 s");
}

TEST(MirrorSet, WithoutMirrorsEveryRequestGoesToTheBaseAddress) {
    MirrorSet set(kBase, {});
    for (int request = 0; request < 3; ++request) EXPECT_EQ(set.Next(10), 0u);
    EXPECT_FALSE(set.CanMoveFrom(0));
}

}  // namespace
}  // namespace valdmoor
