// Record storage: clearing zeroes every byte written, from a page's middle
// to a partial page at either end, also in pages out of memory that held
// registers, and leaves pages never touched out of memory (an idle card
// stays small).
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <iterator>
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
    zero_records({{block + from, to - from}}, true);
    // No page came into memory that the writes above had not brought in
    // (pages 2 and 40 were written after the count).
    EXPECT_EQ(resident_pages(block, n), before + 2);
    for (size_t i = from; i < to; ++i)
        ASSERT_EQ(block[i], 0) << "byte " << i;
    EXPECT_EQ(block[from - 1], 7);
    EXPECT_EQ(block[to], 9);

    free_zeroed_records(block, n);
}

// Each residency a page may have: every written page reads zero after the
// rule, and those reported out of memory are out of it afterwards.
TEST(RecordStorage, ClearingByResidencyZeroesPagesOutOfMemoryToo)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    using R = page_residency;
    const R residency[] = {R::in_memory, R::elsewhere, R::elsewhere, R::in_memory, R::unbacked};
    const size_t pages = std::size(residency);
    auto* block = static_cast<unsigned char*>(alloc_zeroed_records(pages * page));
    // Every page but the unbacked one holds registers.
    std::memset(block, 0x3C, (pages - 1) * page);
    zero_pages_by_residency(block, pages, residency);
    EXPECT_EQ(resident_pages(block + page, 2 * page), 0u);
    EXPECT_EQ(resident_pages(block + 4 * page, page), 0u);
    for (size_t i = 0; i < pages * page; ++i)
        ASSERT_EQ(block[i], 0) << "byte " << i;
    free_zeroed_records(block, pages * page);
}

// A page written and then paged out (where the kernel has swap to put it)
// is cleared like any other.
TEST(RecordStorage, ClearingZeroesAPageSwappedOut)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t n = 4 * page;
    auto* block = static_cast<unsigned char*>(alloc_zeroed_records(n));
    std::memset(block + page, 0x77, page);
#ifdef MADV_PAGEOUT
    const bool paged_out =
        madvise(block + page, page, MADV_PAGEOUT) == 0 && resident_pages(block + page, page) == 0;
#else
    const bool paged_out = false;
#endif
    if (!paged_out) {
        free_zeroed_records(block, n);
        GTEST_SKIP() << "the kernel keeps the page in memory (no swap)";
    }
    zero_records({{block, n}}, true);
    for (size_t i = 0; i < n; ++i)
        ASSERT_EQ(block[i], 0) << "byte " << i;
    free_zeroed_records(block, n);
}

// A child of fork clears by its own pages: a page it wrote where its parent
// never did is in the child's memory only.
TEST(RecordStorage, ClearingInAChildOfForkSeesTheChildsPages)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t n = 4 * page;
    auto* block = static_cast<unsigned char*>(alloc_zeroed_records(n));
    zero_records({{block, n}}, true);   // the parent has looked at its pages
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::memset(block + 2 * page, 0x11, page);
        zero_records({{block, n}}, true);
        for (size_t i = 0; i < n; ++i)
            if (block[i] != 0)
                _exit(1);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    free_zeroed_records(block, n);
}

}  // namespace
