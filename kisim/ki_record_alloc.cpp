#include "kisim/ki_record_alloc.h"

#include <sys/mman.h>
#include <unistd.h>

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

namespace {

std::uintptr_t system_page_size()
{
    static const std::uintptr_t size = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    return size;
}

}  // namespace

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

void zero_records(void* p, std::size_t n, bool owned)
{
    if (!owned || n == 0) {
        std::memset(p, 0, n);
        return;
    }
    // Pages never touched read as zero already; the pages in memory are
    // cleared by hand and kept, so that a card cleared again and again (one
    // test after another) does not fault its records in every time. The
    // partial pages at either end are cleared by hand.
    const std::uintptr_t page = system_page_size();
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t end = begin + n;
    const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
    const std::uintptr_t last = end & ~(page - 1);
    const std::size_t pages = first < last ? (last - first) / page : 0;
    std::vector<unsigned char> resident(pages);
    if (pages == 0 || mincore(reinterpret_cast<void*>(first), last - first, resident.data()) != 0) {
        std::memset(p, 0, n);
        return;
    }
    std::memset(p, 0, first - begin);
    std::memset(reinterpret_cast<void*>(last), 0, end - last);
    for (std::size_t i = 0; i < pages;) {
        if (!(resident[i] & 1)) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < pages && (resident[j] & 1))
            ++j;
        std::memset(reinterpret_cast<void*>(first + i * page), 0, (j - i) * page);
        i = j;
    }
}
