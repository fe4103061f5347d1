// Speed of the floating units beside the host doing the same operation on
// the same operands (normal values, round to nearest): the FPU for double
// and single, GCC's software __float128 for quadruple, the F16C conversions for half.
// Each soft-unit benchmark also reports host_ns, the host's time per
// operation timed directly, and x_host, how many times slower the unit is
// when timed alike.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "kisim/arith/ki_arith.h"
#include "tests/arith/float_words.h"
#include "tests/arith/host_half.h"

namespace {

// Length of every operand vector. The loops index 0 to N-1 and wrap with (i + 1) % N, so a vector
// filled with fewer entries would be read past its end.
constexpr size_t N = 1024;  // operand pairs, cycled

// The vectors are filled in lockstep: index i in each floating vector comes from the same drawn x,
// y and z, so a unit and the host timed at index i work on matching values.
struct operands {
    std::vector<unsigned long long> a, b;  // unit words
    // da and dc carry random signs while db is positive; the square root benchmarks depend on
    // that.
    std::vector<double> da, db, dc;
    std::vector<float> fa, fb, fc;
    std::vector<__float128> qa, qb;  // with all 113 significand bits in use
    std::vector<long long> ia;       // integers of every magnitude
};

// Normal operands of moderate magnitude, so that neither side takes a slow
// path for denormals, infinities or NaNs.
const operands& data()
{
    // Built on the first call and shared read-only afterwards, so references into it stay valid
    // for the whole run. The fixed seed gives the same build the same operands each time.
    static const operands ops = [] {
        operands o;
        std::mt19937_64 rng(42);
        std::uniform_real_distribution<double> mag(1.0, 2.0);
        std::uniform_int_distribution<int> e(-20, 20);
        for (size_t i = 0; i < N; ++i) {
            // A significand from 1 up to 2 is scaled by 2^-20 to 2^20, so magnitudes run from
            // about 1e-6 to about 2e6, and products and quotients of two of them stay normal in
            // single precision too. The low bit of a further draw picks the sign.
            const double x = std::ldexp(mag(rng), e(rng)) * (rng() & 1 ? -1 : 1);
            const double y = std::ldexp(mag(rng), e(rng));
            const double z = std::ldexp(mag(rng), e(rng)) * (rng() & 1 ? -1 : 1);
            o.da.push_back(x);
            o.db.push_back(y);
            o.dc.push_back(z);
            o.fa.push_back((float)x);
            o.fb.push_back((float)y);
            o.fc.push_back((float)z);
            // A double fills only 53 of the 113 bits, so a second one scaled by 2^-60 supplies a
            // tail. With x and y both in [1, 2), the tail's bits weigh 2^-60 down to 2^-112, which
            // is the last place of the quadruple.
            o.qa.push_back((__float128)x + (__float128)y * 0x1p-60);
            o.qb.push_back((__float128)y + (__float128)z * 0x1p-60);
            // The shift of 0 to 63 varies the bit length: a shift of 60 leaves a value of at most
            // 15, and 63 leaves 0 or 1. Unshifted draws would nearly all be close to the top of
            // the range.
            o.ia.push_back((long long)(rng() >> (rng() % 64)) * (rng() & 1 ? -1 : 1));
        }
        return o;
    }();
    return ops;
}

struct quad_words {
    unsigned long long hi, lo;
};

// Splits the quadruple's bit pattern without changing its value; memcpy avoids reading it through
// a pointer of another type. For 1.0 this gives hi = 0x3FFF000000000000 and lo = 0.
quad_words words_of(__float128 q)
{
    unsigned __int128 bits;
    std::memcpy(&bits, &q, sizeof bits);
    return {(unsigned long long)(bits >> 64), (unsigned long long)bits};
}

// The unit takes a half in the top 16 bits of its 64-bit word with the rest zero: 1.0f converts to
// 0x3C00 and becomes 0x3C00000000000000.
unsigned long long half_word_of(float f)
{
    return (unsigned long long)host_float_to_half(f) << 48;
}

enum class op { add, mul, div, cmp };

// The operation is chosen at compile time, so no selecting branch is timed. A compare yields -1, 0
// or 1 as a T: for x = 2 and y = 3 it is 0 - 1 = -1.
template <op O, class T> inline T host_apply(T x, T y)
{
    if constexpr (O == op::add)
        return x + y;
    else if constexpr (O == op::mul)
        return x * y;
    else if constexpr (O == op::div)
        return x / y;
    else
        return (T)((x > y) - (x < y));
}

// ns per call of f(i) over the operand set, timed directly; the soft unit
// and the host are measured the same way for the ratio.
template <class Fn> double direct_ns(Fn f)
{
    // 2000 rounds over 1024 operand sets make 2,048,000 calls, enough to make the cost of the two
    // clock reads negligible.
    constexpr int rounds = 2000;
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < rounds; ++k)
        for (size_t i = 0; i < N; ++i)
            f(i);
    const std::chrono::duration<double, std::nano> t = std::chrono::steady_clock::now() - start;
    // The mean still contains the loop's own overhead. f has to keep its result alive itself, or
    // the compiler could delete the work being timed.
    return t.count() / (rounds * (double)N);
}

