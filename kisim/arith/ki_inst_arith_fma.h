// Fused multiply-add, the body of the double and single units.
#pragma once

#include <type_traits>

#include "kisim/arith/ki_inst_arith_fmp.h"
#include "kisim/arith/ki_inst_arith_sum.h"

// The word that holds an exact product in the fused multiply-add: 128 bits
// for a double (106-bit product), 64 for a single (48-bit product).
template <class F>
using fma_word = std::conditional_t<(F::frac_bits > 31), unsigned __int128, unsigned long long>;

// Where the product and the addend are aligned: leading bit at 112 for a
// double, 52 for a single. Shifted up by 7 for the round bits, the sum
// still leaves its carry bit and a sign bit in the word.
template <class F> constexpr unsigned fma_lead = F::frac_bits > 31 ? 112 : 52;

// r = x * y + z when the product is special (an operand of x, y not
// normal): the product's own special value, then that value plus z by the
// addition grid.
template <class F>
inline unsigned long long fma_special_product(int product_action, const fp_fields<F>& x,
                                              const fp_fields<F>& y, const fp_fields<F>& z,
                                              unsigned long long* r, unsigned long long rm)
{
    const unsigned long long exc = special_result<F>(product_action, rm, x, y, r);
    if (exc & EXC_INVE)
        return exc;
    const fp_fields<F> p = unpack<F>(*r);
    const int action = grid_add[classify(p) * 10 + classify(z)];
    if (action == ACT_NONE)  // not reached: a special product is never normal
        return exc;
    return special_result<F>(action, rm, p, z, r);
}

// r = x * y + z with one rounding in rm.
template <class F>
inline unsigned long long fmadd(unsigned long long xw, unsigned long long yw,
                                unsigned long long zw, unsigned long long* r,
                                unsigned long long rm)
{
    using W = fma_word<F>;
    const fp_fields<F> x = unpack<F>(xw), y = unpack<F>(yw), z = unpack<F>(zw);
    const int cx = classify(x), cy = classify(y), cz = classify(z);

    // Zero times infinity plus a quiet NaN: the NaN wins quietly.
    const auto zero = [](int c) { return c >= IE3_PZERO && c <= IE3_MDENORM; };
    const auto inf = [](int c) { return c == IE3_PINF || c == IE3_MINF; };
    if (cz == IE3_QNAN && ((zero(cx) && inf(cy)) || (inf(cx) && zero(cy)))) {
        *r = default_nan<F>;
        return 0;
    }
    const int product_action = grid_mul[cx * 10 + cy];
    if (product_action != ACT_NONE)
        return fma_special_product<F>(product_action, x, y, z, r, rm);
    switch (cz) {
    case IE3_SNAN:
        *r = default_nan<F>;
        return EXC_INVE;
    case IE3_QNAN:
        *r = default_nan<F>;
        return 0;
    case IE3_PINF:
    case IE3_MINF:
        *r = infinity<F>(z.sign);
        return 0;
    case IE3_PZERO:
    case IE3_MZERO:
    case IE3_PDENORM:
    case IE3_MDENORM:
        return fmul<F>(xw, yw, r, rm);  // the rounded product alone
    }

    // The exact product P and the addend C, both with their leading bit at
    // fma_lead.
    constexpr unsigned fb = F::frac_bits, lead = fma_lead<F>;
    const unsigned long long sp = x.sign ^ y.sign;
    long long ep = (long long)x.exp + (long long)y.exp - F::bias;
    W P = (W)significand_product<F>(x.frac | implicit_bit<F>, y.frac | implicit_bit<F>);
    if ((P >> (2 * fb + 1)) & 1) {
        P <<= lead - (2 * fb + 1);
        ep += 1;
    } else {
        P <<= lead - 2 * fb;
    }
    const long long ez = (long long)z.exp;
    const W C = (W)(z.frac | implicit_bit<F>) << (lead - fb);

    // x * y + z = 0 exactly: a zero, negative only when rounding down.
    if (sp != z.sign && ep == ez && P == C) {
        *r = pack<F>(rm == RM_RM, 0, 0);
        return 0;
    }

    const signed_term<W> sum = add_aligned<W, lead>({sp, ep, P}, {z.sign, ez, C});
    const W S = sum.sig;

    // The significand ends at bit lead + 7 - fb; the bits below it round.
    constexpr unsigned cut = lead + 7 - fb;
    const unsigned long long guard = (unsigned long long)(S >> (cut - 1)) & 1;
    const bool sticky_bits = (S & (((W)1 << (cut - 1)) - 1)) != 0;
    return round_pack<F>(sum.sign, sum.exp, (unsigned long long)(S >> cut), guard, sticky_bits,
                         rm, r);
}
