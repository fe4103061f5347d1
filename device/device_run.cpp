// Framing a run on a card: clearing the card and the test's cores, starting
// the cores, and polling until every core has stopped and every DMA
// descriptor the test programmed has finished.
#include <cstdio>
#include <string>

#include "device/device.h"
#include "device/device_register_name.h"
#include "device/device_model.h"
#include "device/ies_dummy.h"
#include "kisim/ki_dma_engine.h"
#include "kisim/ki_node.h"
#include "kisim/ki_regs.h"
#include "monitor/ft_mon.h"
#include "monitor/ft_util.h"

namespace {

constexpr unsigned PRESET_PAUSE_MS = 20;
// Only the low two bits decide whether a core has stopped; the higher ones may hold anything.
// EXS_CLEARED passes the same test: 0xE1 & 3 = 1.
constexpr unsigned long long EXS_STATE = 3;
constexpr unsigned long long EXS_STOPPED = 1;
constexpr unsigned long long EXS_CLEARED = 0xE1;   // stopped, bits 7..5 set
constexpr unsigned long long ALL_ONES = ~0ull;
constexpr unsigned long long PCISYMR_CLEARED = 0xFFFFFFFF;

// Takes word 0 of a descriptor as read from the card. A status of 0 counts as finished just as
// DMA_STATUS_FINISHED does; every other status keeps is_stopped reporting a run in progress.
bool descriptor_finished(unsigned long long word0)
{
    const unsigned long long status = word0 & DMA_DESC_STATUS;
    return status == 0 || status == DMA_STATUS_FINISHED;
}

// BAR4 offset of word w of descriptor n of user engine k.
unsigned long long udma_descriptor_offset(int k, int n)
{
    // This is the address of the descriptor's first word, and k counts engines across the card,
    // two per core. For k = 3, n = 2: 0x210000 + 0x3000 + 0x40 = 0x213040.
    return 0x210000 + (unsigned long long)(k) * 0x1000 + (unsigned long long)(n) * 0x20;
}

// The privileged engine has one row of descriptors, 0x20 bytes apart, which is room for the four
// 8-byte words that clear_NODE writes. Descriptor 5 begins at 0x2080A0.
unsigned long long pdma_descriptor_offset(int n)
{
    return 0x208000 + (unsigned long long)(n) * 0x20;
}

}  // namespace

// Works in three steps: DMA control words, EXS presets, then the stores that start the cores. The
// control words are skipped when the slot's DMA is already marked idle, because then there is no
// transfer to start or to wait for.
int Device::start(Node* model, const YamlNode& /*scenario*/)
{
    const int slot = int(model->node_num);
    util()->output_mes("-- %s --\n", "start");
    if (monitor->dma_idle[slot] == 0)
        set_dma_ctl(model);
    const std::vector<int> cores = monitor->test_cores[slot];
    // Every preset is in place before the first core starts.
    for (int c : cores) {
        const Core* mc = model->core_at(unsigned(c));
        // A still core gets no preset, since start_cores will not start it. A preset of 0 means
        // that the test asks for none.
        if (mc && !mc->still && mc->exs_preset != 0) {
            write_bar(BAR4, "EXS", mc->exs_preset, c, slot, BAR_FLAG_ANY, 0, 8);
            // The pause follows every preset store, so three cores with presets add 60 ms before
            // the first start.
            advance_clock(PRESET_PAUSE_MS);
        }
    }
    start_cores(model, slot);
    return 1;
}

// Starts the cores one after another with the EXS value that the model holds. It sets the stopped
// flag only for still cores and leaves the flags of the others as they are; is_stopped polls a
// core only while its flag is 0.
void Device::start_cores(Node* model, int slot)
{
    for (int c : std::vector<int>(monitor->test_cores[slot])) {
        const Core* mc = model->core_at(unsigned(c));
        if (!mc)
            continue;
        if (mc->still) {
            // A core that never starts must count as stopped from the outset, so that is_stopped
            // does not wait for it.
            monitor->stopped[slot][c] = 1;
            util()->output_mes("%s: Node%d.Core[%d] does not start because of still flag..\n", type_name.c_str(),
                               slot, c);
            continue;
        }
        // The store starts the core; on an emulated card it also wakes it.
        const unsigned long long exs = mc->user_nonpre->EXS;
        write_bar(BAR4, "EXS", exs, c, slot, BAR_FLAG_OFFSET, 0, 8);
        util()->output_mes("%s: Node%d.Core[%d] started ... (EXS %016llx)\n", type_name.c_str(), slot, c, exs);
    }
}

