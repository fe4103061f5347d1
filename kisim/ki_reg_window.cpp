// The BAR2 and BAR4 register windows seen byte by byte, as the device layer,
// the host-memory instructions and the DMA engines reach them. A value is
// gathered and scattered with its most significant byte at the lowest
// address; a write passes each byte through the writable-bit mask of its
// record.

#include <algorithm>
#include <cstddef>
#include <mutex>

#include "kisim/ki_node.h"

namespace {

// Window stretches (window offsets).
constexpr unsigned long long BAR2_UNBACKED_END = 0x4000000;      // 0x2200000..: stop with 0
constexpr unsigned long long BAR2_CR_PAGES = 0x2100000;          // CR pages in the node record
constexpr unsigned long long BAR2_CR_PAGES_LAST = 0x211F0FF;
constexpr unsigned long long BAR4_NODE_REACHABLE_END = 0x280000;
constexpr unsigned long long BAR4_ILLEGAL_END = 0x300000;        // function window: not a register
constexpr unsigned long long BAR4_UNBACKED_END = 0x800000;
// Bytes of system_protect_reg_pre_t that only a stopped core accepts.
constexpr unsigned long long PROTECT_GUARDED_END = 0x10120;
// VM00 inside user_reg_pre_t: never written from outside.
constexpr unsigned long long VM00_BEGIN = 0x1800;
constexpr unsigned long long VM00_END = 0x1820;
// The end of EXS, the first word of user_reg_nonpre_t.
constexpr unsigned long long EXS_END = offsetof(user_reg_nonpre_t, EXS) + sizeof(data_t);

enum class byte_kind {
    ILLEGAL,     // EXC_ILSA, stop
    UNBACKED,    // stop, result 0
    CR_GAP,      // reads 0, writes store
    STORAGE,     // a byte of a record
};

// Which core records refuse outside writes while the core runs.
enum class guard_kind { NONE, WHOLE, PROTECT_PRE };

// Where one window byte is, and how far the bytes after it are alike: up to
// `end` (a window offset) every byte has the same kind, guard and VM00 flag,
// and storage bytes follow each other in one record.
struct window_byte_t {
    byte_kind kind = byte_kind::ILLEGAL;
    unsigned char* byte = nullptr;
    const unsigned char* mask = nullptr;
    const Core* core = nullptr;
    guard_kind guard = guard_kind::NONE;
    bool vm00 = false;
    unsigned long long end = ~0ull;
};

template <typename Record>
window_byte_t storage(Record* record, const Record* mask, unsigned long long offset, unsigned long long end,
                      const Core* core = nullptr, guard_kind guard = guard_kind::NONE)
{
    window_byte_t b;
    b.kind = byte_kind::STORAGE;
    b.byte = reinterpret_cast<unsigned char*>(record) + offset;
    b.mask = reinterpret_cast<const unsigned char*>(mask) + offset;
    b.core = core;
    b.guard = guard;
    b.end = end;
    return b;
}

window_byte_t kind_only(byte_kind k, unsigned long long end)
{
    window_byte_t b;
    b.kind = k;
    b.end = end;
    return b;
}

// The end of the stretch holding a that ends at a multiple of align.
unsigned long long aligned_end(unsigned long long a, unsigned long long align)
{
    return (a | (align - 1)) + 1;
}

// A byte of the card's BAR2 record: the communication-register pages hold
// 256 bytes of registers each, followed by a gap.
window_byte_t locate_bar2_common(const Node& n, unsigned long long a)
{
    unsigned long long end = BAR2_SIZE;
    bool gap = false;
    if (a < BAR2_CR_PAGES) {
        end = BAR2_CR_PAGES;
    } else if (a <= BAR2_CR_PAGES_LAST) {
        gap = (a & 0xFFF) >= 0x100;
        end = gap ? std::min(aligned_end(a, 0x1000), BAR2_CR_PAGES_LAST + 1) : (a & ~0xFFFull) + 0x100;
    }
    window_byte_t b = storage(n.system_common_pre, n.mask_system_common_pre, a - BAR2_COMMON_OFFSET, end);
    if (gap)
        b.kind = byte_kind::CR_GAP;
    return b;
}

window_byte_t locate_bar2(const Node& n, unsigned long long a)
{
    if (a >= BAR2_UNBACKED_END)
        return kind_only(byte_kind::ILLEGAL, ~0ull);
    if (a >= BAR2_SIZE)
        return kind_only(byte_kind::UNBACKED, BAR2_UNBACKED_END);
    if (a >= BAR2_COMMON_OFFSET)
        return locate_bar2_common(n, a);
    // A slot without a core is an unbacked stretch.
    const unsigned long long slot = a & ~(BAR2_CORE_STRIDE - 1);
    const Core* c = n.core_at(unsigned((a >> 20) & 31));
    if (!c)
        return kind_only(byte_kind::UNBACKED, slot + BAR2_CORE_STRIDE);
    if (a & BAR2_SYSTEM_PROTECT_OFFSET) {
        const unsigned long long off = (a & 0xFFFFF) - BAR2_SYSTEM_PROTECT_OFFSET;
        const bool guarded = off < PROTECT_GUARDED_END;
        const unsigned long long end =
            guarded ? slot + BAR2_SYSTEM_PROTECT_OFFSET + PROTECT_GUARDED_END : slot + BAR2_CORE_STRIDE;
        return storage(c->system_protect_pre, n.mask_system_protect_pre, off, end, c,
                       guarded ? guard_kind::PROTECT_PRE : guard_kind::NONE);
    }
    const unsigned long long off = a & 0x7FFFF;
    const unsigned long long end = slot + (off < VM00_BEGIN ? VM00_BEGIN
                                           : off < VM00_END ? VM00_END
                                                            : BAR2_SYSTEM_PROTECT_OFFSET);
    window_byte_t b = storage(c->user_pre, n.mask_user_pre, off, end, c, guard_kind::WHOLE);
    b.vm00 = off >= VM00_BEGIN && off < VM00_END;
    return b;
}

window_byte_t locate_bar4(const Node& n, unsigned long long a)
{
    if (a >= BAR4_UNBACKED_END)
        return kind_only(byte_kind::ILLEGAL, ~0ull);
    if (a >= BAR4_ILLEGAL_END)
        return kind_only(byte_kind::UNBACKED, BAR4_UNBACKED_END);
    if (a >= BAR4_NODE_REACHABLE_END)
        return kind_only(byte_kind::ILLEGAL, BAR4_ILLEGAL_END);
    if (a >= BAR4_COMMON_OFFSET)
        return storage(n.system_common_nonpre, n.mask_system_common_nonpre, a - BAR4_COMMON_OFFSET,
                       BAR4_NODE_REACHABLE_END);
    const unsigned long long slot = a & ~(BAR4_CORE_STRIDE - 1);
    const Core* c = n.core_at(unsigned((a >> 16) & 31));
    if (!c)
        return kind_only(byte_kind::UNBACKED, slot + BAR4_CORE_STRIDE);
    if (a & 0xF000)
        return storage(c->system_protect_nonpre, n.mask_system_protect_nonpre,
                       (a & 0xFFFF) - BAR4_SYSTEM_PROTECT_OFFSET, slot + BAR4_CORE_STRIDE);
    const unsigned long long off = a & 0xFFF;
    const unsigned long long end = slot + (off < EXS_END ? EXS_END : BAR4_SYSTEM_PROTECT_OFFSET);
    return storage(c->user_nonpre, n.mask_user_nonpre, off, end, c, guard_kind::WHOLE);
}

window_byte_t locate(const Node& n, unsigned long long a, unsigned space)
{
    switch (space) {
    case 2: return locate_bar2(n, a);
    case 4: return locate_bar4(n, a);
    default: return kind_only(byte_kind::UNBACKED, ~0ull);
    }
}

// Whether an access reaches the communication registers, which the cores and
// the function window change under the card's CR lock.
bool touches_cr(unsigned long long addr, unsigned long long size, unsigned space)
{
    return space == 2 && addr <= BAR2_CR_PAGES_LAST && addr + size > BAR2_CR_PAGES;
}

}  // namespace

