#include "kisim/ki_record_alloc.h"

#include "kisim/ki_page_residency.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Records and page tables live in anonymous mappings, which the leak checker
// does not scan: it is told to, so that the card-memory pages they point to
// count as reachable.
#if defined(__SANITIZE_ADDRESS__)
#define KI_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KI_LEAK_CHECKED 1
#endif
#endif
#ifdef KI_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

void* alloc_zeroed_records(std::size_t n)
{
    void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                   -1, 0);
    if (p == MAP_FAILED) {
        std::perror("kisim: register records");
        std::abort();
    }
#ifdef KI_LEAK_CHECKED
    __lsan_register_root_region(p, n);
#endif
    return p;
}

void free_zeroed_records(void* p, std::size_t n)
{
    if (p) {
#ifdef KI_LEAK_CHECKED
        __lsan_unregister_root_region(p, n);
#endif
        munmap(p, n);
    }
}

void zero_pages_by_residency(void* first, std::size_t pages, const page_residency* residency)
{
    const std::uintptr_t page = system_page_size();
    const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(first);
    for (std::size_t i = 0; i < pages;) {
        const page_residency where = residency[i];
        std::size_t j = i + 1;
        while (j < pages && residency[j] == where)
            ++j;
        void* const run = reinterpret_cast<void*>(base + i * page);
        const std::size_t len = (j - i) * page;
        // Pages out of memory that may hold registers (swapped out) are given
        // back, which drops what they held: they read as zero again without
        // coming into memory. Unbacked pages read as zero already.
        if (where == page_residency::in_memory ||
            (where == page_residency::elsewhere && madvise(run, len, MADV_DONTNEED) != 0))
            std::memset(run, 0, len);
        i = j;
    }
}

void zero_records(std::initializer_list<record_span> records, bool owned)
{
    if (!owned) {
        for (const record_span& r : records)
            std::memset(r.p, 0, r.n);
        return;
    }
    // The pages in memory are cleared by hand and kept, so that a card
    // cleared again and again (one test after another) does not fault its
    // records in every time. The pages of all the records are looked at
    // together; the partial pages at either end of a record are cleared by
    // hand.
    const std::uintptr_t page = system_page_size();
    std::uintptr_t lo = UINTPTR_MAX, hi = 0;
    for (const record_span& r : records) {
        const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(r.p);
        lo = std::min(lo, begin & ~(page - 1));
        hi = std::max(hi, (begin + r.n + page - 1) & ~(page - 1));
    }
    if (lo >= hi)
        return;
    std::vector<page_residency> residency((hi - lo) / page);
    const bool known =
        query_page_residency(reinterpret_cast<void*>(lo), residency.size(), residency.data());
    for (const record_span& r : records) {
        const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(r.p);
        const std::uintptr_t end = begin + r.n;
        const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
        const std::uintptr_t last = end & ~(page - 1);
        if (!known || first >= last) {
            std::memset(r.p, 0, r.n);
            continue;
        }
        std::memset(r.p, 0, first - begin);
        std::memset(reinterpret_cast<void*>(last), 0, end - last);
        zero_pages_by_residency(reinterpret_cast<void*>(first), (last - first) / page,
                                residency.data() + (first - lo) / page);
    }
}
