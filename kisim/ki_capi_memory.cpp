// The card-memory calls of the C interface: 1, 2, 4 or 8 bytes at a physical
// address, through a core's ATB or through the card's PCIATB.
//
// page_size is shared by every thread that calls in; each call translates
// into a local code and publishes it with one atomic store, so a reader sees
// some caller's whole code, never a torn or half-written one.
#include "kisim/kisim.h"

#include "kisim/ki_core.h"
#include "kisim/ki_mem.h"
#include "kisim/ki_node.h"

// Code of the latest ATB access made through these calls by any core, for kisim_page_size.
// Physical and PCIATB accesses leave it alone, so it may describe an access older than the last
// call.
std::atomic<enum_page_size_t> page_size{PAGE_SIZE_NONE};

namespace {

// Passed in the same mode argument as MEM_ATB and MEM_PCIATB. Without a translation there is no
// table to look up, so the calls using it pass null for the page-size result, the core and the
// card.
constexpr int PHYSICAL = 1;   // no translation

template <unsigned N>
exe_except_t load(Memory* mem, unsigned long long addr, unsigned long long* out)
{
    return mem->read(addr, out, N, PHYSICAL, nullptr, nullptr, nullptr);
}

template <unsigned N>
exe_except_t load_atb(Memory* mem, Core* core, unsigned long long addr, unsigned long long* out)
{
    // With this start value, an access that reports no page size publishes PAGE_SIZE_NONE instead
    // of leaving an earlier call's code in place.
    enum_page_size_t ps = PAGE_SIZE_NONE;
    // The ATB belongs to a core, so the core goes in and the card pointer stays null. MEM_LOCKED
    // is not set: a thread that already holds mem->mutex needs Core::load_held instead.
    const exe_except_t exc = mem->read(addr, out, N, MEM_ATB, &ps, core, nullptr);
    // Published whatever exc says, so a failed access also replaces the code of the last good one.
    page_size.store(ps);
    return exc;
}

template <unsigned N>
exe_except_t load_pciatb(Memory* mem, Node* node, unsigned long long addr, unsigned long long* out)
{
    // The PCIATB belongs to the card, so the node goes in and the core stays null. No page size is
    // asked for, which keeps this path away from page_size.
    return mem->read(addr, out, N, MEM_PCIATB, nullptr, nullptr, node);
}

template <unsigned N>
exe_except_t store(Memory* mem, unsigned long long addr, unsigned long long v)
{
    return mem->write(addr, v, N, PHYSICAL, nullptr, nullptr, nullptr);
}

// Shares page_size with load_atb: after a store and then a load, only the load's code is left.
template <unsigned N>
exe_except_t store_atb(Memory* mem, Core* core, unsigned long long addr, unsigned long long v)
{
    enum_page_size_t ps = PAGE_SIZE_NONE;
    const exe_except_t exc = mem->write(addr, v, N, MEM_ATB, &ps, core, nullptr);
    page_size.store(ps);
    return exc;
}

template <unsigned N>
exe_except_t store_pciatb(Memory* mem, Node* node, unsigned long long addr, unsigned long long v)
{
    return mem->write(addr, v, N, MEM_PCIATB, nullptr, nullptr, node);
}

}  // namespace