// One polling step, to be called again until it returns 1. A core of -1 stands for all test cores
// of the slot. The stopped flags and dma_idle keep what earlier calls found, so a core seen
// stopped is not read again, and once DMA is idle the core flags alone give the answer.
unsigned Device::is_stopped(unsigned slot, int core)
{
    util()->output_mes("-- %s --\n", "is_stopped");
    const int s = int(slot);
    unsigned result = 1;
    std::vector<int> cores = core == -1 ? monitor->test_cores[s] : std::vector<int>{core};
    for (int c : cores) {
        if (monitor->stopped[s][c] == 0) {
            unsigned long long exs = 0;
            read_bar(BAR4, "EXS", &exs, c, s, BAR_FLAG_ANY, 0, 8);
            util()->output_mes("DPI: Polling Node%d.CORE[%d].EXS = %016llx...\n", s, c, exs);
            if ((exs & EXS_STATE) == EXS_STOPPED) {
                monitor->stopped[s][c] = 1;
                util()->output_mes("DPI: Node%d.CORE[%d] stopped.\n", s, c);
            }
        }
        // The product stays 1 only if every core asked for has stopped; flags 1, 0, 1 give 0.
        result *= monitor->stopped[s][c];
    }
    if (monitor->dma_idle[s] == 1)
        return result;

    util()->output_mes("DPI: Polling Node%d DMA_DSCR ...\n", s);
    Node* control = monitor->cnt_node[s];
    for (int n = 0; n < PDMA_DESCRIPTORS; ++n) {
        // The control node tells which descriptors the test programmed: a zero word there means
        // that this one was not, and the card is not asked about it.
        if (model_word(control, BAR4, pdma_descriptor_offset(n)) == 0)
            continue;
        unsigned long long word0 = 0;
        read_bar(BAR4, register_name("DMADESP_%03d_0", n).c_str(), &word0, 0, s, BAR_FLAG_ANY, 0, 8);
        if (!descriptor_finished(word0)) {
            monitor->dma_idle[s] = 0;
            // An unfinished descriptor makes the answer 0 even when all cores have stopped, and
            // ends this poll early.
            return 0;
        }
        pdma_done[n] = 1;
    }
    util()->output_mes("DPI: Node%d.P_DMA finished\n", s);
    // This holds only if the user engines below have finished as well; the first unfinished
    // descriptor there sets it back to 0.
    monitor->dma_idle[s] = 1;
    for (int c = 0; c < MAX_CORES; ++c)
        for (int e = 0; e < UDMA_ENGINES_PER_CORE; ++e)
            for (int n = 0; n < UDMA_DESCRIPTORS; ++n) {
                // Engine number across the card, used in both the register name and the offset:
                // core 3, engine 1 is k = 7, so descriptor 2 is read as "DMADES07_002_0".
                const int k = 2 * c + e;
                // dma_done spares finished descriptors another read in later polls, so each call
                // goes on with those still open.
                if (dma_done[c][e][n] || model_word(control, BAR4, udma_descriptor_offset(k, n)) == 0)
                    continue;
                unsigned long long word0 = 0;
                read_bar(BAR4, register_name("DMADES%02d_%03d_0", k, n).c_str(), &word0, c, s, BAR_FLAG_ANY, 0, 8);
                if (!descriptor_finished(word0)) {
                    monitor->dma_idle[s] = 0;
                    return 0;
                }
                dma_done[c][e][n] = 1;
            }
    util()->output_mes("DPI: Node%d.DMA finished\n", s);
    monitor->dma_idle[s] = 1;
    return result;
}

// The card's registers are cleared first, then one core, or every test core when core is -1. With
// no test cores the result is 1.
int Device::clear(int slot, int core)
{
    clear_NODE(slot);
    if (core != -1)
        return clear_CORE(slot, core);
    int result = 1;
    for (int c : std::vector<int>(monitor->test_cores[slot]))
        result = clear_CORE(slot, c);
    return result;
}

