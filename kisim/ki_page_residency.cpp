/*
 * Finds out for each page of a range whether it is in memory, swapped out or unbacked. The page
 * map is asked first, and mincore only when that fails. Threads share one cached page-map
 * descriptor through an atomic, which a fork handler resets in the child.
 */
#include "kisim/ki_page_residency.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace {

// Page-map entry bits: the page is in memory, or in swap.
constexpr std::uint64_t PAGEMAP_PRESENT = 1ull << 63;
constexpr std::uint64_t PAGEMAP_SWAPPED = 1ull << 62;

constexpr int NOT_OPENED = -2;
// Kept like a descriptor, so a failed open is not tried again in this process.
constexpr int UNAVAILABLE = -1;

// The descriptor of /proc/self/pagemap, opened at first use. It stands for
// the process that opened it, so a child of fork forgets its inherited one
// and opens its own.
std::atomic<int> pagemap_fd{NOT_OPENED};

void forget_pagemap_in_child()
{
    const int fd = pagemap_fd.exchange(NOT_OPENED);
    if (fd >= 0)
        close(fd);
}

int pagemap()
{
    // Registered before the file is opened, so no descriptor is cached without the handler; if
    // registration fails, none is kept at all.
    static const bool fork_handled = pthread_atfork(nullptr, nullptr, forget_pagemap_in_child) == 0;
    int fd = pagemap_fd.load(std::memory_order_acquire);
    if (fd != NOT_OPENED)
        return fd;
    int opened = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (opened < 0 || !fork_handled) {
        if (opened >= 0)
            close(opened);
        opened = UNAVAILABLE;
    }
    // On failure the exchange stores the winning thread's value in fd, which is returned below.
    if (pagemap_fd.compare_exchange_strong(fd, opened, std::memory_order_acq_rel))
        return opened;
    if (opened >= 0)
        close(opened);   // another thread opened it first
    return fd;
}

bool from_pagemap(const void* first, std::size_t pages, page_residency* out)
{
    const int fd = pagemap();
    if (fd < 0)
        return false;
    const std::uintptr_t page = system_page_size();
    std::vector<std::uint64_t> entries(pages);
    const std::size_t bytes = pages * sizeof entries[0];
    // One 8-byte entry per virtual page: with 4096-byte pages, address 0x10000 is page 16, at
    // offset 128.
    const off_t at = off_t(reinterpret_cast<std::uintptr_t>(first) / page * sizeof entries[0]);
    if (pread(fd, entries.data(), bytes, at) != ssize_t(bytes))
        return false;
    for (std::size_t i = 0; i < pages; ++i)
        out[i] = (entries[i] & PAGEMAP_PRESENT)   ? page_residency::in_memory
                 : (entries[i] & PAGEMAP_SWAPPED) ? page_residency::elsewhere
                                                  : page_residency::unbacked;
    return true;
}

bool from_mincore(const void* first, std::size_t pages, page_residency* out)
{
    const std::size_t page = system_page_size();
    std::vector<unsigned char> resident(pages);
    if (mincore(const_cast<void*>(first), pages * page, resident.data()) != 0)
        return false;
    // mincore cannot tell swapped from never written, so both become elsewhere, which
    // zero_pages_by_residency gives back instead of skipping.
    for (std::size_t i = 0; i < pages; ++i)
        out[i] = (resident[i] & 1) ? page_residency::in_memory : page_residency::elsewhere;
    return true;
}

}  // namespace

std::size_t system_page_size()
{
    static const std::size_t size = std::size_t(sysconf(_SC_PAGESIZE));
    return size;
}

bool query_page_residency(const void* first, std::size_t pages, page_residency* out)
{
    return from_pagemap(first, pages, out) || from_mincore(first, pages, out);
}