extern "C" {

// The access width is carried by the template argument alone; out points to a full unsigned long
// long whatever the width.
exe_except_t kisim_memory_load1b(Memory* mem, unsigned long long addr, unsigned long long* out)
{
    return load<1>(mem, addr, out);
}

exe_except_t kisim_memory_load2b(Memory* mem, unsigned long long addr, unsigned long long* out)
{
    return load<2>(mem, addr, out);
}

exe_except_t kisim_memory_load4b(Memory* mem, unsigned long long addr, unsigned long long* out)
{
    return load<4>(mem, addr, out);
}

exe_except_t kisim_memory_load8b(Memory* mem, unsigned long long addr, unsigned long long* out)
{
    return load<8>(mem, addr, out);
}

// addr is a logical address of this core; the same number can lead to other card memory through
// another core's ATB.
exe_except_t kisim_memory_load1b_atb(Memory* mem, Core* core,
                                     unsigned long long addr, unsigned long long* out)
{
    return load_atb<1>(mem, core, addr, out);
}

exe_except_t kisim_memory_load2b_atb(Memory* mem, Core* core,
                                     unsigned long long addr, unsigned long long* out)
{
    return load_atb<2>(mem, core, addr, out);
}

exe_except_t kisim_memory_load4b_atb(Memory* mem, Core* core,
                                     unsigned long long addr, unsigned long long* out)
{
    return load_atb<4>(mem, core, addr, out);
}

exe_except_t kisim_memory_load8b_atb(Memory* mem, Core* core,
                                     unsigned long long addr, unsigned long long* out)
{
    return load_atb<8>(mem, core, addr, out);
}

// addr is an offset in the host's BAR01 window, translated by the card's own table, so no core
// takes part.
exe_except_t kisim_memory_load1b_pciatb(Memory* mem, Node* node,
                                        unsigned long long addr, unsigned long long* out)
{
    return load_pciatb<1>(mem, node, addr, out);
}

exe_except_t kisim_memory_load2b_pciatb(Memory* mem, Node* node,
                                        unsigned long long addr, unsigned long long* out)
{
    return load_pciatb<2>(mem, node, addr, out);
}

exe_except_t kisim_memory_load4b_pciatb(Memory* mem, Node* node,
                                        unsigned long long addr, unsigned long long* out)
{
    return load_pciatb<4>(mem, node, addr, out);
}

exe_except_t kisim_memory_load8b_pciatb(Memory* mem, Node* node,
                                        unsigned long long addr, unsigned long long* out)
{
    return load_pciatb<8>(mem, node, addr, out);
}

// The parameter type cuts the value to the access width and the inner call widens it with zeros:
// 0x1FF passed in arrives as 0xFF.
exe_except_t kisim_memory_store1b(Memory* mem, unsigned long long addr, unsigned char v)
{
    return store<1>(mem, addr, v);
}

exe_except_t kisim_memory_store2b(Memory* mem, unsigned long long addr, unsigned short v)
{
    return store<2>(mem, addr, v);
}

exe_except_t kisim_memory_store4b(Memory* mem, unsigned long long addr, unsigned int v)
{
    return store<4>(mem, addr, v);
}

exe_except_t kisim_memory_store8b(Memory* mem, unsigned long long addr, unsigned long long v)
{
    return store<8>(mem, addr, v);
}

// Like the ATB loads, this replaces the value that kisim_page_size returns.
exe_except_t kisim_memory_store1b_atb(Memory* mem, Core* core,
                                      unsigned long long addr, unsigned char v)
{
    return store_atb<1>(mem, core, addr, v);
}

exe_except_t kisim_memory_store2b_atb(Memory* mem, Core* core,
                                      unsigned long long addr, unsigned short v)
{
    return store_atb<2>(mem, core, addr, v);
}

exe_except_t kisim_memory_store4b_atb(Memory* mem, Core* core,
                                      unsigned long long addr, unsigned int v)
{
    return store_atb<4>(mem, core, addr, v);
}

exe_except_t kisim_memory_store8b_atb(Memory* mem, Core* core,
                                      unsigned long long addr, unsigned long long v)
{
    return store_atb<8>(mem, core, addr, v);
}

// Leaves page_size as it was, unlike the ATB store of the same width.
exe_except_t kisim_memory_store1b_pciatb(Memory* mem, Node* node,
                                         unsigned long long addr, unsigned char v)
{
    return store_pciatb<1>(mem, node, addr, v);
}

exe_except_t kisim_memory_store2b_pciatb(Memory* mem, Node* node,
                                         unsigned long long addr, unsigned short v)
{
    return store_pciatb<2>(mem, node, addr, v);
}

exe_except_t kisim_memory_store4b_pciatb(Memory* mem, Node* node,
                                         unsigned long long addr, unsigned int v)
{
    return store_pciatb<4>(mem, node, addr, v);
}

exe_except_t kisim_memory_store8b_pciatb(Memory* mem, Node* node,
                                         unsigned long long addr, unsigned long long v)
{
    return store_pciatb<8>(mem, node, addr, v);
}

int kisim_init_tqmaa(Memory* mem, unsigned long long start, unsigned long long size)
{
    return mem->allocate_fixed_mem(start, size);
}

// Describes the caller's own access only when read after its ATB call with no other thread making
// one in between. Before the first ATB access it is PAGE_SIZE_NONE.
int kisim_page_size(void)
{
    return page_size.load();
}

}  // extern "C"