template <op O, class T> double host_ns(const std::vector<T>& xa, const std::vector<T>& xb)
{
    return direct_ns([&](size_t i) {
        T r = host_apply<O>(xa[i], xb[i]);
        benchmark::DoNotOptimize(r);
    });
}

// Shape shared by the two-operand units: two operand words, a pointer for the result word, and the
// rounding mode. The returned word is kept as well as the result.
typedef unsigned long long (*unit_fn)(unsigned long long, unsigned long long, unsigned long long*,
                                      unsigned long long);

// Operands are turned into unit words before the loop, so that conversion is not timed. The same
// call object serves the benchmark loop and direct_ns.
template <op O, bool Single> void soft(benchmark::State& state, unit_fn unit)
{
    const operands& d = data();
    std::vector<unsigned long long> a, b;
    for (size_t i = 0; i < N; ++i) {
        // Both arms of the conditional are compiled whatever Single is, which works because both
        // give a 64-bit word.
        a.push_back(Single ? word_of(d.fa[i]) : word_of(d.da[i]));
        b.push_back(Single ? word_of(d.fb[i]) : word_of(d.db[i]));
    }
    const auto call = [&](size_t i) {
        unsigned long long r;
        unsigned long long exc = unit(a[i], b[i], &r, RM_RN);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(exc);
    };
    size_t i = 0;
    for (auto _ : state) {
        call(i);
        i = (i + 1) % N;
    }
    state.SetItemsProcessed(state.iterations());
    // Runs after the benchmark loop has ended, so it does not count towards the reported time.
    const double host = Single ? host_ns<O>(d.fa, d.fb) : host_ns<O>(d.da, d.db);
    state.counters["host_ns"] = host;
    // With 30 ns for the unit and 0.5 ns for the host this reports 60. The unit is timed again
    // here because the benchmark loop has a different overhead from direct_ns.
    state.counters["x_host"] = direct_ns(call) / host;
}

// The host's operation in the ordinary benchmark loop, giving it a result row to read beside the
// unit's.
template <op O, bool Single> void host(benchmark::State& state)
{
    const operands& d = data();
    size_t i = 0;
    for (auto _ : state) {
        if constexpr (Single) {
            float r = host_apply<O>(d.fa[i], d.fb[i]);
            benchmark::DoNotOptimize(r);
        } else {
            double r = host_apply<O>(d.da[i], d.db[i]);
            benchmark::DoNotOptimize(r);
        }
        i = (i + 1) % N;
    }
    state.SetItemsProcessed(state.iterations());
}

// One soft-unit benchmark and its host counterpart per operation and format.
void faddbl(benchmark::State& s) { soft<op::add, false>(s, ki_inst_arith_faddbl); }
void fadsgl(benchmark::State& s) { soft<op::add, true>(s, ki_inst_arith_fadsgl); }
void fmpdbl(benchmark::State& s) { soft<op::mul, false>(s, ki_inst_arith_fmpdbl); }
void fmpsgl(benchmark::State& s) { soft<op::mul, true>(s, ki_inst_arith_fmpsgl); }
void fdvdbl(benchmark::State& s) { soft<op::div, false>(s, ki_inst_arith_fdvdbl); }
void fdvsgl(benchmark::State& s) { soft<op::div, true>(s, ki_inst_arith_fdvsgl); }
void fcpdbl(benchmark::State& s) { soft<op::cmp, false>(s, ki_inst_arith_fcpdbl); }
void fcpsgl(benchmark::State& s) { soft<op::cmp, true>(s, ki_inst_arith_fcpsgl); }

