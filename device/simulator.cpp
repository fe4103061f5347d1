// The external-simulation backend; see simulator.h.
#include "device/simulator.h"

#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "device/device_entry.h"
#include "device/device_model.h"
#include "device/ies_dummy.h"
#include "kisim/ki_node.h"
#include "kisim/ki_util.h"
#include "monitor/ft_mon.h"
#include "monitor/ft_shutdown.h"
#include "monitor/ft_util.h"
#include "monitor/ft_yaml.h"

// Drives a simulated card through C functions: registers by name, card and host memory one byte at
// a time. A register access first checks the marks in the model's counter node, then rewrites the
// name, finds its class by stem and calls that class's transfer function, if it has one.
// initialize clears the per-core stopped flags, start launches cores and DMA, and is_stopped is
// then called repeatedly, advancing the simulated clock each time. These calls share the stopped
// and dma_idle flags kept in the monitor, while already_wave spans all slots and runs.
unsigned char already_wave = 0;

namespace {

constexpr unsigned START_PAUSE_MS = 1000;
constexpr unsigned long long EXS_START_BITS = 0xE2;
constexpr unsigned long long DEFAULT_WAVE_START = 100;

// "P_CR" and four digits names communication register n as the simulation
// knows it: "CR" with n / 32 and n % 32. The rewrite is made in a copy.
std::string simulation_name(const char* name)
{
    int n = 0;
    char rest = 0;
    // The trailing %c catches a fifth digit, which makes the count 2, and the length test rejects
    // shorter numbers. Names that fail either test come back unchanged.
    if (std::sscanf(name, "P_CR%4d%c", &n, &rest) == 1 && std::strlen(name) == 8) {
        char text[16];
        // P_CR0035 gives n = 35, so 35 / 32 = 1 and 35 % 32 = 3 make CR01_03.
        std::snprintf(text, sizeof text, "CR%02d_%02d", n / 32, n % 32);
        return text;
    }
    return name;
}

// One class of registers as the simulation knows them: the stems of its
// names and the interface functions that move a value. The core class has
// none: its registers are accepted but not transferred.
struct register_class {
    int type;
    std::span<const char* const> stems;
    // Null means that no transfer takes place, so a read leaves *value as the caller set it. The
    // name is a non-const pointer, which is why callers pass the buffer of their own string copy.
    void (*read)(char* name, ies_u64* value);
    void (*write)(char* name, ies_u64 value);
};

constexpr const char* CORE_STEMS[] = {"USRCC", "PSW", "IC", "ICE", "TMPICE", "VIXR", "EXS",
                                      "SAR", "HCR", "EXSRAR", "PMC", "SR", "VR", "VM",
                                      "PMMR", "PMCR", "CRD", "ATBD", "ATB", "VL", "PVL"};
constexpr const char* DMU_STEMS[] = {"STM", "TPHBP", "PCISYAR", "PCISYMR", "TPHT", "DMACTL",
                                     "DMADES", "DMAJIDR", "PCIATB", "PCIATBA", "DMAATBD", "DMAATB",
                                     "DMACTLP", "DMADESP", "PCIRCVSYC", "JIDR"};
constexpr const char* NODE_STEMS[] = {"SYNC", "P_CR", "CPMC", "CPMMR", "CR"};
constexpr const char* DGU_STEMS[] = {"INTVEC", "PCIEXC", "DIDR"};

// In the order a name is classified: the first class holding its stem.
const register_class CLASSES[] = {
    {1, CORE_STEMS, nullptr, nullptr},
    {2, DMU_STEMS, read_svr_DMU, write_svr_DMU},
    {3, NODE_STEMS, read_node_svr, write_node_svr},
    {4, DGU_STEMS, read_svr_DGU, write_svr_DGU},
};

// The class of a name by its stem (the name without "_" and digits), or
// null for none.
const register_class* class_of(const char* name)
{
    // Dropping digits and underscores folds all instances of a register into one stem:
    // DMADES06_003_0 becomes DMADES.
    std::string stem;
    for (const char* p = name; *p; ++p)
        if (*p != '_' && (*p < '0' || *p > '9'))
            stem += *p;
    // The whole stem must match, not a prefix, so PMC01 finds PMC and is not confused with PMCR or
    // PMMR.
    for (const register_class& rc : CLASSES)
        for (const char* s : rc.stems)
            if (stem == s)
                return &rc;
    return nullptr;
}

// A register name the simulation cannot place ends the run as a failure.
void unknown_register(Util* util, const char* format, const char* name)
{
    util->output_err(format, name);
    exit_pxrun(1);
}

// Calls visit(host address) for every byte of the list's entries ("addr",
// "size") that the model's DMAATB, under JID jid, places in host memory.
template <class Visit>
void for_each_host_byte(Node* model, const YamlNode& list, unsigned char jid, Visit visit)
{
    for (size_t i = 0; i < list.size(); ++i) {
        const unsigned long long address = entry_number(list[i], "addr");
        const unsigned long long size = entry_number(list[i], "size");
        // Each byte is translated on its own, so an entry may cross page boundaries or contain
        // holes; a size of 0 visits nothing.
        for (unsigned long long o = 0; o < size; ++o) {
            unsigned long long exc = 0;
            unsigned type = 0;
            const unsigned long long host = model->addressTranslation(jid, address + o, false, &exc, &type);
            if (exc != 0 || host == 0 || type != GX_SPACE_HOST)
                continue;   // no host page behind this byte
            visit(host);
        }
    }
}

}  // namespace

