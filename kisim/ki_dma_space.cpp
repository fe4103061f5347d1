// The address spaces a DMA engine reads and writes, one unit at a time.
//
// The register windows gather and scatter a value most significant byte
// first, and host memory is moved the same way; card memory (little-endian)
// and the communication registers hold the value as a number. The transfer
// reverses a unit when it crosses between the two kinds.
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>

#include "kisim/ki_atb.h"
#include "kisim/ki_dma_engine.h"
#include "kisim/ki_host_mem.h"
#include "kisim/ki_mem.h"
#include "kisim/ki_node.h"
#include "kisim/ki_util.h"

namespace {

constexpr unsigned BAR2_WINDOW = 2;
constexpr unsigned BAR4_WINDOW = 4;
constexpr int MEM_PLAIN = 1;   // a physical card address, no translation

exe_except_t illegal_space(const char* kind)
{
    output_log("%s: Illegal space access Exception\n", kind);
    return EXC_ILSA;
}

// The spaces that hold byte sequences: between two of them a unit passes
// unreversed, so its bytes keep their order.
bool has_wide_path(unsigned type)
{
    return type == GX_SPACE_BAR2 || type == GX_SPACE_BAR4 || type == GX_SPACE_HOST;
}

unsigned window_of(unsigned type)
{
    return type == GX_SPACE_BAR2 ? BAR2_WINDOW : BAR4_WINDOW;
}

// The stretch at addr of a space that has a wide path; host memory is
// reached under hold.
Node::gs_stretch_t stretch_at(const Node& node, unsigned type, data_t addr, std::size_t max_len, bool write,
                              const host_mem_hold_t* hold)
{
    if (type != GX_SPACE_HOST)
        return write ? node.write_gs_stretch(addr, max_len, window_of(type))
                     : node.read_gs_stretch(addr, max_len, window_of(type));
    Node::gs_stretch_t s;
    s.bytes = reinterpret_cast<unsigned char*>(addr);
    s.len = host_mem_stretch(*hold, addr, max_len);
    return s;
}

// n bytes as ascending unit moves leave them; a destination below an
// overlapping source is safe to copy ascending.
void copy_stretch(const Node::gs_stretch_t& from, const Node::gs_stretch_t& to, std::size_t n)
{
    if (!to.stored)
        return;
    if (!from.bytes)
        std::memset(to.bytes, 0, n);
    else if (!to.mask)
        std::memmove(to.bytes, from.bytes, n);
    else
        for (std::size_t i = 0; i < n; ++i)
            to.bytes[i] = from.bytes[i] & to.mask[i];
}

// One end of a run between card memory and host memory. Card memory holds
// each unit as a little-endian number and host memory as a byte sequence, and
// a unit is reversed on its way in and again on its way out: so the bytes
// move unchanged, as a host-order value.
struct mem_run_t {
    unsigned char* bytes = nullptr;   // null: an unwritten card page
    bool card = false;                // card page bytes: read and written as atomics, as loads expect
    std::size_t len = 0;
};

bool is_memory(unsigned type)
{
    return type == GX_SPACE_CARD_MEM || type == GX_SPACE_HOST;
}

mem_run_t host_run(const host_mem_hold_t& hold, data_t addr, std::size_t max_len)
{
    return {reinterpret_cast<unsigned char*>(addr), false, host_mem_stretch(hold, addr, max_len)};
}

// The card page is looked up only now: the destination's page may have
// just been made.
mem_run_t card_read_run(const Memory& mem, data_t addr, std::size_t max_len)
{
    mem_run_t r{nullptr, true, mem.plain_stretch(addr, max_len)};
    if (const Page* p = mem.page(addr >> PAGE_BITS))
        r.bytes = const_cast<unsigned char*>(p->data) + (addr & (PAGE_SIZE - 1));
    return r;
}

// Ascending units of type W, each a load then a store: card bytes as
// atomics, host bytes plainly.
template <typename W, bool FROM_CARD, bool TO_CARD>
void move_units(const unsigned char* from, unsigned char* to, std::size_t n)
{
    for (std::size_t off = 0; off < n; off += sizeof(W)) {
        W v;
        if constexpr (FROM_CARD)
            v = __atomic_load_n(reinterpret_cast<const W*>(from + off), __ATOMIC_RELAXED);
        else
            std::memcpy(&v, from + off, sizeof v);
        if constexpr (TO_CARD)
            __atomic_store_n(reinterpret_cast<W*>(to + off), v, __ATOMIC_RELAXED);
        else
            std::memcpy(to + off, &v, sizeof v);
    }
}

template <typename W>
void move_run_units(const mem_run_t& from, const mem_run_t& to, std::size_t n)
{
    if (!from.bytes) {
        // An unwritten card page reads as fill bytes.
        W fill;
        std::memset(&fill, MEM_FILL_BYTE, sizeof fill);
        for (std::size_t off = 0; off < n; off += sizeof(W)) {
            if (to.card)
                __atomic_store_n(reinterpret_cast<W*>(to.bytes + off), fill, __ATOMIC_RELAXED);
            else
                std::memcpy(to.bytes + off, &fill, sizeof fill);
        }
    } else if (from.card && to.card) {
        move_units<W, true, true>(from.bytes, to.bytes, n);
    } else if (from.card) {
        move_units<W, true, false>(from.bytes, to.bytes, n);
    } else {
        move_units<W, false, true>(from.bytes, to.bytes, n);
    }
}

// The wide path between card memory and host memory (either way, or card
// memory to card memory): units inside one card page and one host range,
// none of which would raise an exception. Ascending unit moves, each a load
// then a store, so an overlapping run reads back what it wrote just as the
// unit loop does.
data_t move_memory_run(Node& node, unsigned src_type, data_t src, unsigned dst_type, data_t dst, data_t len,
                       unsigned unit)
{
    Memory& mem = *node.mem;
    std::optional<host_mem_hold_t> hold;
    if (src_type == GX_SPACE_HOST || dst_type == GX_SPACE_HOST)
        hold.emplace();
    std::size_t n = std::size_t(len);
    n = src_type == GX_SPACE_HOST ? host_mem_stretch(*hold, src, n) : mem.plain_stretch(src, n);
    n = dst_type == GX_SPACE_HOST ? host_mem_stretch(*hold, dst, n) : mem.plain_stretch(dst, n);
    n = n / unit * unit;
    if (n == 0)
        return 0;

    std::unique_lock<std::mutex> store_hold(mem.get_mutex(), std::defer_lock);
    mem_run_t to;
    if (dst_type == GX_SPACE_HOST) {
        to = host_run(*hold, dst, n);
    } else {
        store_hold.lock();
        to = {mem.page_for_write(dst >> PAGE_BITS)->data + (dst & (PAGE_SIZE - 1)), true, n};
    }
    const mem_run_t from = src_type == GX_SPACE_HOST ? host_run(*hold, src, n) : card_read_run(mem, src, n);
    if (unit == 8)
        move_run_units<data_t>(from, to, n);
    else
        move_run_units<std::uint32_t>(from, to, n);
    return n;
}

}  // namespace

