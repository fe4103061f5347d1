// Vector floating-point instructions over 256 elements on one core, in
// elements per second, beside the host FPU doing the same operations on the
// same data with denormals read as zero and tiny results flushed (DAZ/FTZ).
// The instructions run through the core's execute table, decoded once.
// VFAD, VFMP and VFMAD are measured rounding to nearest (their fast path
// applies) and rounding toward zero (every element through the bit-exact
// units); VFSUM's host counterpart is a plain running sum. The host loops
// are built for the project's baseline (SSE2), the fused multiply-add also
// with the FMA instruction.
#include <benchmark/benchmark.h>

#include <xmmintrin.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "kisim/ki_inst.h"
#include "kisim/ki_node.h"
#include "tests/support/inst_encoder.h"

namespace {

using namespace isa;

constexpr unsigned VL = 256;

struct vector_data {
    double y[VL], z[VL], w[VL];
};

// Normal doubles of moderate magnitude and both signs.
const vector_data& data()
{
    static const vector_data d = [] {
        vector_data v{};
        std::mt19937_64 rng(42);
        std::uniform_real_distribution<double> mag(1.0, 2.0);
        std::uniform_int_distribution<int> e(-20, 20);
        for (unsigned i = 0; i < VL; ++i) {
            v.y[i] = std::ldexp(mag(rng), e(rng)) * (rng() & 1 ? -1 : 1);
            v.z[i] = std::ldexp(mag(rng), e(rng));
            v.w[i] = std::ldexp(mag(rng), e(rng)) * (rng() & 1 ? -1 : 1);
        }
        return v;
    }();
    return d;
}

// One core of a card without threads, its V1..V3 holding the data, every
// element active.
struct vector_core {
    std::unique_ptr<Node> card = std::make_unique<Node>(1, "Exp", 0, 0);
    Core& core = *card->cores[0];
    Instruction inst;

    vector_core(unsigned rm)
    {
        inst.init_func();
        user_reg_pre_t& r = *core.user_pre;
        std::memcpy(r.VR[1], data().y, sizeof data().y);
        std::memcpy(r.VR[2], data().z, sizeof data().z);
        std::memcpy(r.VR[3], data().w, sizeof data().w);
        for (auto& m : r.VM[0])
            m = ~0ull;
        r.VL = VL;
        r.PSW = data_t(rm) << 12;
    }

    void run(benchmark::State& state, unsigned long long op)
    {
        inst.decode(word(op, VM(0), I(0), I(0), vbytes(4, 1, 2, 3)), &core);
        const Instruction::exec_fn f = inst.func_table[op];
        for (auto _ : state)
            benchmark::DoNotOptimize((inst.*f)(&core));
        state.SetItemsProcessed(state.iterations() * VL);
    }
};

void vector_instruction(benchmark::State& state, unsigned long long op, unsigned rm)
{
    vector_core c(rm);
    c.run(state, op);
}

// The host's status word with DAZ and FTZ set for the benchmark's duration.
struct host_daz_ftz {
    unsigned saved = _mm_getcsr();
    host_daz_ftz() { _mm_setcsr(saved | 0x8040); }
    ~host_daz_ftz() { _mm_setcsr(saved); }
};

template <class Op> void host_loop(benchmark::State& state, Op op)
{
    host_daz_ftz mode;
    const vector_data& d = data();
    double x[VL];
    for (auto _ : state) {
        for (unsigned i = 0; i < VL; ++i)
            x[i] = op(d.y[i], d.z[i], d.w[i]);
        benchmark::DoNotOptimize(x);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * VL);
}

void host_add(benchmark::State& s) { host_loop(s, [](double y, double z, double) { return y + z; }); }
void host_mul(benchmark::State& s) { host_loop(s, [](double y, double z, double) { return y * z; }); }
void host_fma(benchmark::State& s)
{
    host_loop(s, [](double y, double z, double w) { return std::fma(z, w, y); });
}

// The same with the FMA instruction itself (the build's baseline has none,
// so std::fma above calls the library), where the host has it.
[[gnu::target("avx2,fma")]] void host_fma_instruction(benchmark::State& s)
{
    if (!__builtin_cpu_supports("fma")) {
        s.SkipWithError("no FMA instructions on this host");
        return;
    }
    host_daz_ftz mode;
    const vector_data& d = data();
    double x[VL];
    for (auto _ : s) {
        for (unsigned i = 0; i < VL; ++i)
            x[i] = __builtin_fma(d.z[i], d.w[i], d.y[i]);
        benchmark::DoNotOptimize(x);
        benchmark::ClobberMemory();
    }
    s.SetItemsProcessed(s.iterations() * VL);
}

void host_sum(benchmark::State& state)
{
    host_daz_ftz mode;
    const vector_data& d = data();
    for (auto _ : state) {
        double s = 0;
        for (unsigned i = 0; i < VL; ++i)
            s += d.y[i];
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations() * VL);
}

}  // namespace

BENCHMARK_CAPTURE(vector_instruction, VFAD_nearest, OPC_VFAD, 3);
BENCHMARK_CAPTURE(vector_instruction, VFAD_toward_zero, OPC_VFAD, 0);
BENCHMARK(host_add);
BENCHMARK_CAPTURE(vector_instruction, VFMP_nearest, OPC_VFMP, 3);
BENCHMARK_CAPTURE(vector_instruction, VFMP_toward_zero, OPC_VFMP, 0);
BENCHMARK(host_mul);
BENCHMARK_CAPTURE(vector_instruction, VFMAD_nearest, OPC_VFMAD, 3);
BENCHMARK_CAPTURE(vector_instruction, VFMAD_toward_zero, OPC_VFMAD, 0);
BENCHMARK(host_fma);
BENCHMARK(host_fma_instruction);
BENCHMARK_CAPTURE(vector_instruction, VFSUM_nearest, OPC_VFSUM, 3);
BENCHMARK(host_sum);
