// Vector reductions: the active elements of Vy (under VMm) reduce to one
// result in element 0 of Vx; the maximum and minimum searches also give the
// index of the chosen element in element 4 (all ones when there is none).
// Both are written unmasked; no other element of Vx changes.
#include "kisim/arith/ki_inst_arith_util.h"
#include "kisim/arith/ki_inst_arith_vfsum.h"
#include "kisim/ki_inst_install.h"
#include "kisim/vector/ki_vec_float.h"

namespace {

constexpr data_t NO_INDEX = ~0ull;
constexpr unsigned INDEX_ELEMENT = 4;

// The active elements of one reduction, in increasing order.
struct active_elements {
    const data_t* v;
    const data_t* mask;
    unsigned vl;

    template <class F> void for_each(F f) const
    {
        for (unsigned i = 0; i < vl; ++i)
            if (vec_mask_bit(mask, i))
                f(i, v[i]);
    }
};

data_t bitwise(const active_elements& a, unsigned long long op)
{
    data_t acc = op == OPC_VRAND ? ~0ull : 0;
    a.for_each([&](unsigned, data_t e) {
        acc = op == OPC_VRAND ? acc & e : op == OPC_VROR ? acc | e : acc ^ e;
    });
    return acc;
}

// VSUMS: the sum of the low halves as signed 32-bit integers; EXC_XOFE when
// the total leaves the 32-bit range. zext: the result zero-extended.
data_t sum32(const active_elements& a, bool zext, exe_except_t& w)
{
    data_t s = 0;
    a.for_each([&](unsigned, data_t e) { s += sign_ext(e & 0xFFFFFFFF, 32); });
    if (s != sign_ext(s & 0xFFFFFFFF, 32))
        w |= EXC_XOFE;
    return zext ? s & 0xFFFFFFFF : sign_ext(s & 0xFFFFFFFF, 32);
}

// VSUMX: the sum of 64-bit signed integers in 128 bits; EXC_XOFE when the
// total leaves the 64-bit range. The low 64 bits are the result.
data_t sum64(const active_elements& a, exe_except_t& w)
{
    data16b_t acc{{0, 0}};
    a.for_each([&](unsigned, data_t e) {
        const data16b_t term{{(e >> 63) ? ~0ull : 0, e}};
        add16b(acc, term, &acc);
    });
    const data_t hi = acc.w[0], lo = acc.w[1];
    if (hi != ((lo >> 63) ? ~0ull : 0))
        w |= EXC_XOFE;
    return lo;
}

struct extreme {
    data_t value, index;
};

// VMAXX and VMAXS: the largest (min: smallest) signed element and its index;
// a tie keeps the earlier element, or with later the later one. VMAXS
// compares and delivers the low halves as 32-bit integers.
extreme int_extreme(const active_elements& a, bool halves, bool min, bool later, bool zext)
{
    data_t best = 0, idx = 0;
    bool found = false;
    a.for_each([&](unsigned i, data_t e) {
        if (!found) {
            best = e;
            idx = i;
            found = true;
        }
        data_t c = 0;
        long long order;
        if (halves) {
            ki_inst_arith_cps(best, e, &c, zext);
            order = (int32_t)(uint32_t)c;
        } else {
            ki_inst_arith_cpx(best, e, &c);
            order = (long long)c;
        }
        if ((!min && order < 0) || (min && order > 0)) {
            best = e;
            idx = i;
        } else if (order == 0 && later) {
            idx = i;
        }
    });
    if (!found)
        return {0, NO_INDEX};
    if (halves)
        best = zext ? best & 0xFFFFFFFF : sign_ext(best & 0xFFFFFFFF, 32);
    return {best, idx};
}

// A floating word of one precision (a single in the upper half).
struct float_format {
    bool single;
    data_t value_bits() const { return single ? VEC_UPPER : ~0ull; }
    data_t magnitude_bits() const { return value_bits() & ~VEC_SIGN; }
    data_t default_nan() const { return single ? 0xFFC0000000000000ull : 0xFFF8000000000000ull; }
    int classify(data_t v) const
    {
        return single ? ie3typchksgl(v >> 63, (v >> 55) & 0xFF, (v >> 32) & 0x7FFFFF)
                      : ie3typchkdbl(v >> 63, (v >> 52) & 0x7FF, v & 0xFFFFFFFFFFFFFull);
    }
    data_t compare(data_t a, data_t b, data_t rm, exe_except_t& w) const
    {
        data_t d = 0;
        w |= single ? ki_inst_arith_fcpsgl(a, b, &d, rm) : ki_inst_arith_fcpdbl(a, b, &d, rm);
        return d;
    }
};

// VFMAX: the largest (min: smallest) floating element and its index. Quiet
// NaNs count only while nothing else has been seen; a signalling NaN
// anywhere makes the result invalid.
extreme float_extreme(const active_elements& a, float_format f, bool min, bool later, data_t rm,
                      exe_except_t& w)
{
    enum class state { empty, quiet_only, holding } s = state::empty;
    bool signalling = false;
    data_t r = 0, idx = 0;
    a.for_each([&](unsigned i, data_t e) {
        e &= f.value_bits();
        const int cls = f.classify(e);
        const bool q = cls == IE3_QNAN;
        signalling |= cls == IE3_SNAN;
        if (s == state::empty) {
            r = e;
            idx = i;
            s = q ? state::quiet_only : state::holding;
        } else if (s == state::quiet_only) {
            r = e;
            if (later || !q)
                idx = i;
            if (!q)
                s = state::holding;
        } else if (!q) {
            // d = e - r as a floating value of the precision.
            const data_t d = f.compare(e, r, rm, w);
            const int dc = f.classify(d);
            const bool nan = dc == IE3_QNAN || dc == IE3_SNAN;
            const bool zero = !nan && (d & f.magnitude_bits()) == 0;
            const bool positive = !nan && !zero && !(d >> 63);
            const bool negative = !nan && !zero && (d >> 63);
            if ((!min && positive) || (min && negative) || (zero && later)) {
                r = e;
                idx = i;
            }
        }
    });
    if (s == state::empty)
        return {0, NO_INDEX};
    switch (f.classify(r)) {
    case IE3_PDENORM: r = 0; break;
    case IE3_MDENORM: r = VEC_SIGN; break;
    case IE3_QNAN:
    case IE3_SNAN: r = f.default_nan(); break;
    default: break;
    }
    if (signalling) {
        w |= EXC_INVE;
        return {f.default_nan(), NO_INDEX};
    }
    if (s == state::quiet_only)
        return {f.default_nan(), idx};
    if (w & EXC_INVE)
        return {f.default_nan(), NO_INDEX};
    return {r, idx};
}

}  // namespace

