#include "kisim/ki_host_mem.h"

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace {

struct host_range_t {
    std::uintptr_t begin;
    std::uintptr_t end;   // one past the last byte
};

// A process has a handful of DMA pages registered at a time, so a linear scan
// of a small vector beats any index. Readers hold the lock across the access
// itself, so a range cannot be withdrawn (and freed) under them.
struct host_registry_t {
    std::shared_mutex lock;
    std::vector<host_range_t> ranges;
};

host_registry_t& registry()
{
    static host_registry_t r;
    return r;
}

// Bytes from addr to the end of the range holding it; 0 when none does.
std::size_t room_from(const std::vector<host_range_t>& ranges, std::uintptr_t addr)
{
    for (const host_range_t& r : ranges)
        if (addr >= r.begin && addr < r.end)
            return r.end - addr;
    return 0;
}

bool inside_one_range(const std::vector<host_range_t>& ranges, std::uintptr_t addr, unsigned size)
{
    const std::size_t room = room_from(ranges, addr);
    return room != 0 && size <= room;
}

}  // namespace

int host_mem_register(void* base, std::size_t len)
{
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(base);
    if (!base || len == 0 || begin + len < begin)
        return -1;
    host_registry_t& reg = registry();
    std::unique_lock guard(reg.lock);
    for (const host_range_t& r : reg.ranges)
        if (begin < r.end && r.begin < begin + len)
            return -1;
    reg.ranges.push_back({begin, begin + len});
    return 0;
}

int host_mem_unregister(void* base)
{
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(base);
    host_registry_t& reg = registry();
    std::unique_lock guard(reg.lock);
    for (auto it = reg.ranges.begin(); it != reg.ranges.end(); ++it)
        if (it->begin == begin) {
            reg.ranges.erase(it);
            return 0;
        }
    return -1;
}

exe_except_t host_mem_read(unsigned long long addr, unsigned size, data_t* out)
{
    *out = 0;
    if (size < 1 || size > 8)
        return EXC_ILSA;
    host_registry_t& reg = registry();
    std::shared_lock guard(reg.lock);
    if (!inside_one_range(reg.ranges, addr, size))
        return EXC_ILSA;
    std::memcpy(out, reinterpret_cast<const void*>(addr), size);   // host is little-endian
    return EXC_NOML;
}

exe_except_t host_mem_write(unsigned long long addr, data_t value, unsigned size)
{
    if (size < 1 || size > 8)
        return EXC_ILSA;
    host_registry_t& reg = registry();
    std::shared_lock guard(reg.lock);
    if (!inside_one_range(reg.ranges, addr, size))
        return EXC_ILSA;
    std::memcpy(reinterpret_cast<void*>(addr), &value, size);
    return EXC_NOML;
}

host_mem_hold_t::host_mem_hold_t() : guard_(registry().lock) {}

std::size_t host_mem_stretch(const host_mem_hold_t& /*hold*/, unsigned long long addr, std::size_t max_len)
{
    return std::min(room_from(registry().ranges, addr), max_len);
}