int Simulator::get_svr_type(const char* name)
{
    const register_class* rc = class_of(name);
    return rc ? rc->type : -1;
}

int Simulator::final_check(char* /*list_file*/, int /*slot*/)
{
    return 1;
}

int Simulator::close(int /*slot*/)
{
    return 1;
}

// The slot is ignored and the flags of every card in test_cores are cleared. A flag left at 1 from
// an earlier run would make is_stopped skip that core and count it as finished.
int Simulator::initialize(int /*slot*/)
{
    for (auto& [card, cores] : monitor->test_cores)
        for (int c : cores)
            monitor->stopped[card][c] = 0;
    return 1;
}

// The core argument is ignored: all test cores of the slot are cleared, after the SRAM and the
// node.
int Simulator::clear(int slot, int /*core*/)
{
    llc_sram_clear();
    clear_NODE(slot);
    // The loop runs over a copy, so it does not depend on the monitor's list staying unchanged
    // during the calls.
    for (int c : std::vector<int>(monitor->test_cores[slot]))
        clear_CORE(slot, c);
    return 1;
}

int Simulator::start(Node* model, const YamlNode& /*scenario*/)
{
    const int slot = int(model->node_num);
    int ft = 0;
    int unit = 0;
    // FT00012_U003 gives ft = 12 and unit = 3; a number that does not parse stays 0.
    std::sscanf(monitor->FT_NAME.c_str(), "FT%05d_U%03d", &ft, &unit);
    set_ft_name(ft, unit);
    if (!already_wave) {
        int ok = 0;
        // A start time of 0 means the dump waits for the test named in wave_start_ft and then uses
        // the default time. With any other value the first start switches it on, whatever the
        // test.
        if (monitor->wave_start_time == 0) {
            if (monitor->wave_start_ft == monitor->FT_NAME)
                wave_on(DEFAULT_WAVE_START, &ok);
        } else {
            wave_on(monitor->wave_start_time, &ok);
        }
        // The flag is set only when wave_on reports success, so a failed attempt is repeated at
        // the next start.
        if (ok)
            already_wave = 1;
    }
    const std::vector<int> cores = monitor->test_cores[slot];
    for (int c : cores) {
        const Core* mc = model->core_at(unsigned(c));
        // Cores with a preset are started twice: here with the preset value, then, after the clock
        // has advanced, with their real EXS in the second loop. Still cores take part in neither.
        if (mc && !mc->still && mc->exs_preset != 0)
            sim_start_nCORE(mc->exs_preset, c);
    }
    advance_clock(START_PAUSE_MS);
    for (int c : cores) {
        const Core* mc = model->core_at(unsigned(c));
        if (!mc)
            continue;
        // A still core is marked stopped at once; otherwise its 0 would hold the product in
        // is_stopped at 0.
        if (mc->still) {
            monitor->stopped[slot][c] = 1;
            util()->output_mes("%s: Node%d.Core[%d] does not start because of still flag..\n", type_name.c_str(),
                               slot, c);
            continue;
        }
        // The start bits are added only to the value passed on, so an EXS of 1 starts the core
        // with E3 while the message shows 1.
        sim_start_nCORE(mc->user_nonpre->EXS | EXS_START_BITS, c);
        util()->output_mes("%s: Node%d.Core[%d] started ... (EXS %016llx)\n", type_name.c_str(), slot, c,
                           mc->user_nonpre->EXS);
    }
    // A nonzero flag means there is no DMA to run: the DMU is not started, and is_stopped skips
    // the descriptor scan.
    if (monitor->dma_idle[slot])
        return 1;
    set_dma_ctl(model);
    ies_start_DMU();
    return 1;
}

