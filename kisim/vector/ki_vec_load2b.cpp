// The 2-byte vector load of PFCHV (cs2 set).
//
// Item i comes from base + i * stride through the core's ATB. Once an item
// faults (or the base or stride is odd) every later item loads 0; items from
// pages of differing sizes are refused as well. With pk the items are packed
// two per element, item 2j in the upper half of element j, 2j + 1 in the
// lower half. d2 places an item at the top of its half with zeros below;
// otherwise it is extended from bit 15 over its half (zero-extended with cx).
#include "kisim/vector/ki_vec_load2b.h"

#include "kisim/ki_core.h"
#include "kisim/ki_inst.h"
#include "kisim/ki_inst_operand.h"

namespace {

constexpr data_t MAX_VL = 256;
constexpr data_t MAX_PACKED = 512;
constexpr exe_except_t IGNORED_FOR_PAGES = EXC_ILSP | EXC_ILSA_OVERCAP;

// A 16-bit item extended over a 32-bit half.
data_t half_of(data_t h, bool top, bool zero_ext)
{
    if (top)
        return h << 16;
    return zero_ext ? h : data_t(sign_ext(h, 16) & 0xFFFFFFFF);
}

// An item alone in an element.
data_t element_of(data_t h, bool top, bool zero_ext)
{
    if (top)
        return h << 48;
    return zero_ext ? h : sign_ext(h, 16);
}

}  // namespace

exe_except_t vector_load_2byte(Instruction& inst, Core* core)
{
    user_reg_pre_t& regs = *core->user_pre;
    const data_t base = rvm_read_zsr(&regs, inst.cz, inst.sz);
    const data_t stride = rvm_read_ysr(&regs, inst.cy, inst.sy);
    inst.zval = inst.vaddr = base;
    inst.yval = inst.stride = stride;

    exe_except_t exc = EXC_NOML;
    if ((base & 1) || (stride & 1))
        exc = EXC_ILSA_BOUNDARY;
    const bool packed = inst.pk;
    const data_t count = packed ? regs.PVL32 : regs.VL;
    if (count > (packed ? MAX_PACKED : MAX_VL))
        return EXC_ILDT | EXC_VIST;

    const bool top = inst.d2;
    const bool zero_ext = inst.cx;
    const int vx = int(inst.vx);
    enum_page_size_t first_ps = PAGE_SIZE_NONE;
    bool have_first = false;
    bool crossing = false;
    for (data_t i = 0; i < count; ++i) {
        data_t h = 0;
        enum_page_size_t ps = PAGE_SIZE_NONE;
        exc |= core->load(base + i * stride, &h, 2, &ps);
        if ((exc & ~IGNORED_FOR_PAGES) == 0) {
            if (!have_first) {
                first_ps = ps;
                have_first = true;
            } else if (ps != first_ps) {
                exc |= EXC_ILSA_DIFFERENT;
                crossing = true;
                exc |= fix_priority(exc);
            }
        }
        if (exc || crossing)
            h = 0;
        if (inst.cs)
            exc &= ~(EXC_ILMP | EXC_ILMS);   // missing pages read as 0, silently

        if (!packed) {
            core->set_vreg(TQ_VR, element_of(h, top, zero_ext), vx, int(i), -1);
            continue;
        }
        const int e = int(i / 2);
        const data_t old = core->get_vreg(TQ_VR, vx, e);
        const data_t half = half_of(h, top, zero_ext);
        const data_t v = (i & 1) ? (old & 0xFFFFFFFF00000000ull) | half
                                 : (old & 0x00000000FFFFFFFFull) | half << 32;
        core->set_vreg(TQ_VR, v, vx, e, -1);
    }
    return fix_priority(exc);
}
