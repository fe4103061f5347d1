// Speed of the floating units beside the host FPU doing the same operation
// on the same operands (normal values, round to nearest). Each soft-unit
// benchmark also reports host_ns, the host's time per operation timed
// directly, and x_host, how many times slower the unit is when timed alike.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "kisim/arith/ki_arith.h"

namespace {

constexpr size_t N = 1024;  // operand pairs, cycled

struct operands {
    std::vector<unsigned long long> a, b;  // unit words
    std::vector<double> da, db;
    std::vector<float> fa, fb;
};

// Normal operands of moderate magnitude, so that neither side takes a slow
// path for denormals, infinities or NaNs.
const operands& data()
{
    static const operands ops = [] {
        operands o;
        std::mt19937_64 rng(42);
        std::uniform_real_distribution<double> mag(1.0, 2.0);
        std::uniform_int_distribution<int> e(-20, 20);
        for (size_t i = 0; i < N; ++i) {
            const double x = std::ldexp(mag(rng), e(rng)) * (rng() & 1 ? -1 : 1);
            const double y = std::ldexp(mag(rng), e(rng));
            o.da.push_back(x);
            o.db.push_back(y);
            o.fa.push_back((float)x);
            o.fb.push_back((float)y);
        }
        return o;
    }();
    return ops;
}

unsigned long long word_of(double d)
{
    unsigned long long w;
    std::memcpy(&w, &d, sizeof w);
    return w;
}

unsigned long long word_of(float f)
{
    unsigned u;
    std::memcpy(&u, &f, sizeof u);
    return (unsigned long long)u << 32;
}

enum class op { add, mul, div, cmp };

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
    constexpr int rounds = 2000;
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < rounds; ++k)
        for (size_t i = 0; i < N; ++i)
            f(i);
    const std::chrono::duration<double, std::nano> t = std::chrono::steady_clock::now() - start;
    return t.count() / (rounds * (double)N);
}

template <op O, class T> double host_ns(const std::vector<T>& xa, const std::vector<T>& xb)
{
    return direct_ns([&](size_t i) {
        T r = host_apply<O>(xa[i], xb[i]);
        benchmark::DoNotOptimize(r);
    });
}

typedef unsigned long long (*unit_fn)(unsigned long long, unsigned long long, unsigned long long*,
                                      unsigned long long);

template <op O, bool Single> void soft(benchmark::State& state, unit_fn unit)
{
    const operands& d = data();
    std::vector<unsigned long long> a, b;
    for (size_t i = 0; i < N; ++i) {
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
    const double host = Single ? host_ns<O>(d.fa, d.fb) : host_ns<O>(d.da, d.db);
    state.counters["host_ns"] = host;
    state.counters["x_host"] = direct_ns(call) / host;
}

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

}  // namespace

BENCHMARK(faddbl);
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