// Answers for the whole slot, whatever core is given. The result is a product of flags, so a
// single running core or busy DMA makes it 0. Since the clock moves only when told to, each poll
// also lets the simulation proceed.
unsigned Simulator::is_stopped(unsigned slot, int /*core*/)
{
    const int s = int(slot);
    advance_clock(START_PAUSE_MS);
    unsigned result = 1;
    const std::vector<int> cores = monitor->test_cores[s];
    for (int c : cores) {
        // The flag is latched: a core once marked stopped is not read again.
        if (monitor->stopped[s][c] == 0) {
            unsigned long long exs = 0;
            read_bar(BAR4, "EXS", &exs, c, s, BAR_FLAG_ANY, 0, 8);
            util()->output_mes("DPI: Polling Node%d.CORE[%d].EXS = %016llx...\n", s, c, exs);
            if ((exs & 3) == 1) {
                monitor->stopped[s][c] = 1;
                util()->output_mes("DPI: Node%d.CORE[%d] stopped.\n", s, c);
            }
        }
        result *= monitor->stopped[s][c];
    }
    // The low four bits decide, and 0 and 14 both count as finished: a word ending in E is done,
    // one ending in 1 is not.
    auto unfinished = [](unsigned long long word0) {
        const unsigned long long status = word0 & 15;
        return status != 0 && status != 14;
    };
    if (monitor->dma_idle[s] == 0) {
        bool idle = true;
        char name[32];
        // The scan ends at the first unfinished descriptor, and the next poll starts again from
        // descriptor 0.
        for (int n = 0; n < PDMA_DESCRIPTORS && idle; ++n) {
            unsigned long long word0 = 0;
            std::snprintf(name, sizeof name, "DMADESP_%03d_0", n);
            read_bar(BAR4, name, &word0, 0, s, BAR_FLAG_ANY, 0, 8);
            if (unfinished(word0)) {
                util()->output_mes("P_dmades[%d][%d] not finished.  %016llx\n", s, n, word0);
                idle = false;
            }
        }
        if (idle) {
            util()->output_mes("DPI: Node%d.P_DMA finished\n", s);
            // The per-core descriptors are looked at only once all P_DMA descriptors have
            // finished.
            for (size_t i = 0; i < cores.size() && idle; ++i)
                for (int e = 0; e < 2 && idle; ++e)
                    for (int n = 0; n < UDMA_DESCRIPTORS && idle; ++n) {
                        unsigned long long word0 = 0;
                        // Each core owns two consecutive engines: core 3 has DMADES06 and
                        // DMADES07.
                        std::snprintf(name, sizeof name, "DMADES%02d_%03d_0", 2 * cores[i] + e, n);
                        read_bar(BAR4, name, &word0, cores[i], s, BAR_FLAG_ANY, 0, 8);
                        if (unfinished(word0)) {
                            util()->output_mes("dmades[%d][%d] not finished.  %016llx\n", e, n, word0 & 15);
                            idle = false;
                        }
                    }
            if (idle)
                util()->output_mes("DPI: Node%d.DMA finished\n", s);
        }
        // Once set, this keeps later polls from scanning the descriptors again.
        monitor->dma_idle[s] = idle ? 1 : 0;
    }
    result *= monitor->dma_idle[s];
    // The SRAM is cleared only after all cores and the DMA have finished, and only if it is not
    // already reported clear.
    if (result != 0 && is_sram_clear() == 0)
        llc_sram_clear();
    return result;
}

// *out stays untouched when the mark forbids the read or the class has no read function, and the
// verbose message prints it regardless. Callers must therefore initialize it.
void Simulator::read_bar(unsigned bar_index, const char* name, unsigned long long* out, int core, int slot, int flag,
                         unsigned long long offset, unsigned /*size*/)
{
    // This address serves the mark lookup and the message; the transfer itself goes by name.
    const unsigned long long at = (flag & BAR_FLAG_OFFSET) ? offset : get_svr_base_addr(name, core);
    // This value stands for registers that bypass the marks; for the others the model's word
    // replaces it.
    unsigned long long attribute = 1;
    const bool always = std::strncmp(name, "VM", 2) == 0 || std::strncmp(name, "IC", 2) == 0 || (flag & BAR_FLAG_ANY);
    if (!always)
        attribute = model_word(monitor->cnt_node[slot], bar_index, at);
    if (!(attribute & CNT_MARK_READ))
        return;
    // The rewrite must come before classification: P_CR0035 would reduce to the stem PCR, which no
    // class holds, whereas CR01_03 reduces to CR.
    std::string sim_name = simulation_name(name);
    const register_class* rc = class_of(sim_name.c_str());
    if (!rc)
        unknown_register(util(), "PXR: [Error]  no such svr. cannot recognize %s\n", name);
    else if (rc->read)
        rc->read(sim_name.data(), out);
    if (monitor->mode & mode_bit(MODE_BIT_VERBOSE))
        util()->output_mes("PXR: Reading tq%d:bar%d \"%s\"(%08llx) -> %016llx\n", slot, bar_index, sim_name.c_str(),
                           at, *out);
}