// ---- Fused multiply-add, square root, quadruple, conversions ----

// A soft unit, call(i) on operand set i, timed by the benchmark loop; host(i)
// is the host's same operation, timed directly for host_ns and x_host.
template <class Soft, class Host> void soft_vs_host(benchmark::State& state, Soft call, Host host)
{
    size_t i = 0;
    for (auto _ : state) {
        call(i);
        i = (i + 1) % N;
    }
    state.SetItemsProcessed(state.iterations());
    // Both callables must pass their results to keep, since neither this loop nor direct_ns looks
    // at them.
    const double h = direct_ns(host);
    state.counters["host_ns"] = h;
    state.counters["x_host"] = direct_ns(call) / h;
}

template <class Host> void host_only(benchmark::State& state, Host host)
{
    size_t i = 0;
    for (auto _ : state) {
        host(i);
        i = (i + 1) % N;
    }
    state.SetItemsProcessed(state.iterations());
}

// The attribute enables FMA instructions for this function alone, so the rest of the program need
// not be built for them. Callers must check host_has_fma first; on a CPU without FMA the
// instruction would trap.
__attribute__((target("fma"))) double fma_on_host(double x, double y, double z)
{
    return __builtin_fma(x, y, z);
}

__attribute__((target("fma"))) float fma_on_host(float x, float y, float z)
{
    return __builtin_fmaf(x, y, z);
}

bool host_has_fma()
{
    return __builtin_cpu_supports("fma");
}

// Unit operand words, made once from the shared operand values.
struct unit_words {
    std::vector<unsigned long long> da, db, dc, fa, fb, fc, ha;
    std::vector<quad_words> qa, qb;
    std::vector<unsigned long long> ia;
};

const unit_words& words()
{
    // Calls data() while being built, so the shared operands exist first whichever benchmark runs
    // first. Index i here matches index i there.
    static const unit_words w = [] {
        const operands& d = data();
        unit_words u;
        for (size_t i = 0; i < N; ++i) {
            u.da.push_back(word_of(d.da[i]));
            u.db.push_back(word_of(d.db[i]));
            u.dc.push_back(word_of(d.dc[i]));
            u.fa.push_back(word_of(d.fa[i]));
            u.fb.push_back(word_of(d.fb[i]));
            u.fc.push_back(word_of(d.fc[i]));
            u.ha.push_back(half_word_of(d.fa[i]));
            u.qa.push_back(words_of(d.qa[i]));
            u.qb.push_back(words_of(d.qb[i]));
            // The cast keeps the two's complement bits: -1 becomes 0xFFFFFFFFFFFFFFFF.
            u.ia.push_back((unsigned long long)d.ia[i]);
        }
        return u;
    }();
    return w;
}

// Taking the value by copy lets a call's return value be passed directly, which makes the compiler
// compute it even though nothing reads it.
template <class T> void keep(T v)
{
    benchmark::DoNotOptimize(v);
}

void fmadbl(benchmark::State& s)
{
    // Without FMA there is no host figure to compare with, so the unit's benchmark is skipped too.
    // The return comes before any timing loop is entered.
    if (!host_has_fma())
        return s.SkipWithError("the CPU has no FMA instructions");
    const unit_words& w = words();
    const operands& d = data();
    soft_vs_host(
        s,
        [&](size_t i) {
            unsigned long long r;
            // The call must come before keep(r), because it is what fills r.
            keep(ki_inst_arith_fmadbl(w.da[i], w.db[i], w.dc[i], &r, RM_RN));
            keep(r);
        },
        [&](size_t i) { keep(fma_on_host(d.da[i], d.db[i], d.dc[i])); });
}

void fmasgl(benchmark::State& s)
{
    if (!host_has_fma())
        return s.SkipWithError("the CPU has no FMA instructions");
    const unit_words& w = words();
    const operands& d = data();
    soft_vs_host(
        s,
        [&](size_t i) {
            unsigned long long r;
            keep(ki_inst_arith_fmasgl(w.fa[i], w.fb[i], w.fc[i], &r, RM_RN));
            keep(r);
        },
        [&](size_t i) { keep(fma_on_host(d.fa[i], d.fb[i], d.fc[i])); });
}

