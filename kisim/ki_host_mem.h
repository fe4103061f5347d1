// Host ("GX") memory as the card sees it.
//
// The card reaches host memory through DMAATB entries of type 2, whose
// translated address is an address in this process. Every such access - DMA
// engines, host-memory instructions, the EXS store on stop, multi-card
// accesses, the monitor and the device layer - goes through this layer, which
// lets through only the ranges that their owners registered. An address that
// no registration covers is refused with EXC_ILSA instead of being touched.
#pragma once

#include <cstddef>
#include <mutex>
#include <shared_mutex>

#include "kisim/ki_exception.h"
#include "kisim/ki_types.h"

// Makes [base, base + len) reachable. Fails (returns -1) for a null base, an
// empty or wrapping range, or one that overlaps a registered range; 0 on
// success.
int host_mem_register(void* base, std::size_t len);

// Withdraws the range registered at base; returns 0, or -1 when none was.
// An access in progress on the range completes before this returns.
int host_mem_unregister(void* base);

// Reads size (1..8) bytes at addr as a host-order value into *out. When
// [addr, addr + size) is not wholly inside one registered range, or size is
// out of range, *out is 0 and the result is EXC_ILSA.
exe_except_t host_mem_read(unsigned long long addr, unsigned size, data_t* out);

// Stores the low size (1..8) bytes of value at addr in host order; refused
// with EXC_ILSA, touching nothing, under the same conditions as the read.
exe_except_t host_mem_write(unsigned long long addr, data_t value, unsigned size);

// Wide access for the DMA engines, which move long runs of bytes: a hold
// keeps every registered range in place while it lives (a withdrawal waits
// for it), and host_mem_stretch tells how far a run may go inside one range.
class host_mem_hold_t {
public:
    host_mem_hold_t();

private:
    std::shared_lock<std::shared_mutex> guard_;
};

// The number of bytes from addr on, at most max_len, that lie inside the
// registered range holding addr; 0 when no range holds it. Those bytes may
// be accessed directly while hold lives.
std::size_t host_mem_stretch(const host_mem_hold_t& hold, unsigned long long addr, std::size_t max_len);
