// Vector elements per second of one core on its core thread: VLD and VST of
// 256 elements, contiguous and strided, and a masked VMRG and VCP, each in a
// loop of its own; beside them memcpy of the same 2 KiB, the host's bound
// for a contiguous load or store.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "kisim/ki_node.h"
#include "kisim/ki_thread.h"
#include "tests/support/card_memory.h"
#include "tests/support/inst_encoder.h"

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

// A running one-core card; a run ends with the core's exception handler.
struct ThreadedCore {
    Node* card = kisim_tq_init(1, "Ref", 0, 0);
    Core& core = *card->cores[0];
    std::mutex mutex;
    std::condition_variable cond;
    int stops = 0;

    ThreadedCore()
    {
        core.set_exception_handler_x_a(&ThreadedCore::on_stop, this);
        const auto lock = core.lock_from_outside();
        map_identity(core);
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
        // The data area, written once so that its pages exist.
        for (data_t a = DATA; a < DATA + 3 * 8 * ELEMENTS; a += 8)
            poke(*card, a, a);
    }
    ~ThreadedCore() { sw_tq_fini(card); }

    static void on_stop(tq_core*, void* self)
    {
        auto* t = static_cast<ThreadedCore*>(self);
        std::lock_guard<std::mutex> lock(t->mutex);
        ++t->stops;
        t->cond.notify_all();
    }

    // Runs the loop `passes` times.
    void run(data_t passes)
    {
        const int before = stops;
        {
            const auto lock = core.lock_from_outside();
            core.user_pre->IC = CODE;
            core.user_pre->SR[0] = passes;
            core.user_nonpre->EXS = EXS_RUNNING | 4;
        }
        core.wake();
        std::unique_lock<std::mutex> lock(mutex);
        cond.wait(lock, [&] { return stops > before; });
    }
};

void run_vector_loop(benchmark::State& state, data_t vector_word, data_t stride)
{
    ThreadedCore t;
    {
        const auto lock = t.core.lock_from_outside();
        t.core.user_pre->SR[2] = stride;
        load_program(*t.card, CODE, loop_program(vector_word));
    }
    const data_t passes = data_t(state.range(0));
    for (auto _ : state)
        t.run(passes);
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