void Simulator::write_bar(unsigned bar_index, const char* name, unsigned long long data, int core, int slot, int flag,
                          unsigned long long offset, unsigned /*size*/)
{
    const bool direct = std::strcmp(name, "DIRECT") == 0;
    const unsigned long long at = direct ? offset : get_svr_base_addr(name, core);
    unsigned long long attribute = 2;
    // A slot without a counter node has no marks to consult, so its writes pass; testing this here
    // also keeps a null node from reaching model_word.
    const bool always = flag == 1 || flag == 4 || !monitor->cnt_node[slot] || std::strncmp(name, "VM", 2) == 0 ||
                        std::strcmp(name, "PMC00") == 0;
    if (!always)
        attribute = model_word(monitor->cnt_node[slot], bar_index, get_svr_base_addr(name, core));
    if (!(attribute & CNT_MARK_WRITE))
        return;
    std::string sim_name = simulation_name(name);
    const register_class* rc = class_of(sim_name.c_str());
    if (!rc)
        unknown_register(util(), "PXR: [Error]  %s no such svr. cannot recognize\n", name);
    else if (rc->write)
        rc->write(sim_name.data(), data);
    if (monitor->mode & mode_bit(MODE_BIT_VERBOSE))
        util()->output_mes("PXR: write_bar%d tq%d.CORE%d SVR \"%s\"(%08llx) [%016llx], flag=%d \n", bar_index, slot,
                           core, sim_name.c_str(), at, data, int(attribute));
}

// Card memory is little-endian both ways: byte i of a value is the byte at
// address + i.
int Simulator::write_bar01(unsigned long long address, unsigned long long data, int /*slot*/, int size,
                           unsigned /*page_mode*/)
{
    if (monitor->mode & mode_bit(MODE_BIT_VERBOSE))
        util()->output_mes("DBG: write_bar01  %016llx <- %016llx \n", address, data);
    // The limit of 8 matches the bytes in data; a larger shift would be undefined. With size 2,
    // 0x1234 puts 34 at address and 12 at address + 1.
    for (int i = 0; i < size && i < 8; ++i)
        tqmem_write1B(address + unsigned(i), (data >> (8 * i)) & 0xFF);
    return 1;
}

int Simulator::read_bar01(unsigned long long address, unsigned long long* out, int slot, int size,
                          unsigned /*page_mode*/, unsigned /*direct*/)
{
    unsigned long long value = 0;
    for (int i = 0; i < size && i < 8; ++i) {
        unsigned long long byte = 0;
        tqmem_read1B(address + unsigned(i), &byte);
        // The mask keeps stray upper bits of one byte out of its neighbours. Bytes beyond size
        // stay 0, so short reads are zero-extended.
        value |= (byte & 0xFF) << (8 * i);
    }
    *out = value;
    if (monitor->mode & mode_bit(MODE_BIT_VERBOSE))
        util()->output_mes("PXR: read_bar01(tq%d) %016llx -> %016llx\n", slot, address, value);
    return 1;
}

// Returns 0 when the section has no L_GXMEM INIT list, in which case nothing is transferred.
int Simulator::write_gx_mem(Node* model, const YamlNode& node_section)
{
    util()->output_mes("-- %s --\n", "write_gx_mem");
    if (!check2(node_section, "L_GXMEM", "INIT"))
        return 0;
    util()->output_mes("PXR:  transfer gx memory to simulator.\n");
    // The translated address is a real pointer in this process, and the simulation receives the
    // byte under that same address. INIT entries are translated under JID 0.
    for_each_host_byte(model, node_section["L_GXMEM"]["INIT"], 0, [](unsigned long long host) {
        gxmem_write1B(host, *reinterpret_cast<const unsigned char*>(host));
    });
    return 1;
}

// The reverse of write_gx_mem: the simulation's bytes overwrite the model's host memory in place,
// for the ranges listed under EXPD.
int Simulator::read_gx_mem(Node* model, const YamlNode& node_section)
{
    if (!check2(node_section, "L_GXMEM", "EXPD"))
        return 0;
    Core* c0 = model->core_at(0);
    // Translation uses the low eight bits of core 0's JIDR, or 0 if the model has no core 0.
    const unsigned char jid = c0 ? (unsigned char)(c0->system_protect_nonpre->JIDR & 0xFF) : 0;
    for_each_host_byte(model, node_section["L_GXMEM"]["EXPD"], jid, [](unsigned long long host) {
        unsigned long long v = 0;
        gxmem_read1B(host, &v);
        *reinterpret_cast<unsigned char*>(host) = (unsigned char)(v & 0xFF);
    });
    return 1;
}