exe_except_t Node::read_gs_data(unsigned long long addr, unsigned long long* out, unsigned size,
                                unsigned /*unused*/, unsigned space)
{
    *out = 0;
    if (size < 1 || size > 8)
        return EXC_ILSA;
    std::unique_lock<std::mutex> cr_hold(cr_mutex, std::defer_lock);
    if (touches_cr(addr, size, space))
        cr_hold.lock();
    for (unsigned i = 0; i < size; ++i) {
        const window_byte_t b = locate(*this, addr + i, space);
        switch (b.kind) {
        case byte_kind::ILLEGAL: return EXC_ILSA;
        case byte_kind::UNBACKED: return EXC_NOML;
        case byte_kind::CR_GAP: *out <<= 8; break;
        case byte_kind::STORAGE: *out = (*out << 8) | *b.byte; break;
        }
    }
    return EXC_NOML;
}

exe_except_t Node::write_gs_data(unsigned long long addr, unsigned long long value, unsigned size,
                                 unsigned space, int force)
{
    if (addr % 8 != 0 || size < 1 || size > 8)
        return EXC_ILSA;
    // An aligned write of at most 8 bytes stays inside one register word, so
    // the first byte decides for all of them. A running core keeps outside
    // writers off its registers, its ATB and its EXS: such a write is dropped
    // without an exception. Deciding once also lets a write to EXS that
    // starts the core complete.
    const window_byte_t first = locate(*this, addr, space);
    if (first.kind == byte_kind::ILLEGAL)
        return EXC_ILSA;
    if (first.kind == byte_kind::UNBACKED)
        return EXC_NOML;
    if (first.guard != guard_kind::NONE && !force && !first.core->is_stopped())
        return EXC_NOML;
    std::unique_lock<std::mutex> cr_hold(cr_mutex, std::defer_lock);
    if (touches_cr(addr, size, space))
        cr_hold.lock();
    for (unsigned i = 0; i < size; ++i) {
        const window_byte_t b = i == 0 ? first : locate(*this, addr + i, space);
        if (b.vm00)
            continue;
        const unsigned char byte = (value >> (8 * (size - 1 - i))) & 0xFF;
        *b.byte = byte & *b.mask;
    }
    return EXC_NOML;
}

