// The window a test has without a PCIATB file: each page of the BAR01
// window shows the card page at the same address, so that a window offset
// is the card address, in either page size.
#include <gtest/gtest.h>

#include <vector>

#include "device/device_bar01.h"

namespace {

constexpr unsigned long long UNTOUCHED = 0x7;

TEST(DefaultWindow, ShowsCardMemoryFromZeroInEitherPageSize)
{
    std::vector<unsigned long long> large(0x1000, UNTOUCHED);
    map_window_from_zero(large.data(), 1);
    EXPECT_EQ(large[0], 0x10u);
    EXPECT_EQ(large[1], 0x4000010u);
    EXPECT_EQ(large[2], UNTOUCHED);

    std::vector<unsigned long long> small(0x1000, UNTOUCHED);
    map_window_from_zero(small.data(), 0);
    for (unsigned long long e = 0; e < 64; ++e)
        EXPECT_EQ(small[e], e * 0x200000 + 0x10) << e;
    EXPECT_EQ(small[64], UNTOUCHED);
}

}  // namespace
