// The communication registers and their function window.
//
// The window (BAR4 0x280000..0x2BFFFF) addresses every register several
// times: bits 17:13 give the page and bits 7:3 the register (CR 32 * page +
// register; bit 12 is ignored), bits 11:8 the operation applied to it, so
// counters and barriers work with a single access.
#include <cstdio>
#include <optional>

#include "kisim/ki_cr_ops.h"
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

// The operation of the read-modify functions 2..7.
cr_op_t operation(unsigned function)
{
    switch (function) {
    case CR_INCREMENT: return cr_op_t::increment;
    case CR_DECREMENT: return cr_op_t::decrement;
    case CR_INCREMENT_NONZERO: return cr_op_t::increment_nonzero;
    case CR_DECREMENT_NONZERO: return cr_op_t::decrement_nonzero;
    default: return cr_op_t::barrier_step;   // 2, 3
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
    if (slot.function == CR_PLAIN) {
        *out = data_t(get_cr(slot.cr));
        return EXC_NOML;
    }
    // Read and store as one step against the cores and the DMA engines.
    update_cr(slot.cr, [&](data_t old) -> std::optional<data_t> {
        *out = old;
        return cr_modified(operation(slot.function), old);
    });
    return EXC_NOML;
}

exe_except_t Node::write_cr_data(unsigned long long addr, unsigned long long v)
{
    if (addr < CR_WINDOW_BEGIN || addr >= CR_WINDOW_END)
        std::puts("DBG: out of boundary CR");
    cr_slot_t slot;
    if (!decode(addr, &slot))
        return EXC_ILSA;
    if (slot.function == CR_PLAIN) {
        set_cr(slot.cr, v);
        return EXC_NOML;
    }
    update_cr(slot.cr, [&](data_t old) -> std::optional<data_t> {
        if (slot.function != CR_SET_ONCE)
            return cr_modified(operation(slot.function), old);
        if (old & CR_BIT63)
            return std::nullopt;
        return v | CR_BIT63;
    });
    return EXC_NOML;
}