exe_except_t dma_read_unit(Node& node, unsigned type, data_t addr, unsigned size, data_t* value,
                           const char* kind)
{
    *value = 0;
    switch (type) {
    case GX_SPACE_BAR2: return node.read_gs_data(addr, value, size, 1, BAR2_WINDOW);
    case GX_SPACE_BAR4: return node.read_gs_data(addr, value, size, 1, BAR4_WINDOW);
    case GX_SPACE_CR: return node.read_cr_data(addr, value);
    case GX_SPACE_CARD_MEM:
        return node.mem->read(addr, value, size, MEM_PLAIN, nullptr, nullptr, nullptr);
    case GX_SPACE_HOST: {
        // Only registered host ranges are reachable; anything else is
        // refused with EXC_ILSA.
        data_t raw = 0;
        const exe_except_t exc = host_mem_read(addr, size, &raw);
        *value = reverse_endian(raw, int(size));
        return exc;
    }
    default: return illegal_space(kind);
    }
}

exe_except_t dma_write_unit(Node& node, unsigned type, data_t addr, unsigned size, data_t value,
                            const char* kind)
{
    switch (type) {
    case GX_SPACE_BAR2: return node.write_gs_data(addr, value, size, BAR2_WINDOW, 0);
    case GX_SPACE_BAR4: return node.write_gs_data(addr, value, size, BAR4_WINDOW, 0);
    case GX_SPACE_CR: return node.write_cr_data(addr, value);
    case GX_SPACE_CARD_MEM:
        return node.mem->write(addr, value, size, MEM_PLAIN, nullptr, nullptr, nullptr);
    case GX_SPACE_HOST: return host_mem_write(addr, reverse_endian(value, int(size)), size);
    default: return illegal_space(kind);
    }
}

data_t dma_move_stretch(Node& node, unsigned src_type, data_t src, unsigned dst_type, data_t dst, data_t len,
                        unsigned unit)
{
    if ((src_type == GX_SPACE_CARD_MEM || dst_type == GX_SPACE_CARD_MEM) && is_memory(src_type) &&
        is_memory(dst_type))
        return move_memory_run(node, src_type, src, dst_type, dst, len, unit);
    if (!has_wide_path(src_type) || !has_wide_path(dst_type))
        return 0;
    std::optional<host_mem_hold_t> hold;
    if (src_type == GX_SPACE_HOST || dst_type == GX_SPACE_HOST)
        hold.emplace();
    const host_mem_hold_t* host = hold ? &*hold : nullptr;
    const Node::gs_stretch_t from = stretch_at(node, src_type, src, std::size_t(len), false, host);
    if (from.len < unit)
        return 0;
    const Node::gs_stretch_t to = stretch_at(node, dst_type, dst, from.len, true, host);
    std::size_t n = to.len / unit * unit;
    // Unit by unit, a destination just above its source reads back what the
    // earlier units wrote: only the part below the destination moves at once.
    if (from.bytes && to.stored) {
        const auto s = reinterpret_cast<std::uintptr_t>(from.bytes);
        const auto d = reinterpret_cast<std::uintptr_t>(to.bytes);
        if (d > s && d - s < n)
            n = (d - s) / unit * unit;
    }
    if (n == 0)
        return 0;
    std::unique_lock<std::mutex> cr_hold(node.cr_mutex, std::defer_lock);
    if (from.cr || to.cr)
        cr_hold.lock();
    copy_stretch(from, to, n);
    return n;
}
