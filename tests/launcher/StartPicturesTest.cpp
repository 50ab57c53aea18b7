// The pictures decoded ahead for the start: each as the pack itself gives it, whoever decodes
// it, with the pack's own exception for an id that is not there. The test binary carries the
// launcher's pack.

#include <gtest/gtest.h>

#include "core/Exception.h"
#include "launcher/StartPictures.h"
#include "skin/SkinIds.h"

namespace valdmoor {
namespace {

QImage Direct(const TPngPack& pack, std::int32_t id) {
    QImage image;
    pack.GetImage(id, image);
    return image;
}

TEST(StartPictures, EachPictureIsThePacksOwnWhoeverDecodesItAndAMissingOneRaisesThere) {
    const TPngPack pack(1);
    constexpr std::int32_t kMissing = 424242;
    TStartPictures pictures(1, {skin::kBackground, skin::kStartUp, kMissing, skin::kCloseBtn});
    // Asked for, in the order the threads take them or not; one never asked for ahead.
    for (const std::int32_t id :
         {skin::kCloseBtn, skin::kBackground, skin::kStartUp, skin::kShopBtn}) {
        EXPECT_EQ(pictures.Get(pack, id), Direct(pack, id)) << id;
    }
    EXPECT_THROW(pictures.Get(pack, kMissing), Exception);
    EXPECT_EQ(Direct(pictures.Pack(), skin::kStart2Up), Direct(pack, skin::kStart2Up));
    pictures.Release();
    EXPECT_EQ(pictures.Get(pack, skin::kStartUp), Direct(pack, skin::kStartUp));
    EXPECT_THROW(pictures.Get(pack, kMissing), Exception);
}

}  // namespace
}  // namespace valdmoor
