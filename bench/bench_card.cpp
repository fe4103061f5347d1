// Cost of an idle card and of card-memory accesses.
//
// The monitor builds three cards per card slot, so an idle card must be
// cheap; the simulator reads card memory for every fetch and load, so an
// aligned 8-byte read, plain or through the ATB, must be a few nanoseconds.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "kisim/ki_node.h"
#include "tests/support/card_memory.h"

namespace {

// Resident set size of the process in bytes.
double resident_bytes()
{
    long pages_total = 0, pages_resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages_total, &pages_resident) != 2)
            pages_resident = 0;
        std::fclose(f);
    }
    return double(pages_resident) * double(sysconf(_SC_PAGESIZE));
}

void BM_IdleCardConstructDestroy(benchmark::State& state)
{
    for (auto _ : state) {
        Node card(18, "Exp", 0, 0);
        benchmark::DoNotOptimize(card.cores[17]);
    }
}
BENCHMARK(BM_IdleCardConstructDestroy)->Unit(benchmark::kMicrosecond);

// Resident memory added by each of 24 idle 18-core cards kept alive at once
// (three per card slot, eight slots).
void BM_IdleCardResidentMemory(benchmark::State& state)
{
    constexpr int CARDS = 24;
    double per_card = 0;
    for (auto _ : state) {
        const double before = resident_bytes();
        std::vector<std::unique_ptr<Node>> cards;
        for (int i = 0; i < CARDS; ++i)
            cards.push_back(std::make_unique<Node>(18, "Exp", 0, 0));
        per_card = (resident_bytes() - before) / CARDS;
        benchmark::DoNotOptimize(cards.data());
    }
    state.counters["resident_KiB_per_card"] = per_card / 1024;
}
BENCHMARK(BM_IdleCardResidentMemory)->Iterations(3)->Unit(benchmark::kMillisecond);

// Clearing the register records of an 18-core card, as the monitor does
// for every test: the card idle (its records almost all out of memory), or
// after a test wrote registers on every core (those pages stay in memory
// and are cleared again each time).
void BM_ClearCardRecords(benchmark::State& state)
{
    Node card(18, "Exp", 0, 0);
    if (state.range(0)) {
        for (uint32_t c = 0; c < card.num_cores; ++c) {
            user_reg_pre_t& r = *card.cores[c]->user_pre;
            for (data_t& s : r.SR)
                s = 1;
            for (int v = 0; v < 8; ++v)
                for (data_t& e : r.VR[v])
                    e = 1;
            r.IC = 0x1000;
            map_identity(*card.cores[c]);
        }
    }
    for (auto _ : state) {
        card.clear_svr();
        for (uint32_t c = 0; c < card.num_cores; ++c)
            card.cores[c]->clear_svr(0);
    }
}
BENCHMARK(BM_ClearCardRecords)->ArgName("used")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A card with 1 GiB of memory, a 2 MiB ATB directory mapping logical
// 0..512 MiB onto physical 0..512 MiB, and 256 KiB of memory written: a
// working set in the host's cache, so that the figures show the simulator's
// own cost (the accesses walk the words in order, as instruction fetch does,
// and cross a card page every 8192 accesses).
struct MemoryBench {
    std::unique_ptr<Node> card = std::make_unique<Node>(1, "Exp", 0, 0);
    Core& core = *card->cores[0];
    static constexpr unsigned long long SPAN = 256ull << 10;

    MemoryBench()
    {
        card->mem->allocate_fixed_mem(0, 1ull << 30);
        map_identity(core);
        for (unsigned long long a = 0; a < SPAN; a += 8)
            card->mem->write(a, a, 8, MEM_DIRECT, nullptr, nullptr, nullptr);
    }
};

template <int FLAGS>
void BM_MemoryRead8(benchmark::State& state)
{
    MemoryBench b;
    Memory& mem = *b.card->mem;
    enum_page_size_t ps;
    unsigned long long addr = 0, sum = 0;
    for (auto _ : state) {
        unsigned long long v;
        mem.read(addr, &v, 8, FLAGS, &ps, &b.core, nullptr);
        sum += v;
        addr = (addr + 8) & (MemoryBench::SPAN - 1);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_TEMPLATE(BM_MemoryRead8, 1)->Name("BM_MemoryRead8/physical");
BENCHMARK_TEMPLATE(BM_MemoryRead8, MEM_ATB)->Name("BM_MemoryRead8/atb");

template <int FLAGS>
void BM_MemoryWrite8(benchmark::State& state)
{
    MemoryBench b;
    Memory& mem = *b.card->mem;
    enum_page_size_t ps;
    unsigned long long addr = 0;
    for (auto _ : state) {
        mem.write(addr, addr, 8, FLAGS, &ps, &b.core, nullptr);
        addr = (addr + 8) & (MemoryBench::SPAN - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_TEMPLATE(BM_MemoryWrite8, 1)->Name("BM_MemoryWrite8/physical");
BENCHMARK_TEMPLATE(BM_MemoryWrite8, MEM_ATB)->Name("BM_MemoryWrite8/atb");

}  // namespace