void host_fma_double(benchmark::State& s)
{
    if (!host_has_fma())
        return s.SkipWithError("the CPU has no FMA instructions");
    const operands& d = data();
    host_only(s, [&](size_t i) { keep(fma_on_host(d.da[i], d.db[i], d.dc[i])); });
}

// Square roots of the magnitudes.
void fsqrtdbl(benchmark::State& s)
{
    const unit_words& w = words();
    const operands& d = data();
    soft_vs_host(
        s,
        [&](size_t i) {
            unsigned long long r;
            // Uses db, the positive operand; da would feed in negative values, whose root is a
            // NaN.
            keep(ki_inst_arith_fsqrtdbl(w.db[i], &r, RM_RN));
            keep(r);
        },
        [&](size_t i) { keep(__builtin_sqrt(d.db[i])); });
}

void fsqrtsgl(benchmark::State& s)
{
    const unit_words& w = words();
    const operands& d = data();
    soft_vs_host(
        s,
        [&](size_t i) {
            unsigned long long r;
            keep(ki_inst_arith_fsqrtsgl(w.fb[i], &r, RM_RN));
            keep(r);
        },
        [&](size_t i) { keep(__builtin_sqrtf(d.fb[i])); });
}

void host_sqrt_double(benchmark::State& s)
{
    const operands& d = data();
    host_only(s, [&](size_t i) { keep(__builtin_sqrt(d.db[i])); });
}

void faq(benchmark::State& s)
{
    const unit_words& w = words();
    const operands& d = data();
    soft_vs_host(
        s,
        [&](size_t i) {
            unsigned long long hi, lo;
            // Each quadruple is passed as its high word and then its low word, and the result
            // returns in the same two halves, both of which are kept.
            keep(ki_inst_arith_faq(w.qa[i].hi, w.qa[i].lo, w.qb[i].hi, w.qb[i].lo, &hi, &lo, RM_RN));
            keep(hi);
            keep(lo);
        },
        [&](size_t i) { keep(d.qa[i] + d.qb[i]); });
}

void fmq(benchmark::State& s)
{
    const unit_words& w = words();
    const operands& d = data();
    soft_vs_host(
        s,
        [&](size_t i) {
            unsigned long long hi, lo;
            keep(ki_inst_arith_fmq(w.qa[i].hi, w.qa[i].lo, w.qb[i].hi, w.qb[i].lo, &hi, &lo, RM_RN));
            keep(hi);
            keep(lo);
        },
        [&](size_t i) { keep(d.qa[i] * d.qb[i]); });
}

void host_quad_add(benchmark::State& s)
{
    const operands& d = data();
    host_only(s, [&](size_t i) { keep(d.qa[i] + d.qb[i]); });
}

void host_quad_mul(benchmark::State& s)
{
    const operands& d = data();
    host_only(s, [&](size_t i) { keep(d.qa[i] * d.qb[i]); });
}

// A one-operand conversion unit beside its host cast.
template <class Unit, class Host> void conversion(benchmark::State& s, Unit unit, Host host)
{
    // The wrapper passed as unit hides the differing signatures of the conversion units behind
    // (index, result pointer). The returned word and the result are both kept here, while host
    // must keep its own.
    soft_vs_host(
        s,
        [&](size_t i) {
            unsigned long long r;
            keep(unit(i, &r));
            keep(r);
        },
        host);
}

void dbl2sgl(benchmark::State& s)
{
    const unit_words& w = words();
    const operands& d = data();
    conversion(
        s, [&](size_t i, unsigned long long* r) { return ki_inst_arith_dbl2sgl(w.da[i], r, RM_RN); },
        [&](size_t i) { keep((float)d.da[i]); });
}

// Every single is exactly representable as a double, so the unit is given no rounding mode.
void sgl2dbl(benchmark::State& s)
{
    const unit_words& w = words();
    const operands& d = data();
    conversion(
        s, [&](size_t i, unsigned long long* r) { return ki_inst_arith_sgl2dbl(w.fa[i], r); },
        [&](size_t i) { keep((double)d.fa[i]); });
}

void sgl2hlf(benchmark::State& s)
{
    const unit_words& w = words();
    const operands& d = data();
    conversion(
        s, [&](size_t i, unsigned long long* r) { return ki_inst_arith_sgl2hlf(w.fa[i], r, RM_RN); },
        [&](size_t i) { keep(host_float_to_half(d.fa[i])); });
}

