// Loading a large FT file into the immutable tree, the range expansion
// that every FT file passes through before it is parsed, and the reading of
// one value text, which every value of every test passes through.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <sstream>
#include <string>

#include "monitor/ft_mon.h"
#include "monitor/ft_util.h"
#include "monitor/ft_value_text.h"
#include "monitor/ft_yaml.h"

#include <yaml-cpp/yaml.h>

// Heap in use and its peak, to report what a load costs in memory.
namespace {
std::atomic<long long> heap_now{0};
std::atomic<long long> heap_peak{0};
std::atomic<long long> allocations{0};

void* counted_alloc(std::size_t n)
{
    void* p = std::malloc(n + 16);
    if (p == nullptr)
        throw std::bad_alloc();
    *static_cast<std::size_t*>(p) = n;
    ++allocations;
    const long long now = heap_now += static_cast<long long>(n);
    long long peak = heap_peak.load();
    while (now > peak && !heap_peak.compare_exchange_weak(peak, now)) {
    }
    return static_cast<char*>(p) + 16;
}

void counted_free(void* p) noexcept
{
    if (p == nullptr)
        return;
    char* base = static_cast<char*>(p) - 16;
    heap_now -= static_cast<long long>(*reinterpret_cast<std::size_t*>(base));
    std::free(base);
}
}  // namespace

void* operator new(std::size_t n) { return counted_alloc(n); }
void* operator new[](std::size_t n) { return counted_alloc(n); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

namespace {

// One test document with register sections and `images` memory images of
// `lines` data lines each.
std::string make_ft_text(int images, int lines)
{
    std::ostringstream t;
    t << "- FT_NAME: FT00001_U001\n  FT_MODE: 0x0003_0000_0000_0000\n"
         "  NODE_RUN_MODE: SINGLE_NODE_PARA\n  CORE_RUN_MODE: SINGLE_CORE_PARA\n"
         "  SCENARIO:\n    L_NODE0:\n      NODE_SVR:\n        INIT: {STM: '0000_0000_0000_0001'}\n"
         "      L_CORE0:\n        CORE_SVR:\n";
    for (const char* section : {"INIT", "EXPD"}) {
        t << "          " << section << ":\n            IC: 0000_0000_0010_0000\n";
        for (int r = 0; r < 64; ++r)
            t << "            SR" << (r < 10 ? "0" : "") << r << ": 0000_0000_0000_" << 1000 + r
              << (section[0] == 'E' ? ";==,ufix,8B" : "") << "\n";
    }
    t << "        L_TQMEM:\n          INIT:\n";
    for (int i = 0; i < images; ++i) {
        t << "            - addr: 0x0000_0000_" << 1000 + i << "_0000\n              size: 0x"
          << std::hex << lines * 8 << std::dec
          << "\n              byte: '8'\n              endian: big\n              data:\n";
        for (int l = 0; l < lines; ++l)
            t << "                - 0000_0000_" << 10000000 + l << " # word " << l << "\n";
    }
    return t.str();
}

void BM_LoadFtFile(benchmark::State& state)
{
    const std::string text = make_ft_text(4, static_cast<int>(state.range(0)));
    long long peak = 0;
    size_t tree = 0;
    for (auto _ : state) {
        const long long base = heap_now.load();
        heap_peak = base;
        YamlFile f = yaml_parse(text, "FT00001.orv");
        benchmark::DoNotOptimize(f[0][0]["SCENARIO"]);
        peak = heap_peak.load() - base;
        tree = f.tree_bytes();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.counters["text_MB"] = static_cast<double>(text.size()) / 1e6;
    state.counters["peak_heap_MB"] = static_cast<double>(peak) / 1e6;
    state.counters["tree_MB"] = static_cast<double>(tree) / 1e6;
}
BENCHMARK(BM_LoadFtFile)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

// One value text of each common kind read with its keywords resolved: a
// register word with a comparator, a program word with a keyword, a number.
// A text of one word is read without allocating.
void BM_ReadValue(benchmark::State& state)
{
    static const struct {
        const char* text;
        const ValueRule& rule;
    } values[] = {
        {"0000_0000_0000_007d;>=,ufix,8B", VALUE_CORE_REGISTER},
        {"0601_0000_0020_000$0$", VALUE_PROGRAM_WORD},
        {"0x0000_0000_0010_0000", VALUE_NUMBER},
    };
    const auto& v = values[state.range(0)];
    KeywordNumbers numbers;
    numbers.core = 3;
    const long long before = allocations.load();
    for (auto _ : state) {
        ValueReading r = read_value(v.text, v.rule, &numbers);
        benchmark::DoNotOptimize(r);
    }
    state.counters["allocations_per_value"] =
        static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
    state.SetLabel(v.text);
}
BENCHMARK(BM_ReadValue)->DenseRange(0, 2);

// For scale: the same text loaded into the parser's own node graph, which
// the monitor does not keep.
void BM_LoadParserNodes(benchmark::State& state)
{
    const std::string text = make_ft_text(4, static_cast<int>(state.range(0)));
    long long peak = 0;
    for (auto _ : state) {
        const long long base = heap_now.load();
        heap_peak = base;
        YAML::Node n = YAML::Load(text);
        benchmark::DoNotOptimize(n);
        peak = heap_peak.load() - base;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.counters["peak_heap_MB"] = static_cast<double>(peak) / 1e6;
}
BENCHMARK(BM_LoadParserNodes)->Arg(20000)->Unit(benchmark::kMillisecond);

// Memory images written with ranges, as test files abbreviate them, and
// comments to cut.
void BM_ExpandRep(benchmark::State& state)
{
    std::string text;
    for (int i = 0; i < state.range(0); ++i)
        text += "    - addr: 0x0000_" + std::to_string(1000 + i % 9000) +
                "   # image\n      data:\n        - 0000_0000_0000_<000-099>\n";
    FT_Monitor mon;
    size_t out_bytes = 0;
    for (auto _ : state) {
        std::istringstream in(text);
        std::ostringstream out;
        mon.util->expand_rep(in, out);
        out_bytes = out.view().size();
        benchmark::DoNotOptimize(out_bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.counters["out_MB"] = static_cast<double>(out_bytes) / 1e6;
}
BENCHMARK(BM_ExpandRep)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// One line holding many single-valued ranges: the expansion's memory should
// stay a small multiple of the line.
void BM_ExpandRangesOnOneLine(benchmark::State& state)
{
    std::string text;
    for (int i = 0; i < state.range(0); ++i)
        text += "<1-1>,";
    FT_Monitor mon;
    long long peak = 0;
    for (auto _ : state) {
        const long long base = heap_now.load();
        heap_peak = base;
        std::istringstream in(text);
        std::ostringstream out;
        mon.util->expand_rep(in, out);
        benchmark::DoNotOptimize(out.view().size());
        peak = heap_peak.load() - base;
    }
    state.counters["line_MB"] = static_cast<double>(text.size()) / 1e6;
    state.counters["peak_heap_MB"] = static_cast<double>(peak) / 1e6;
}
BENCHMARK(BM_ExpandRangesOnOneLine)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
