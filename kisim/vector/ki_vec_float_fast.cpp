// The fast path of VFAD, VFMP and VFMAD: the host computes the whole vector
// into a buffer under its own status word, and only when every active
// element was a plain normal case are the results written.
#include "kisim/vector/ki_vec_float_fast.h"

#include <xmmintrin.h>

#include "kisim/vector/ki_vec_float.h"
#include "kisim/vector/ki_vec_float_kernel.h"

namespace {

// The host's SSE status word: flags in bits 5..0 (inexact: bit 5), the
// exception masks in bits 12..7, the rounding control in bits 14..13.
constexpr unsigned CSR_FLAGS = 0x3F;
constexpr unsigned CSR_INEXACT = 0x20;
constexpr unsigned CSR_MASKS = 0x1F80;
constexpr unsigned CSR_ROUNDING = 0x6000;

enum class fast_op { add, multiply, fma };

// The 64-bit form of vector operands, rounding to nearest, and a host that
// rounds to nearest with every exception masked.
bool eligible(const Instruction& inst, const user_reg_pre_t& r, bool fma)
{
    return r.VL >= 1 && r.VL <= VEC_MAX_VL && !inst.cx && !inst.cx2 && !inst.cs &&
           !(fma && inst.cs2) && vec_round_mode(r) == RM_RN;
}

// The highest active element below vl, or -1.
int last_active(const data_t* mask, unsigned vl)
{
    for (int i = int(vl) - 1; i >= 0; --i)
        if (vec_mask_bit(mask, unsigned(i)))
            return i;
    return -1;
}

template <fast_op Op> exe_except_t fast(Instruction& inst, Core* core)
{
    user_reg_pre_t& r = *core->user_pre;
    if (!eligible(inst, r, Op == fast_op::fma))
        return EXC_NOML;
    const unsigned saved = _mm_getcsr();
    if ((saved & CSR_ROUNDING) != 0 || (saved & CSR_MASKS) != CSR_MASKS)
        return EXC_NOML;

    const unsigned vl = unsigned(r.VL), vx = inst.vx & 63;
    const data_t* const y = r.VR[inst.vy & 63];
    const data_t* const z = r.VR[inst.vz & 63];
    const data_t* const mask = r.VM[inst.vm & 15];
    data_t* const x = r.VR[vx];
    // The trace slots as the frame leaves them: the last element's operands,
    // read before Vx (which may be Vy or Vz) is written.
    const data_t yv = y[vl - 1], zv = z[vl - 1];

    _mm_setcsr(saved & ~CSR_FLAGS);
    bool ok;
    if constexpr (Op == fast_op::add)
        ok = vflt_kernel_add(y, z, mask, vl, x);
    else if constexpr (Op == fast_op::multiply)
        ok = vflt_kernel_multiply(y, z, mask, vl, x);
    else
        ok = vflt_kernel_fma(y, z, r.VR[inst.vw & 63], mask, vl, x);
    const unsigned status = _mm_getcsr();
    _mm_setcsr(saved);
    if (!ok)
        return EXC_NOML;

    inst.vl = r.VL;
    inst.yval = yv;
    inst.zval = zv;
    if (const int last = last_active(mask, vl); last >= 0)
        inst.result = x[last];
    vec_mark_written(r, vx);
    return EXC_VIST | (status & CSR_INEXACT ? EXC_INEE : 0);
}

}  // namespace

exe_except_t vflt_fast_add(Instruction& inst, Core* core)
{
    return fast<fast_op::add>(inst, core);
}

exe_except_t vflt_fast_multiply(Instruction& inst, Core* core)
{
    return fast<fast_op::multiply>(inst, core);
}

exe_except_t vflt_fast_fma(Instruction& inst, Core* core)
{
    return fast<fast_op::fma>(inst, core);
}
