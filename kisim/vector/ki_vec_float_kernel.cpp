// Host arithmetic of the vector floating fast path. Built with floating
// contraction off: an add stays an add, a multiply a multiply.
#include "kisim/vector/ki_vec_float_kernel.h"

#include <cmath>
#include <cstring>

namespace {

constexpr data_t ONE = 0x3FF0000000000000ull;

inline double as_double(data_t w)
{
    double d;
    std::memcpy(&d, &w, sizeof d);
    return d;
}

inline data_t as_word(double d)
{
    data_t w;
    std::memcpy(&w, &d, sizeof w);
    return w;
}

inline data_t exponent(data_t w)
{
    return (w >> 52) & 0x7FF;
}

// 1 for a zero, a denormal, an infinity or a NaN (exponent 0 or 2047).
inline data_t not_normal(data_t w)
{
    return exponent(w) - 1 >= 2046;
}

// 1 unless the exponent lies in 2 .. 2046.
inline data_t not_safe_result(data_t w)
{
    return exponent(w) - 2 >= 2045;
}

inline data_t active(const data_t* mask, unsigned i)
{
    return (mask[i / 64] >> (63 - i % 64)) & 1;
}

inline data_t operand(const data_t* v, const data_t* mask, unsigned i)
{
    return active(mask, i) ? v[i] : ONE;
}

template <class Op>
inline bool binary(const data_t* y, const data_t* z, const data_t* mask, unsigned vl, data_t* out,
                   Op op)
{
    data_t bad = 0;
    for (unsigned i = 0; i < vl; ++i) {
        const data_t a = operand(y, mask, i), b = operand(z, mask, i);
        const data_t r = as_word(op(as_double(a), as_double(b)));
        bad |= not_normal(a) | not_normal(b) | not_safe_result(r);
        out[i] = r;
    }
    return bad == 0;
}

template <bool HostFma>
[[gnu::always_inline]] inline bool fused(const data_t* y, const data_t* z, const data_t* w, const data_t* mask,
                  unsigned vl, data_t* out)
{
    data_t bad = 0;
    for (unsigned i = 0; i < vl; ++i) {
        const data_t a = operand(y, mask, i), b = operand(z, mask, i), c = operand(w, mask, i);
        const double p = as_double(b), q = as_double(c), s = as_double(a);
        const data_t r = as_word(HostFma ? __builtin_fma(p, q, s) : std::fma(p, q, s));
        bad |= not_normal(a) | not_normal(b) | not_normal(c) | not_safe_result(r);
        out[i] = r;
    }
    return bad == 0;
}

[[gnu::target("fma")]] bool fused_fma_instruction(const data_t* y, const data_t* z,
                                                  const data_t* w, const data_t* mask,
                                                  unsigned vl, data_t* out)
{
    return fused<true>(y, z, w, mask, vl, out);
}

}  // namespace

bool vflt_kernel_add(const data_t* y, const data_t* z, const data_t* mask, unsigned vl,
                     data_t* out)
{
    return binary(y, z, mask, vl, out, [](double a, double b) { return a + b; });
}

bool vflt_kernel_multiply(const data_t* y, const data_t* z, const data_t* mask, unsigned vl,
                          data_t* out)
{
    return binary(y, z, mask, vl, out, [](double a, double b) { return a * b; });
}

bool vflt_kernel_fma(const data_t* y, const data_t* z, const data_t* w, const data_t* mask,
                     unsigned vl, data_t* out)
{
    static const bool has_fma = __builtin_cpu_supports("fma");
    return has_fma ? fused_fma_instruction(y, z, w, mask, vl, out)
                   : fused<false>(y, z, w, mask, vl, out);
}