template <unsigned long long T_OPC>
exe_except_t Instruction::vector_reduction(Core* core)
{
    user_reg_pre_t& r = *core->user_pre;
    if (const exe_except_t early = vec_length_check(*this, r))
        return early;
    const unsigned vl = unsigned(r.VL), m = vm & 15;
    const active_elements a{r.VR[vy & 63], r.VM[m], vl};
    const data_t rm = vec_round_mode(r);
    exe_except_t w = EXC_VIST;

    const auto write = [&](unsigned i, data_t v) { core->set_vreg(TQ_VR, v, vx & 63, int(i), -1); };
    const auto write_extreme = [&](extreme e) {
        write(0, e.value);
        write(INDEX_ELEMENT, e.index);
        result = e.value;
    };
    // clang-format off
    if constexpr (T_OPC == OPC_VRAND || T_OPC == OPC_VROR || T_OPC == OPC_VRXOR) write(0, result = bitwise(a, T_OPC));
    else if constexpr (T_OPC == OPC_VSUMS) write(0, result = sum32(a, cx2, w));
    else if constexpr (T_OPC == OPC_VSUMX) write(0, result = sum64(a, w));
    else if constexpr (T_OPC == OPC_VMAXS) write_extreme(int_extreme(a, true, cs2, cs, cx2));
    else if constexpr (T_OPC == OPC_VMAXX) write_extreme(int_extreme(a, false, cs2, cs, false));
    else if constexpr (T_OPC == OPC_VFMAX) write_extreme(float_extreme(a, float_format{bool(cx)}, cs2, cs, rm, w));
    else if constexpr (T_OPC == OPC_VFSUM) {
        data_t sum = 0;
        w |= ki_inst_arith_vfsum(a.v, vl, a.mask, cx, rm, &sum);
        write(0, result = sum);
    }
    // clang-format on
    else static_assert(T_OPC == OPC_VRAND, "not a vector reduction opcode");
    return w;
}

void Instruction::install_vector_reduction()
{
    install_family<inst_family_t::vector_reduction>(func_table);
}
