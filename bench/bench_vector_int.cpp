// Elements per second of the vector integer instructions VADD, VMPY and
// VSLL over 256 elements, executed on one core thread, beside the same
// element loop over host arrays.
#include <benchmark/benchmark.h>

#include <ctime>
#include <vector>

#include "tests/support/card_memory.h"
#include "tests/support/inst_encoder.h"
#include "tests/support/running_card.h"

namespace {

constexpr data_t CODE = 0x1000;
constexpr int UNROLL = 8;        // vector instructions per pass
constexpr int ELEMENTS = 256;

using isa::I;
using isa::S;
using isa::word;

// loop: UNROLL x  V3 = op(V1, V2);  LEA S0 = S0 - 1;  BC S0 > 0 -> loop;  MONC
std::vector<data_t> vector_loop(unsigned long long op)
{
    std::vector<data_t> p(UNROLL, word(op, isa::VM(0), I(0), I(0), isa::vbytes(3, 1, 2)));
    p.push_back(isa::lea(0, I(-1), S(0)));
    p.push_back(isa::bc(OPC_BC, isa::GT, S(0), I(0), int32_t(CODE)));
    p.push_back(isa::monc());
    return p;
}

// The loop of `op` in the card's memory and its operands in V1 and V2.
void prepare(RunningCard& card, unsigned long long op)
{
    Core& core = card.core(0);
    const auto lock = core.lock_from_outside();
    load_program(*card.card, CODE, vector_loop(op));
    user_reg_pre_t& r = *core.user_pre;
    r.VL = ELEMENTS;
    for (int i = 0; i < ELEMENTS; ++i) {
        r.VR[1][i] = 0x9E3779B97F4A7C15ull * (i + 1);
        r.VR[2][i] = 0xC2B2AE3D27D4EB4Full * (i + 7);
    }
}

// CPU time of the process: while a run lasts, the benchmark's own thread
// sleeps, so this is the core thread's time.
double process_cpu_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// elements_per_s counts in real time; elements_per_cpu_s in the core
// thread's CPU time, which a loaded machine does not stretch and which the
// host loops are measured in.
void run_on_core(benchmark::State& state, unsigned long long op)
{
    RunningCard card(1);
    prepare(card, op);
    const data_t passes = data_t(state.range(0));
    double cpu = 0;
    for (auto _ : state) {
        const double start = process_cpu_seconds();
        card.run(0, CODE, [&](Core& core) { core.user_pre->SR[0] = passes; });
        cpu += process_cpu_seconds() - start;
    }
    const double elements = double(state.iterations()) * double(passes) * UNROLL * ELEMENTS;
    state.counters["elements_per_s"] = benchmark::Counter(elements, benchmark::Counter::kIsRate);
    state.counters["elements_per_cpu_s"] = elements / cpu;
}

// The same element loop over host arrays.
template <class Op>
void run_on_host(benchmark::State& state, Op op)
{
    std::vector<data_t> x(ELEMENTS), y(ELEMENTS), z(ELEMENTS);
    for (int i = 0; i < ELEMENTS; ++i) {
        y[i] = 0x9E3779B97F4A7C15ull * (i + 1);
        z[i] = 0xC2B2AE3D27D4EB4Full * (i + 7);
    }
    for (auto _ : state) {
        for (int i = 0; i < ELEMENTS; ++i)
            x[i] = op(y[i], z[i]);
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
    state.counters["elements_per_s"] = benchmark::Counter(
        double(state.iterations()) * ELEMENTS, benchmark::Counter::kIsRate);
}

void BM_CoreThreadVADD(benchmark::State& state) { run_on_core(state, OPC_VADD); }
void BM_CoreThreadVMPY(benchmark::State& state) { run_on_core(state, OPC_VMPY); }
void BM_CoreThreadVSLL(benchmark::State& state) { run_on_core(state, OPC_VSLL); }
BENCHMARK(BM_CoreThreadVADD)->Arg(1 << 12)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CoreThreadVMPY)->Arg(1 << 12)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CoreThreadVSLL)->Arg(1 << 12)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HostVADD(benchmark::State& state)
{
    run_on_host(state, [](data_t y, data_t z) { return y + z; });
}
void BM_HostVMPY(benchmark::State& state)
{
    run_on_host(state, [](data_t y, data_t z) { return y * z; });
}
void BM_HostVSLL(benchmark::State& state)
{
    run_on_host(state, [](data_t y, data_t z) { return z << (y & 63); });
}
BENCHMARK(BM_HostVADD);
BENCHMARK(BM_HostVMPY);
BENCHMARK(BM_HostVSLL);

}  // namespace
