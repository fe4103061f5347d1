// Vector elements per second of one core on its core thread: VLD and VST of
// 256 elements, contiguous and strided, and a masked VMRG and VCP, each in a
// loop of its own; beside them memcpy of the same 2 KiB, the host's bound
// for a contiguous load or store.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "tests/support/card_memory.h"
#include "tests/support/inst_encoder.h"
#include "tests/support/running_card.h"

namespace {

using namespace isa;

constexpr data_t CODE = 0x1000;
constexpr data_t DATA = 0x100000;
constexpr data_t ELEMENTS = 256;

// loop: <one vector instruction>;  LEA S0 = S0 - 1;  BC S0 > 0 -> loop;  MONC
std::vector<data_t> loop_program(data_t vector_word)
{
    return {vector_word, lea(0, I(-1), S(0)), bc(OPC_BC, GT, S(0), I(0), int32_t(CODE)), monc()};
}

// The loop of one vector instruction in the card's memory; every element
// active under VM0, every other one under VM1; V2 = V3 = 0, 1, 2, ...;
// base S1 = DATA, stride S2.
void prepare(RunningCard& card, data_t vector_word, data_t stride)
{
    Core& core = card.core(0);
    const auto lock = core.lock_from_outside();
    load_program(*card.card, CODE, loop_program(vector_word));
    user_reg_pre_t& r = *core.user_pre;
    r.VL = ELEMENTS;
    r.PVL32 = 2 * ELEMENTS;
    for (int w = 0; w < 4; ++w) {
        r.VM[0][w] = ~0ull;
        r.VM[1][w] = 0xAAAAAAAAAAAAAAAAull;   // every other element
    }
    for (data_t i = 0; i < ELEMENTS; ++i)
        r.VR[2][i] = r.VR[3][i] = i;
    r.SR[1] = DATA;
    r.SR[2] = stride;
    // The data area, written once so that its pages exist.
    for (data_t a = DATA; a < DATA + 3 * 8 * ELEMENTS; a += 8)
        poke(*card.card, a, a);
}

void run_vector_loop(benchmark::State& state, data_t vector_word, data_t stride)
{
    RunningCard card(1);
    prepare(card, vector_word, stride);
    const data_t passes = data_t(state.range(0));
    for (auto _ : state)
        card.run(0, CODE, [&](Core& core) { core.user_pre->SR[0] = passes; });
    state.counters["elements_per_s"] = benchmark::Counter(
        double(state.iterations() * passes * ELEMENTS), benchmark::Counter::kIsRate);
}

// V3[i] = [S1 + i * S2]
void BM_VldContiguous(benchmark::State& state)
{
    run_vector_loop(state, word(OPC_VLD, VM(0), S(2), S(1), vbytes(3, 0, 0)), 8);
}
BENCHMARK(BM_VldContiguous)->Arg(1 << 12)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VldStrided(benchmark::State& state)
{
    run_vector_loop(state, word(OPC_VLD, VM(0), S(2), S(1), vbytes(3, 0, 0)), 24);
}
BENCHMARK(BM_VldStrided)->Arg(1 << 12)->Unit(benchmark::kMillisecond)->UseRealTime();

// [S1 + i * S2] = V3[i]
void BM_VstContiguous(benchmark::State& state)
{
    run_vector_loop(state, word(OPC_VST, VM(0), S(2), S(1), vbytes(3, 0, 0)), 8);
}
BENCHMARK(BM_VstContiguous)->Arg(1 << 12)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VstStrided(benchmark::State& state)
{
    run_vector_loop(state, word(OPC_VST, VM(0), S(2), S(1), vbytes(3, 0, 0)), 24);
}
BENCHMARK(BM_VstStrided)->Arg(1 << 12)->Unit(benchmark::kMillisecond)->UseRealTime();

// V4[i] = VM1[i] ? V3[i] : V2[i]
void BM_VmrgMasked(benchmark::State& state)
{
    run_vector_loop(state, word(OPC_VMRG, VM(1), I(0), I(0), vbytes(4, 2, 3)), 8);
}
BENCHMARK(BM_VmrgMasked)->Arg(1 << 12)->Unit(benchmark::kMillisecond)->UseRealTime();

// V4 = the elements of V3 where VM1 is set
void BM_VcpMasked(benchmark::State& state)
{
    run_vector_loop(state, word(OPC_VCP, VM(1), I(0), I(0), vbytes(4, 0, 3)), 8);
}
BENCHMARK(BM_VcpMasked)->Arg(1 << 12)->Unit(benchmark::kMillisecond)->UseRealTime();

// The host's copy of the same 2 KiB.
void BM_MemcpyOfAVector(benchmark::State& state)
{
    std::vector<data_t> from(ELEMENTS, 7), to(ELEMENTS);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), ELEMENTS * 8);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.counters["elements_per_s"] =
        benchmark::Counter(double(state.iterations() * ELEMENTS), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MemcpyOfAVector);

}  // namespace