Node::gs_stretch_t Node::read_gs_stretch(unsigned long long addr, std::size_t max_len, unsigned space) const
{
    gs_stretch_t s;
    const window_byte_t b = locate(*this, addr, space);
    if (b.kind != byte_kind::STORAGE && b.kind != byte_kind::CR_GAP)
        return s;
    s.bytes = b.kind == byte_kind::STORAGE ? b.byte : nullptr;
    s.len = std::size_t(std::min<unsigned long long>(b.end - addr, max_len));
    s.cr = touches_cr(addr, s.len, space);
    return s;
}

Node::gs_stretch_t Node::write_gs_stretch(unsigned long long addr, std::size_t max_len, unsigned space) const
{
    gs_stretch_t s;
    if (addr % 8 != 0)
        return s;
    // The stretches end at word boundaries, so every word of one is decided
    // like its first byte. The EXS word is a stretch of its own: when it
    // starts the core, the next stretch finds the core running.
    const window_byte_t b = locate(*this, addr, space);
    if (b.kind == byte_kind::ILLEGAL || b.kind == byte_kind::UNBACKED)
        return s;
    if (b.guard != guard_kind::NONE && !b.core->is_stopped())
        return s;
    s.bytes = b.byte;
    s.mask = b.mask;
    s.stored = !b.vm00;
    s.len = std::size_t(std::min<unsigned long long>(b.end - addr, max_len));
    s.cr = touches_cr(addr, s.len, space);
    return s;
}
