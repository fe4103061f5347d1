// The communication registers and their function window.
//
// The window (BAR4 0x280000..0x2BFFFF) addresses every register several
// times: bits 17:13 give the page and bits 7:3 the register (CR 32 * page +
// register; bit 12 is ignored), bits 11:8 the operation applied to it, so
// counters and barriers work with a single access.
#include <cstdio>

#include "kisim/ki_node.h"

namespace {

enum cr_function_t : unsigned {
    CR_PLAIN = 0,
    CR_SET_ONCE = 1,      // store with bit 63 set, unless bit 63 is set already
    CR_BARRIER = 2,       // 2 and 3
    CR_INCREMENT = 4,
    CR_DECREMENT = 5,
    CR_INCREMENT_NONZERO = 6,
    CR_DECREMENT_NONZERO = 7,
};
constexpr unsigned CR_FUNCTIONS = 8;

constexpr data_t BIT63 = 1ull << 63;
constexpr data_t COUNT_MASK = 0xFFFFFF;   // bits 23:0

struct cr_slot_t {
    int cr;
    unsigned function;
};

bool decode(unsigned long long addr, cr_slot_t* slot)
{
    if (addr < CR_WINDOW_BEGIN || addr >= CR_WINDOW_END || addr % 8 != 0)
        return false;
    slot->cr = int(((addr >> 13) & 31) * CR_PER_PAGE + ((addr >> 3) & 31));
    slot->function = (addr >> 8) & 15;
    return slot->function < CR_FUNCTIONS;
}

// One barrier step: the count in bits 23:0 goes down by one; the last
// arrival (count 1) flips bit 63 and reloads the count from bits 55:32.
data_t barrier_step(data_t old)
{
    if ((old & COUNT_MASK) == 1)
        return ((old ^ BIT63) & ~COUNT_MASK) | ((old >> 32) & COUNT_MASK);
    return (old & ~COUNT_MASK) | (((old & COUNT_MASK) - 1) & COUNT_MASK);
}

// The register's value after the read-modify operations 2..7.
data_t modified(unsigned function, data_t old)
{
    switch (function) {
    case CR_INCREMENT: return old + 1;
    case CR_DECREMENT: return old - 1;
    case CR_INCREMENT_NONZERO: return old ? old + 1 : old;
    case CR_DECREMENT_NONZERO: return old ? old - 1 : old;
    default: return barrier_step(old);   // 2, 3
    }
}

}  // namespace

exe_except_t Node::read_cr_data(unsigned long long addr, unsigned long long* out)
{
    cr_slot_t slot;
    if (!decode(addr, &slot) || slot.function == CR_SET_ONCE) {
        *out = 0;
        return EXC_ILSA;
    }
    const data_t old = data_t(get_cr(slot.cr));
    if (slot.function != CR_PLAIN)
        set_cr(slot.cr, modified(slot.function, old));
    *out = old;
    return EXC_NOML;
}

exe_except_t Node::write_cr_data(unsigned long long addr, unsigned long long v)
{
    if (addr < CR_WINDOW_BEGIN || addr >= CR_WINDOW_END)
        std::puts("DBG: out of boundary CR");
    cr_slot_t slot;
    if (!decode(addr, &slot))
        return EXC_ILSA;
    const data_t old = data_t(get_cr(slot.cr));
    switch (slot.function) {
    case CR_PLAIN:
        set_cr(slot.cr, v);
        break;
    case CR_SET_ONCE:
        if (!(old & BIT63))
            set_cr(slot.cr, v | BIT63);
        break;
    default:
        set_cr(slot.cr, modified(slot.function, old));
        break;
    }
    return EXC_NOML;
}
