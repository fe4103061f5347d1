// Record storage: clearing zeroes every byte written, from a page's middle
// to a partial page at either end, and leaves pages never touched out of
// memory (an idle card stays small).
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "kisim/ki_record_alloc.h"

namespace {

size_t resident_pages(const unsigned char* p, size_t n)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> v((n + page - 1) / page);
    if (mincore(const_cast<unsigned char*>(p), n, v.data()) != 0)
        return size_t(-1);
    size_t count = 0;
    for (unsigned char r : v)
        count += r & 1;
    return count;
}

TEST(RecordStorage, ClearingZeroesWhatWasWrittenAndTouchesNothingElse)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t n = 64 * page;
    auto* block = static_cast<unsigned char*>(alloc_zeroed_records(n));
    // Written: bytes of page 3, the last byte of page 9 and page 10 whole.
    std::memset(block + 3 * page + 100, 0xA5, 200);
    block[10 * page - 1] = 1;
    std::memset(block + 10 * page, 0x5A, page);
    const size_t before = resident_pages(block, n);
    ASSERT_EQ(before, 3u);

    // Cleared from inside page 2 to inside page 40: partial pages at both
    // ends, whole pages in between.
    const size_t from = 2 * page + 7, to = 40 * page + 9;
    block[from - 1] = 7;
    block[to] = 9;
    zero_records(block + from, to - from, true);
    // No page came into memory that the writes above had not brought in
    // (pages 2 and 40 were written after the count).
    EXPECT_EQ(resident_pages(block, n), before + 2);
    for (size_t i = from; i < to; ++i)
        ASSERT_EQ(block[i], 0) << "byte " << i;
    EXPECT_EQ(block[from - 1], 7);
    EXPECT_EQ(block[to], 9);

    free_zeroed_records(block, n);
}

}  // namespace