int Device::clear_NODE(int slot)
{
    auto put = [&](unsigned bar, const std::string& name, unsigned long long value) {
        write_bar(bar, name.c_str(), value, 0, slot, BAR_FLAG_OFFSET, 0, 8);
    };
    // Not zeroed: the card gets the value that the slot's imp_node model holds.
    put(BAR2, "PCIATBA", monitor->imp_node[slot]->system_common_pre->PCIATBA);
    put(BAR4, "DMACTLP_0", 2);
    put(BAR4, "DMACTLP_1", 0);
    // With the engine stopped, its descriptors are cleared like the other
    // registers: none keeps a transfer of the test before, and the register
    // load gives back only those the test names.
    for (int n = 0; n < PDMA_DESCRIPTORS; ++n)
        for (int w = 0; w < 4; ++w)
            put(BAR4, register_name("DMADESP_%03d_%1d", n, w), 0);
    put(BAR4, "PCISYMR0", PCISYMR_CLEARED);
    // The address register takes the device's flush_offset, while the mask register before it
    // takes a constant.
    put(BAR4, "PCISYAR0", flush_offset);
    put(BAR4, "PCIEXC0", ALL_ONES);
    put(BAR4, "PCIEXC1", ALL_ONES);
    for (int i = 0; i < 3; ++i)
        put(BAR4, register_name("INTVEC%1d", i), ALL_ONES);
    for (int i = 0; i < 16; ++i)
        put(BAR4, register_name("TPHT%02d", i), 0);
    return 1;
}

// The register load writes the core's protected registers (EXSRAR, HCR,
// JIDR, DIDR) only where the test names them: cleared here, none keeps what
// the test before left, such as the job id of its host-memory accesses.
int Device::clear_CORE(int slot, int core)
{
    // EXS comes first, so the core is told to stop before its other registers are cleared under
    // it.
    write_bar(BAR4, "EXS", EXS_CLEARED, core, slot, BAR_FLAG_OFFSET, 0, 8);
    write_bar(BAR2, "SAR", 0, core, slot, BAR_FLAG_OFFSET, 0, 8);
    write_bar(BAR4, "HCR", 0, core, slot, BAR_FLAG_OFFSET, 0, 8);
    write_bar(BAR4, "EXSRAR", 0, core, slot, BAR_FLAG_OFFSET, 0, 8);
    write_bar(BAR4, "JIDR", 0, core, slot, BAR_FLAG_OFFSET, 0, 8);
    write_bar(BAR4, "DIDR", 0, core, slot, BAR_FLAG_OFFSET, 0, 8);
    return 1;
}

// Writes the control words from the model to the card. A user engine's word goes out only if the
// control node marks it as written by the test; the two words of the privileged engine go out
// unconditionally.
int Device::set_dma_ctl(Node* model)
{
    const int slot = int(model->node_num);
    util()->output_mes("-- %s --\n", "set_dma_ctl");
    Node* control = model->control;
    for (int c = 0; c < MAX_CORES; ++c)
        for (int e = 0; e < UDMA_ENGINES_PER_CORE; ++e)
            for (int w = 1; w >= 0; --w) {
                // Here the engines of a core lie 0x10 apart, unlike their descriptors, which lie
                // 0x1000 apart per engine. Core 2, engine 1, word 1 is 0x250000 + 0x2000 + 0x10 +
                // 8 = 0x252018, named "DMACTL05_1".
                const unsigned long long offset = 0x250000 + (unsigned long long)(c) * 0x1000 + e * 0x10 + w * 8;
                if (!(model_word(control, BAR4, offset) & CNT_MARK_WRITE))
                    continue;
                write_bar(BAR4, register_name("DMACTL%02d_%1d", 2 * c + e, w).c_str(), model_word(model, BAR4, offset), c,
                          slot, BAR_FLAG_OFFSET, 0, 8);
            }
    // Word 1 goes before word 0, as in the loop above. Word 0 is the one through which clear_NODE
    // stops the engine, so it is written last, when the other word is in place.
    for (const char* name : {"DMACTLP_1", "DMACTLP_0"})
        write_bar(BAR4, name, model_word(model, BAR4, get_svr_base_addr(name, 0)), 0, slot, BAR_FLAG_OFFSET, 0, 8);
    return 1;
}
