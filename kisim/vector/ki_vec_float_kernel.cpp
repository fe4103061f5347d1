// Host arithmetic of the vector floating fast path. Built with floating
// contraction off: an add stays an add, a multiply a multiply. The loops
// are branch-free so that the compiler can vectorise them; each kernel has
// a variant for hosts with AVX2 and FMA, chosen once at run time.
#include "kisim/vector/ki_vec_float_kernel.h"

#include <cmath>
#include <cstring>

namespace {

constexpr data_t ONE = 0x3FF0000000000000ull;
constexpr unsigned MAX_VL = 256;

[[gnu::always_inline]] inline double as_double(data_t w)
{
    double d;
    std::memcpy(&d, &w, sizeof d);
    return d;
}

[[gnu::always_inline]] inline data_t as_word(double d)
{
    data_t w;
    std::memcpy(&w, &d, sizeof w);
    return w;
}

// 1 unless the exponent lies in lo .. 2046.
template <data_t Lo> [[gnu::always_inline]] inline data_t outside(data_t w)
{
    return ((w >> 52) & 0x7FF) - Lo > 2046 - Lo;
}

// The operand of an element: v when active (on all ones), else 1.0.
[[gnu::always_inline]] inline data_t pick(data_t on, data_t v)
{
    return (v & on) | (ONE & ~on);
}

// out[i] = op of the operands of element i, for i < vl; false when an
// operand is not normal or a result not safely normal. With on_lanes (all
// ones for an active element, else 0) an inactive element computes on 1.0
// and passes the checks.
template <unsigned N, class Op>
[[gnu::always_inline]] inline bool compute(const data_t* const (&src)[N], const data_t* on_lanes,
                                           unsigned vl, data_t* out, Op op)
{
    data_t bad = 0;
    for (unsigned i = 0; i < vl; ++i) {
        data_t v[3] = {ONE, ONE, ONE};
        for (unsigned j = 0; j < N; ++j) {
            v[j] = on_lanes ? pick(on_lanes[i], src[j][i]) : src[j][i];
            bad |= outside<1>(v[j]);
        }
        const data_t r = as_word(op(as_double(v[0]), as_double(v[1]), as_double(v[2])));
        bad |= outside<2>(r);
        out[i] = r;
    }
    return bad == 0;
}

// All ones for each active element, else 0: one mask word at a time, so
// that the shifts are the same for every word.
[[gnu::always_inline]] inline void lanes(const data_t* mask, data_t* on)
{
    for (unsigned w = 0; w < MAX_VL / 64; ++w)
        for (unsigned k = 0; k < 64; ++k)
            on[w * 64 + k] = 0 - ((mask[w] >> (63 - k)) & 1);
}

inline bool all_active(const data_t* mask, unsigned vl)
{
    for (unsigned w = 0; w * 64 < vl; ++w) {
        const unsigned n = vl - w * 64;
        const data_t want = n >= 64 ? ~0ull : ~(~0ull >> n);
        if ((mask[w] & want) != want)
            return false;
    }
    return true;
}

template <unsigned N>
bool is_source(const data_t* const (&src)[N], const data_t* x)
{
    for (const data_t* s : src)
        if (s == x)
            return true;
    return false;
}

template <unsigned N, class Op>
[[gnu::always_inline]] inline bool kernel(const data_t* const (&src)[N], const data_t* mask,
                                          unsigned vl, data_t* x, Op op)
{
    data_t out[MAX_VL];
    if (all_active(mask, vl)) {
        // The common case in one pass. Should a check fail, the units write
        // every element below vl again, from sources this did not change.
        if (!is_source(src, x))
            return compute(src, nullptr, vl, x, op);
        if (!compute(src, nullptr, vl, out, op))
            return false;
        std::memcpy(x, out, vl * sizeof *x);
        return true;
    }
    data_t on[MAX_VL];
    lanes(mask, on);
    if (!compute(src, on, vl, out, op))
        return false;
    for (unsigned i = 0; i < vl; ++i)
        x[i] = (out[i] & on[i]) | (x[i] & ~on[i]);
    return true;
}

constexpr auto ADD = [](double a, double b, double) { return a + b; };
constexpr auto MUL = [](double a, double b, double) { return a * b; };
// Operands in the order y, z, w: z * w + y.
constexpr auto FMA_LIBM = [](double y, double z, double w) { return std::fma(z, w, y); };
constexpr auto FMA_HOST = [](double y, double z, double w) { return __builtin_fma(z, w, y); };

[[gnu::target("avx2,fma")]] bool add_avx2(const data_t* y, const data_t* z, const data_t* mask,
                                          unsigned vl, data_t* x)
{
    return kernel<2>({y, z}, mask, vl, x, ADD);
}

[[gnu::target("avx2,fma")]] bool multiply_avx2(const data_t* y, const data_t* z,
                                               const data_t* mask, unsigned vl, data_t* x)
{
    return kernel<2>({y, z}, mask, vl, x, MUL);
}

[[gnu::target("avx2,fma")]] bool fma_avx2(const data_t* y, const data_t* z, const data_t* w,
                                          const data_t* mask, unsigned vl, data_t* x)
{
    return kernel<3>({y, z, w}, mask, vl, x, FMA_HOST);
}

bool host_has_avx2_fma()
{
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has;
}

}  // namespace

bool vflt_kernel_add(const data_t* y, const data_t* z, const data_t* mask, unsigned vl, data_t* x)
{
    return host_has_avx2_fma() ? add_avx2(y, z, mask, vl, x)
                               : kernel<2>({y, z}, mask, vl, x, ADD);
}

bool vflt_kernel_multiply(const data_t* y, const data_t* z, const data_t* mask, unsigned vl,
                          data_t* x)
{
    return host_has_avx2_fma() ? multiply_avx2(y, z, mask, vl, x)
                               : kernel<2>({y, z}, mask, vl, x, MUL);
}

bool vflt_kernel_fma(const data_t* y, const data_t* z, const data_t* w, const data_t* mask,
                     unsigned vl, data_t* x)
{
    return host_has_avx2_fma() ? fma_avx2(y, z, w, mask, vl, x)
                               : kernel<3>({y, z, w}, mask, vl, x, FMA_LIBM);
}
