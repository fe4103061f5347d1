// The monitor's own cost per test: pxrun runs a catalog of many small
// one-core tests on emulated cards in a sandbox made by tools/sandbox.
// Each program is a single monitor call, so the time is almost all the
// monitor's (reading and parsing the FT files, loading the card, starting
// and polling the core, comparing, logging).
//
// The arguments are the number of tests, of tests per FT file and of cards;
// every card runs the whole catalog in a monitor process of its own. A run
// of one test gives the fixed cost of a pxrun run; the difference to a run
// of many is the cost per test. The process driver sleeps a second before it
// waits for the card processes, which run their tests meanwhile: only a
// catalog that takes longer shows its cost per test. With one test per file every test pays for a
// file of its own, and the file after the running one is parsed ahead while
// it runs; with all tests in one file there is one parse for the catalog.
//
// Beside the time per test, the counters give the CPU time and the page
// faults of pxrun and its card processes per test and card: on a loaded
// host the CPU time tells the monitor's own cost better than the time. For
// a catalog of more than one test, "extra_" counters give the same less the
// fixed cost: a run of the catalog's first test alone is measured too, and
// taken off.
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "monitor/ft_paths.h"
#include "platform/orvsig/orvsig_container.h"
#include "tests/support/run_program.h"

namespace {

constexpr unsigned FT_KEY = 2847316059u;

// One test document: core 0 stores its test number and stops; the stored
// word and the register are compared.
std::string test_document(const std::string& name, int number)
{
    char word[24];
    std::snprintf(word, sizeof word, "%04x", number);
    return "- FT_NAME: " + name +
           "\n"
           "  FT_MODE: 0013_0000_0000_0000\n"
           "  NODE_RUN_MODE: SINGLE_NODE_PARA\n"
           "  CORE_RUN_MODE: SINGLE_CORE_ONCE\n"
           "  SCENARIO:\n"
           "    L_NODE0:\n"
           "      P_TQMEM:\n"
           "        EXPD:\n"
           "          - {addr: \"200000\", size: \"8\", byte: \"8\", data: [\"0000_0000_0000_" +
           word +
           "\"]}\n"
           "      L_CORE0:\n"
           "        CORE_SVR:\n"
           "          INIT: {IC: \"0000_0000_0000_1000\"}\n"
           "          EXPD: {SR01: \"0000_0000_0000_" +
           word +
           "\"}\n"
           "        L_TQMEM_INST:\n"
           "          - \"0601_0000_0000_" +
           word +
           "\"\n"
           "          - \"0602_0000_0020_0000\"\n"
           "          - \"1101_0082_0000_0000\"\n"
           "          - \"3f00_0000_0000_0000\"\n";
}

// A catalog of the sandbox's first test alone.
std::string first_test_catalog()
{
    return ft_catalog_dir() + "first.cata";
}

// A sandbox of cards with one core each, the tests in files of per_file
// tests each, and their catalog; the catalog's path, empty when the sandbox
// could not be made.
std::string make_sandbox(int tests, int per_file, int cards)
{
    char tmpl[] = "/tmp/pxrun-bench-XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
        return "";
    setenv("PXRUN_ROOT", tmpl, 1);
    if (run_program_collecting({SANDBOX_SCRIPT, std::to_string(cards), "0x1", "1"}) != 0)
        return "";
    std::string catalog;
    for (int file = 0; file < tests / per_file; ++file) {
        char base[16];
        std::snprintf(base, sizeof base, "FT%05d", 20000 + file);
        std::string yaml;
        for (int t = 0; t < per_file; ++t) {
            char name[32];
            std::snprintf(name, sizeof name, "%s_U%03d", base, t);
            yaml += test_document(name, file * per_file + t + 1);
            catalog += std::string(name) + "\n";
        }
        std::ofstream(ft_ft_dir() + base + ".orv", std::ios::binary)
            << orvsig::pack({{"TQ_CONFIG", yaml}}, FT_KEY);
    }
    const std::string path = ft_catalog_dir() + "bench.cata";
    std::ofstream(path) << catalog;
    std::ofstream(first_test_catalog()) << catalog.substr(0, catalog.find('\n') + 1);
    return path;
}

// CPU seconds and page faults of the waited-for child processes so far.
struct ChildUsage {
    double cpu = 0;
    double faults = 0;
};

ChildUsage child_usage()
{
    struct rusage u {};
    getrusage(RUSAGE_CHILDREN, &u);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return {seconds(u.ru_utime) + seconds(u.ru_stime), double(u.ru_minflt + u.ru_majflt)};
}

size_t count_of(const std::string& text, const std::string& word)
{
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++n;
    return n;
}

void remove_sandbox()
{
    if (const char* root = getenv("PXRUN_ROOT"))
        run_program_collecting({"rm", "-rf", "--", root});
    unsetenv("PXRUN_ROOT");
}

void BM_CatalogOfSmallTests(benchmark::State& state)
{
    if (geteuid() != 0) {
        state.SkipWithError("needs root: the monitor's files belong to the group roruzez");
        return;
    }
    run_program_collecting({"groupadd", "-f", "roruzez"});
    const int tests = static_cast<int>(state.range(0));
    const int cards = static_cast<int>(state.range(2));
    const std::string catalog = make_sandbox(tests, static_cast<int>(state.range(1)), cards);
    if (catalog.empty()) {
        state.SkipWithError("could not make the sandbox");
        remove_sandbox();
        return;
    }
    const std::string path = std::string(getenv("PXRUN_ROOT")) + "/bin:" + getenv("PATH");
    const std::string saved_path = getenv("PATH");
    setenv("PATH", path.c_str(), 1);
    // The usage of a run of the catalog; false when pxrun failed.
    auto run = [](const std::string& cata, ChildUsage& used) {
        const ChildUsage before = child_usage();
        const int status = run_program_collecting({PXRUN_BIN, "-a", cata});
        const ChildUsage after = child_usage();
        used.cpu += after.cpu - before.cpu;
        used.faults += after.faults - before.faults;
        return status == 0;
    };
    ChildUsage used;
    for (auto _ : state) {
        if (!run(catalog, used)) {
            state.SkipWithError("pxrun failed");
            break;
        }
    }
    const auto runs = static_cast<size_t>(state.iterations());
    ChildUsage fixed;
    if (tests > 1) {
        for (size_t r = 0; r < runs; ++r)
            if (!run(first_test_catalog(), fixed)) {
                state.SkipWithError("pxrun failed on the first test alone");
                break;
            }
    }
    setenv("PATH", saved_path.c_str(), 1);
    // pxrun ends with 0 on a failed comparison too: the card logs tell.
    const size_t tests_run = runs * static_cast<size_t>(tests) + (tests > 1 ? runs : 0);
    for (int card = 0; card < cards; ++card) {
        std::ifstream log_file(ft_card_log_path(card));
        const std::string log((std::istreambuf_iterator<char>(log_file)), std::istreambuf_iterator<char>());
        if (count_of(log, "<RESULT: OK>") != tests_run || count_of(log, "<RESULT: NG>") != 0)
            state.SkipWithError("a test did not pass");
    }
    remove_sandbox();
    state.counters["per_test"] =
        benchmark::Counter(tests, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    const double test_runs = double(runs) * tests * cards;
    state.counters["cpu_per_test_and_card"] = used.cpu / test_runs;
    state.counters["faults_per_test_and_card"] = used.faults / test_runs;
    if (tests > 1) {
        const double extra_runs = double(runs) * (tests - 1) * cards;
        state.counters["extra_cpu_per_test_and_card"] = (used.cpu - fixed.cpu) / extra_runs;
        state.counters["extra_faults_per_test_and_card"] = (used.faults - fixed.faults) / extra_runs;
    }
}

BENCHMARK(BM_CatalogOfSmallTests)
    ->ArgNames({"tests", "per_file", "cards"})
    ->Args({1, 1, 1})
    ->Args({50, 1, 1})
    ->Args({50, 50, 1})
    ->Args({400, 1, 1})
    ->Args({400, 50, 1})
    ->Args({1, 1, 2})
    ->Args({400, 1, 2})
    ->Args({1, 1, 4})
    ->Args({400, 1, 4})
    ->Args({1, 1, 8})
    ->Args({400, 1, 8})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