void hlf2sgl(benchmark::State& s)
{
    const unit_words& w = words();
    const operands& d = data();
    // Halves are prepared outside the timed code so that the host side measures only the widening.
    // They come from the same fa values as w.ha, which holds them shifted to the top of the word.
    std::vector<unsigned short> h;
    for (const float f : d.fa)
        h.push_back(host_float_to_half(f));
    conversion(
        s, [&](size_t i, unsigned long long* r) { return ki_inst_arith_hlf2sgl(w.ha[i], r); },
        [&](size_t i) { keep(host_half_to_float(h[i])); });
}

// The host counterpart is llrint, which rounds to an integer in the current mode, by default to
// nearest with ties to even: 2.5 gives 2. The operands stay near 2^21 at most, well within a long
// long.
void dblfix2dbl(benchmark::State& s)
{
    const unit_words& w = words();
    const operands& d = data();
    conversion(
        s,
        [&](size_t i, unsigned long long* r) {
            return ki_inst_arith_dblfix2dbl(w.da[i], r, 0, RM_RN);
        },
        [&](size_t i) { keep(__builtin_llrint(d.da[i])); });
}

void fltx(benchmark::State& s)
{
    const unit_words& w = words();
    const operands& d = data();
    conversion(
        s,
        [&](size_t i, unsigned long long* r) {
            // The unit takes its operand through a pointer, so it gets a local copy rather than
            // the address of a shared const word.
            unsigned long long a = w.ia[i];
            return ki_inst_arith_fltx(&a, r, RM_RN);
        },
        [&](size_t i) { keep((double)d.ia[i]); });
}

void qad2dbl(benchmark::State& s)
{
    const unit_words& w = words();
    const operands& d = data();
    conversion(
        s,
        [&](size_t i, unsigned long long* r) {
            return ki_inst_arith_qad2dbl(w.qa[i].hi, w.qa[i].lo, r, RM_RN);
        },
        [&](size_t i) { keep((double)d.qa[i]); });
}

void dbl2qad(benchmark::State& s)
{
    const unit_words& w = words();
    const operands& d = data();
    conversion(
        s,
        [&](size_t i, unsigned long long* r) {
            // The conversion wrapper keeps only the word behind r, here the high half, so the low
            // half is kept in this lambda.
            unsigned long long lo;
            const unsigned long long exc = ki_inst_arith_dbl2qad(w.da[i], r, &lo);
            keep(lo);
            return exc;
        },
        [&](size_t i) { keep((__float128)d.da[i]); });
}

}  // namespace

BENCHMARK(faddbl);
// The explicit name replaces the template expression in the report and in benchmark filters.
BENCHMARK(host<op::add, false>)->Name("host_add_double");
BENCHMARK(fadsgl);
BENCHMARK(host<op::add, true>)->Name("host_add_single");
BENCHMARK(fmpdbl);
BENCHMARK(host<op::mul, false>)->Name("host_mul_double");
BENCHMARK(fmpsgl);
BENCHMARK(host<op::mul, true>)->Name("host_mul_single");
BENCHMARK(fdvdbl);
BENCHMARK(host<op::div, false>)->Name("host_div_double");
BENCHMARK(fdvsgl);
BENCHMARK(host<op::div, true>)->Name("host_div_single");
BENCHMARK(fcpdbl);
BENCHMARK(host<op::cmp, false>)->Name("host_cmp_double");
BENCHMARK(fcpsgl);
BENCHMARK(host<op::cmp, true>)->Name("host_cmp_single");
BENCHMARK(fmadbl);
BENCHMARK(host_fma_double);
// Single FMA and single square root have no host row of their own; their host time appears only in
// the host_ns counter.
BENCHMARK(fmasgl);
BENCHMARK(fsqrtdbl);
BENCHMARK(host_sqrt_double);
BENCHMARK(fsqrtsgl);
BENCHMARK(faq);
BENCHMARK(host_quad_add);
BENCHMARK(fmq);
BENCHMARK(host_quad_mul);
// The conversions likewise report the host only through host_ns and x_host.
BENCHMARK(dbl2sgl);
BENCHMARK(sgl2dbl);
BENCHMARK(sgl2hlf);
BENCHMARK(hlf2sgl);
BENCHMARK(dblfix2dbl);
BENCHMARK(fltx);
BENCHMARK(qad2dbl);
BENCHMARK(dbl2qad);
