// Simulated instructions per second of one core executing a scalar integer
// loop: on its core thread (batches of instructions per hold of the core mutex, as
// the card runs), with tracing off and on, with card-memory accesses, and
// stepped directly without the thread and its lock.
#include <benchmark/benchmark.h>

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kisim/ki_inst.h"
#include "kisim/ki_inst_step.h"
#include "kisim/ki_node.h"
#include "kisim/kisim.h"
#include "tests/support/card_memory.h"
#include "tests/support/inst_encoder.h"
#include "tests/support/running_card.h"

namespace {

constexpr data_t CODE = 0x1000;

using isa::I;
using isa::S;
using isa::word;

// The loops the benchmarks run. S0 counts down from its start value; a pass
// ends by stepping S0 down and branching back while it is not yet zero.
enum class loop_t {
    // The integer loop, or with a store and a load of a word (the memory loop):
    //   loop: ADD S1 = S1 + S2;  SLL S3 = S1 << 3;  AND S4 = S3 & S1;
    //         XOR S5 = S4 ^ S0;  [STS S5 -> [S6];  LDS S7 <- [S6]]
    //         LEA S0 = S0 - 1;   BC S0 > 0 -> loop
    integer, memory,
    // The shortest branching loop: a relative branch back, and an LEA by a
    // negative displacement (both words hold 0xFF bytes):
    //   loop: ADD S1 = S1 + S2;  LEA S0 = S0 - 1;  BCR S0 != 0 -> loop
    relative,
    // A conditional branch that is never taken inside the loop:
    //   loop: ADD S1 = S1 + S2;  BCR S1 == 0 -> out;  LEA S0 = S0 - 1;
    //         BC S0 > 0 -> loop
    //   out:
    not_taken,
    // The integer loop stepping S0 by an LEA with a negative displacement.
    negative_lea,
};

std::vector<data_t> loop_program(loop_t loop)
{
    std::vector<data_t> p;
    const auto branch_back = [&] {
        p.push_back(isa::bc(OPC_BC, isa::GT, S(0), I(0), int32_t(CODE)));
    };
    switch (loop) {
    case loop_t::relative:
        p.push_back(word(OPC_ADD, 1, S(1), S(2)));
        p.push_back(isa::lea(0, S(0), I(0), -1));
        p.push_back(isa::bc(OPC_BCR, isa::NE, S(0), I(0), -16));
        break;
    case loop_t::not_taken:
        p.push_back(word(OPC_ADD, 1, S(1), S(2)));
        p.push_back(isa::bc(OPC_BCR, isa::EQ, S(1), I(0), 24));
        p.push_back(isa::lea(0, I(-1), S(0)));
        branch_back();
        break;
    default:
        p.push_back(word(OPC_ADD, 1, S(1), S(2)));
        p.push_back(word(OPC_SLL, 3, I(3), S(1)));
        p.push_back(word(OPC_AND, 4, S(3), S(1)));
        p.push_back(word(OPC_XOR, 5, S(4), S(0)));
        if (loop == loop_t::memory) {
            p.push_back(word(OPC_STS, 5, I(0), S(6)));
            p.push_back(word(OPC_LDS, 7, I(0), S(6)));
        }
        p.push_back(loop == loop_t::negative_lea ? isa::lea(0, S(0), I(0), -1)
                                                 : isa::lea(0, I(-1), S(0)));
        branch_back();
        break;
    }
    p.push_back(isa::monc());
    return p;
}

void prepare(Node& card, Core& core, data_t passes, loop_t loop)
{
    map_identity(core);
    load_program(card, CODE, loop_program(loop));
    poke(card, 0x100000, 0);
    core.user_pre->IC = CODE;
    core.user_pre->SR[0] = passes;
    core.user_pre->SR[1] = 0;
    core.user_pre->SR[2] = 3;
    core.user_pre->SR[6] = 0x100000;
}

// Runs the loop `passes` times on the card's core thread; returns the
// instructions executed.
data_t run_loop(RunningCard& card, data_t passes, loop_t loop)
{
    data_t counted = 0;
    card.run(0, CODE, [&](Core& core) {
        prepare(*card.card, core, passes, loop);
        counted = core.user_pre->PMC[0];
    });
    const auto lock = card.core(0).lock_from_outside();
    return card.core(0).user_pre->PMC[0] - counted;
}

void run_threaded(benchmark::State& state, loop_t loop, bool trace)
{
    RunningCard card(1);
    if (trace)
        card.core(0).trace_file = std::fopen("/dev/null", "w");
    const data_t passes = data_t(state.range(0));
    data_t executed = 0;
    for (auto _ : state)
        executed += run_loop(card, passes, loop);
    state.counters["sim_inst_per_s"] =
        benchmark::Counter(double(executed), benchmark::Counter::kIsRate);
}

void BM_CoreThreadIntegerLoop(benchmark::State& state)
{
    run_threaded(state, loop_t::integer, false);
}
BENCHMARK(BM_CoreThreadIntegerLoop)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CoreThreadIntegerLoopTraced(benchmark::State& state)
{
    run_threaded(state, loop_t::integer, true);
}
BENCHMARK(BM_CoreThreadIntegerLoopTraced)->Arg(1 << 14)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CoreThreadMemoryLoop(benchmark::State& state)
{
    run_threaded(state, loop_t::memory, false);
}
BENCHMARK(BM_CoreThreadMemoryLoop)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CoreThreadRelativeBranchLoop(benchmark::State& state)
{
    run_threaded(state, loop_t::relative, false);
}
BENCHMARK(BM_CoreThreadRelativeBranchLoop)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CoreThreadNotTakenBranchLoop(benchmark::State& state)
{
    run_threaded(state, loop_t::not_taken, false);
}
BENCHMARK(BM_CoreThreadNotTakenBranchLoop)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CoreThreadNegativeLeaLoop(benchmark::State& state)
{
    run_threaded(state, loop_t::negative_lea, false);
}
BENCHMARK(BM_CoreThreadNegativeLeaLoop)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

// The execution step alone, in batches as the core thread runs it, but with
// no thread and no core mutex: its time is the processor time of the step.
void run_stepped(benchmark::State& state, loop_t loop)
{
    Node card(1, "Exp", 0, 0);
    Core& core = *card.cores[0];
    auto inst = std::make_unique<Instruction>();
    inst->init_func();
    const data_t passes = data_t(state.range(0));
    data_t executed = 0;
    for (auto _ : state) {
        prepare(card, core, passes, loop);
        for (exe_except_t exc = EXC_NOML; !exc;) {
            inst->begin_batch();
            for (int n = 0; n < 1024 && !exc; ++n) {
                inst->opc_clear();
                ++executed;
                exc = inst->exec_in_batch(&core);
            }
            inst->end_batch(&core);
        }
    }
    state.counters["sim_inst_per_s"] =
        benchmark::Counter(double(executed), benchmark::Counter::kIsRate);
}

void BM_StepIntegerLoop(benchmark::State& state)
{
    run_stepped(state, loop_t::integer);
}
BENCHMARK(BM_StepIntegerLoop)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_StepRelativeBranchLoop(benchmark::State& state)
{
    run_stepped(state, loop_t::relative);
}
BENCHMARK(BM_StepRelativeBranchLoop)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_StepNotTakenBranchLoop(benchmark::State& state)
{
    run_stepped(state, loop_t::not_taken);
}
BENCHMARK(BM_StepNotTakenBranchLoop)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_StepNegativeLeaLoop(benchmark::State& state)
{
    run_stepped(state, loop_t::negative_lea);
}
BENCHMARK(BM_StepNegativeLeaLoop)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// How long a host thread waits for the mutex of a core that runs an endless
// branch loop: through the C interface (pthread_mutex_lock on
// get_core_mutex) or through lock_from_outside. The time is the mean wait;
// worst_us the longest. The host lets the core run a while between tries,
// as a host that polls the card does.
template <bool C_INTERFACE>
void BM_HostLocksRunningCore(benchmark::State& state)
{
    RunningCard card(1);
    Core& core = card.core(0);
    load_program(*card.card, CODE, {isa::bc(OPC_BC, isa::ALWAYS, I(0), I(0), int32_t(CODE))});
    card.start(0, CODE);
    double worst = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        if (C_INTERFACE) {
            pthread_mutex_lock(get_core_mutex(&core));
            const auto got = std::chrono::steady_clock::now();
            pthread_mutex_unlock(get_core_mutex(&core));
            const double wait = std::chrono::duration<double>(got - begin).count();
            state.SetIterationTime(wait);
            worst = std::max(worst, wait);
        } else {
            const auto lock = core.lock_from_outside();
            const double wait =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            state.SetIterationTime(wait);
            worst = std::max(worst, wait);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    state.counters["worst_us"] = worst * 1e6;
}
BENCHMARK_TEMPLATE(BM_HostLocksRunningCore, true)
    ->Name("BM_HostLocksRunningCore/c_interface")
    ->Iterations(500)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_HostLocksRunningCore, false)
    ->Name("BM_HostLocksRunningCore/lock_from_outside")
    ->Iterations(500)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// What one lock and unlock of a mutex costs on a thread of a multi-threaded
// process: the core thread pays it once per instruction.
void BM_MutexLockUnlock(benchmark::State& state)
{
    std::mutex m;
    for (auto _ : state) {
        m.lock();
        m.unlock();
    }
}
BENCHMARK(BM_MutexLockUnlock)->Threads(1);

}  // namespace
