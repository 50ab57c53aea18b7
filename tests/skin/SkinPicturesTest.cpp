// Placeholder filled in below.
#include <gtest/gtest.h>
TEST(SkinPictures, Placeholder) {}
