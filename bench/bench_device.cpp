// Device-layer throughput on the real-card target over an emulated card:
// a card's register image stored and read back by PIO and by privileged
// DMA, and a 64 MiB memory image written unit by unit through the card
// memory window and read back by DMA, beside memcpy of the same bytes. The
// card works on threads of its own: the rates are of wall-clock time.
#include <benchmark/benchmark.h>
#include <ftw.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "device/device.h"
#include "kisim/ki_host_mem.h"
#include "kisim/ki_node.h"
#include "monitor/ft_mon.h"
#include "monitor/ft_page_registry.h"
#include "monitor/ft_util.h"
#include "monitor/ft_yaml.h"
#include "platform/emu_card.h"

extern char** environ;

namespace {

constexpr int SLOT = 0;
constexpr int PAGE_2M = 1;
constexpr unsigned long long MEMORY_IMAGE = 64ull << 20;
constexpr unsigned long long AREA = 0x1ffff8;   // the largest area of one read-back page
// Bytes one core and the card move in a DMA register transfer.
constexpr unsigned long long CORE_IMAGE = 0x60000 + 0x10120;
constexpr unsigned long long NODE_IMAGE = 0x11F100 + 0x700A0;

// A sandbox with one card, made once for the program.
void make_sandbox()
{
    static bool made = [] {
        char tmpl[] = "/tmp/pxrun-bench-XXXXXX";
        static std::string root = mkdtemp(tmpl);
        setenv("PXRUN_ROOT", root.c_str(), 1);
        const std::string script = std::string(PXRUN_SOURCE_DIR) + "/tools/sandbox";
        char* argv[] = {const_cast<char*>(script.c_str()), const_cast<char*>("1"), const_cast<char*>("18"),
                        const_cast<char*>("1"), nullptr};
        pid_t pid;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) == 0)
            waitpid(pid, nullptr, 0);
        // The card registry is made before the handler is registered, so
        // that it is destroyed after the handler has run (statics made later
        // are destroyed first, and the handler would walk a freed registry).
        emu_cards_release_idle();
        std::atexit([] {
            emu_cards_release_idle();
            nftw(root.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
                 FTW_DEPTH | FTW_PHYS);
        });
        return true;
    }();
    (void)made;
}

struct Rig {
    FT_Monitor mon;
    std::unique_ptr<Node> imp = std::make_unique<Node>(MAX_CARD_CORES, "Exp", 0, 0);
    std::unique_ptr<Node> cnt = std::make_unique<Node>(MAX_CARD_CORES, "Exp", 0, 0);
    Asic dev;
    std::vector<void*> pages;

    Rig()
    {
        make_sandbox();
        mon.test_cores[SLOT] = {0};
        mon.mem_size[SLOT] = 1ull << 30;
        mon.mode = 0;
        imp->control = cnt.get();
        mon.imp_node[SLOT] = imp.get();
        mon.cnt_node[SLOT] = cnt.get();
        mon.svr_page[0] = page();
        mon.svr_page2[0] = page();
        mon.node_page = page();
        mon.node_page2 = page();
        // Every register is written and read back.
        for (Core* c : {cnt->cores[0]}) {
            std::memset(c->user_pre, 3, sizeof *c->user_pre);
            std::memset(c->user_nonpre, 3, sizeof *c->user_nonpre);
            std::memset(c->system_protect_pre, 3, sizeof *c->system_protect_pre);
            std::memset(c->system_protect_nonpre, 3, sizeof *c->system_protect_nonpre);
        }
        std::memset(cnt->system_common_pre, 3, sizeof *cnt->system_common_pre);
        std::memset(cnt->system_common_nonpre, 3, sizeof *cnt->system_common_nonpre);
        dev.monitor = &mon;
        dev.type_name = "ASIC";
        dev.initialize(SLOT);
    }
    ~Rig()
    {
        dev.close(SLOT);
        for (void* p : pages)
            if (const size_t n = ft_page_take(p)) {
                host_mem_unregister(p);
                munmap(p, n);
            }
    }
    void* page()
    {
        pages.push_back(mon.util->get_page(PAGE_2M, 0));
        return pages.back();
    }
};

const YamlNode& empty_document()
{
    static const YamlFile f = yaml_parse("{}", "empty");
    return f[0];
}

void register_image(benchmark::State& state, bool pio, bool store)
{
    Rig rig;
    rig.mon.pio_trans = pio;
    for (auto _ : state) {
        if (store)
            rig.dev.store_svr_to_device(rig.imp.get(), empty_document());
        else
            rig.dev.load_svr_from_device(rig.imp.get(), empty_document());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * (CORE_IMAGE + NODE_IMAGE)));
}

void BM_RegisterImageStorePio(benchmark::State& s) { register_image(s, true, true); }
void BM_RegisterImageStoreDma(benchmark::State& s) { register_image(s, false, true); }
void BM_RegisterImageLoadPio(benchmark::State& s) { register_image(s, true, false); }
void BM_RegisterImageLoadDma(benchmark::State& s) { register_image(s, false, false); }
BENCHMARK(BM_RegisterImageStorePio)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RegisterImageStoreDma)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RegisterImageLoadPio)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RegisterImageLoadDma)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RegisterImageMemcpy(benchmark::State& state)
{
    std::vector<char> from(CORE_IMAGE + NODE_IMAGE, 1), to(CORE_IMAGE + NODE_IMAGE);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * from.size()));
}
BENCHMARK(BM_RegisterImageMemcpy);

// The memory image as the monitor writes one: every 8-byte unit one window
// access.
void BM_MemoryImageWrite64MiB(benchmark::State& state)
{
    Rig rig;
    for (auto _ : state)
        for (unsigned long long a = 0; a < MEMORY_IMAGE; a += 8)
            rig.dev.write_bar01(a, a, SLOT, 8, 0);
    state.SetBytesProcessed(int64_t(state.iterations() * MEMORY_IMAGE));
}
BENCHMARK(BM_MemoryImageWrite64MiB)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// Read-back by DMA of the areas of an "EXPD" list covering 64 MiB.
void BM_MemoryImageReadBack64MiB(benchmark::State& state)
{
    Rig rig;
    for (unsigned long long a = 0; a < MEMORY_IMAGE; a += 8)
        rig.dev.write_bar01(a, a, SLOT, 8, 0);
    std::string text = "P_TQMEM:\n  EXPD:\n";
    unsigned long long covered = 0;
    char line[96];
    for (unsigned long long a = 0; a < MEMORY_IMAGE; a += AREA) {
        const unsigned long long size = MEMORY_IMAGE - a < AREA ? MEMORY_IMAGE - a : AREA;
        std::snprintf(line, sizeof line, "    - {addr: \"%llx\", size: \"%llx\"}\n", a, size);
        text += line;
        covered += size;
    }
    const YamlFile section = yaml_parse(text, "areas");
    for (auto _ : state)
        rig.dev.read_mem(rig.imp.get(), section[0], "P_TQMEM");
    state.SetBytesProcessed(int64_t(state.iterations() * covered));
}
BENCHMARK(BM_MemoryImageReadBack64MiB)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_MemoryImageMemcpy64MiB(benchmark::State& state)
{
    std::vector<char> from(MEMORY_IMAGE, 1), to(MEMORY_IMAGE);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * MEMORY_IMAGE));
}
BENCHMARK(BM_MemoryImageMemcpy64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
