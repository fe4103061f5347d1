// The BAR2 and BAR4 register windows seen byte by byte, as the device layer,
// the host-memory instructions and the DMA engines reach them. A value is
// gathered and scattered with its most significant byte at the lowest
// address; a write passes each byte through the writable-bit mask of its
// record.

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

enum class byte_kind {
    ILLEGAL,     // EXC_ILSA, stop
    UNBACKED,    // stop, result 0
    CR_GAP,      // reads 0, writes store
    STORAGE,     // a byte of a record
};

// Which core records refuse outside writes while the core runs.
enum class guard_kind { NONE, WHOLE, PROTECT_PRE };

struct window_byte_t {
    byte_kind kind = byte_kind::ILLEGAL;
    unsigned char* byte = nullptr;
    const unsigned char* mask = nullptr;
    const Core* core = nullptr;
    guard_kind guard = guard_kind::NONE;
    bool vm00 = false;
};

template <typename Record>
window_byte_t storage(Record* record, const Record* mask, unsigned long long offset,
                      const Core* core = nullptr, guard_kind guard = guard_kind::NONE)
{
    window_byte_t b;
    b.kind = byte_kind::STORAGE;
    b.byte = reinterpret_cast<unsigned char*>(record) + offset;
    b.mask = reinterpret_cast<const unsigned char*>(mask) + offset;
    b.core = core;
    b.guard = guard;
    return b;
}

window_byte_t kind_only(byte_kind k)
{
    window_byte_t b;
    b.kind = k;
    return b;
}

window_byte_t locate_bar2(const Node& n, unsigned long long a)
{
    if (a >= BAR2_UNBACKED_END)
        return kind_only(byte_kind::ILLEGAL);
    if (a >= BAR2_SIZE)
        return kind_only(byte_kind::UNBACKED);
    if (a >= BAR2_COMMON_OFFSET) {
        window_byte_t b = storage(n.system_common_pre, n.mask_system_common_pre, a - BAR2_COMMON_OFFSET);
        if (a >= BAR2_CR_PAGES && a <= BAR2_CR_PAGES_LAST && (a & 0xFFF) >= 0x100)
            b.kind = byte_kind::CR_GAP;
        return b;
    }
    // A slot without a core is an unbacked stretch.
    const Core* c = n.core_at(unsigned((a >> 20) & 31));
    if (!c)
        return kind_only(byte_kind::UNBACKED);
    if (a & BAR2_SYSTEM_PROTECT_OFFSET) {
        const unsigned long long off = (a & 0xFFFFF) - BAR2_SYSTEM_PROTECT_OFFSET;
        return storage(c->system_protect_pre, n.mask_system_protect_pre, off, c,
                       off < PROTECT_GUARDED_END ? guard_kind::PROTECT_PRE : guard_kind::NONE);
    }
    const unsigned long long off = a & 0x7FFFF;
    window_byte_t b = storage(c->user_pre, n.mask_user_pre, off, c, guard_kind::WHOLE);
    b.vm00 = off >= VM00_BEGIN && off < VM00_END;
    return b;
}

window_byte_t locate_bar4(const Node& n, unsigned long long a)
{
    if (a >= BAR4_UNBACKED_END)
        return kind_only(byte_kind::ILLEGAL);
    if (a >= BAR4_ILLEGAL_END)
        return kind_only(byte_kind::UNBACKED);
    if (a >= BAR4_NODE_REACHABLE_END)
        return kind_only(byte_kind::ILLEGAL);
    if (a >= BAR4_COMMON_OFFSET)
        return storage(n.system_common_nonpre, n.mask_system_common_nonpre, a - BAR4_COMMON_OFFSET);
    const Core* c = n.core_at(unsigned((a >> 16) & 31));
    if (!c)
        return kind_only(byte_kind::UNBACKED);
    if (a & 0xF000)
        return storage(c->system_protect_nonpre, n.mask_system_protect_nonpre,
                       (a & 0xFFFF) - BAR4_SYSTEM_PROTECT_OFFSET);
    return storage(c->user_nonpre, n.mask_user_nonpre, a & 0xFFF, c, guard_kind::WHOLE);
}

window_byte_t locate(const Node& n, unsigned long long a, unsigned space)
{
    switch (space) {
    case 2: return locate_bar2(n, a);
    case 4: return locate_bar4(n, a);
    default: return kind_only(byte_kind::UNBACKED);
    }
}

// Whether an access reaches the communication registers, which the cores and
// the function window change under the card's CR lock.
bool touches_cr(unsigned long long addr, unsigned size, unsigned space)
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
