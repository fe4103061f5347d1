// A text dump of a core's registers, the card's translation tables and
// communication registers, the instruction area and the test's
// physical-memory areas (read with the maker's "pci_mmio" tool).
#include <cstdio>
#include <string>

#include "device/device.h"
#include "device/device_register_name.h"
#include "device/device_entry.h"
#include "device/device_svr_map.h"
#include "kisim/ki_util.h"
#include "monitor/ft_program.h"
#include "monitor/ft_shutdown.h"
#include "monitor/ft_util.h"
#include "monitor/ft_yaml.h"

namespace {

constexpr unsigned long long INSTRUCTION_BYTES = 0x300;

// Copies the output of the tool's command line into the dump.
void copy_tool_output(FILE* dump, const std::string& command)
{
    // A tool that cannot be started ends the run. One that starts and then fails is not noticed
    // here; whatever it printed goes into the dump.
    const ProgramRun run = run_shell_command(command, ProgramOutput::Capture);
    if (!run.started)
        exit_pxrun(1);
    std::fwrite(run.output.data(), 1, run.output.size(), dump);
}

}  // namespace

void Device::device_dump_sub(FILE* f, const char* name, int core, int card)
{
    // Each register through the window the name map places it in: most of
    // the dumped registers lie in BAR2, beyond the end of BAR4.
    unsigned offset = 0;
    // These defaults are for a name the map does not hold. read_bar looks the name up again,
    // prints the error and returns 0, so the dump still gets a line for it.
    unsigned bar = BAR4;
    svr_lookup(name, core, &offset, &bar);
    unsigned long long value = 0;
    // BAR_FLAG_ANY dumps registers that the control model does not mark for reading. Without
    // BAR_FLAG_OFFSET the name decides the offset, and the 0 passed here is not used.
    read_bar(bar, name, &value, core, card, BAR_FLAG_ANY, 0, 8);
    std::fprintf(f, "%s: %016llx\n", name, value);
}

void Device::device_dump(const char* path, int core, int card, const YamlNode& node_section)
{
    // When the file cannot be created the method returns without a message and reads nothing from
    // the card.
    FILE* f = std::fopen(path, "w");
    if (!f)
        return;
    // The list is built completely before the first read, and its order is the order of lines in
    // the dump.
    std::vector<std::string> names = {"PCIATBA", "USRCC"};
    for (int i = 0; i <= 20; ++i)
        names.push_back(register_name("PMC%02d", i));
    for (const char* n : {"PSW", "EXS", "IC", "ICE", "VIXR", "VL", "PVL32", "PVL16", "SAR", "PMMR"})
        names.push_back(n);
    for (int i = 0; i < 4; ++i)
        names.push_back(register_name("PMCR%01d", i));
    for (int i = 0; i < 16; ++i)
        names.push_back(register_name("TPHT%02d", i));
    for (int i = 0; i < 64; ++i)
        names.push_back(register_name("SR%02d", i));
    for (int i = 0; i < 4; ++i)
        names.push_back(register_name("CRD%02d", i));
    // Each d adds one DMAATBD name and 256 DMAATB names, 65,792 in all, so this part makes up most
    // of the dump and of its register reads.
    for (int d = 0; d < 256; ++d) {
        names.push_back(register_name("DMAATBD%03d", d));
        for (int e = 0; e < 256; ++e)
            names.push_back(register_name("DMAATB%03d_%03d", d, e));
    }
    for (int i = 0; i < 4096; ++i)
        names.push_back(register_name("PCIATB%04d", i));
    for (int i = 0; i < 1024; ++i)
        names.push_back(register_name("P_CR%04d", i));
    for (const std::string& name : names)
        device_dump_sub(f, name.c_str(), core, card);

    const std::string device_path = register_name("/dev/tqslot%1d", card);
    unsigned long long ic = 0;
    // The content of IC is used as the card address at which the tool starts reading the
    // instruction area.
    read_bar(BAR2, "IC", &ic, core, card, BAR_FLAG_ANY, 0, 8);
    std::fprintf(f, "INSTRUCTION\n");
    char command[160];
    std::snprintf(command, sizeof command, "pci_mmio -f %s -b0 -r -o 0x%016llx -l 0x%08llx", device_path.c_str(), ic,
                  INSTRUCTION_BYTES);
    copy_tool_output(f, command);

    // Without a P_TQMEM section both parts are skipped and the dump ends after the instruction
    // area. A part that is missing or not a list is skipped alone.
    const YamlNode* pmem = node_section.find("P_TQMEM");
    for (const char* part : {"INIT", "EXPD"}) {
        const YamlNode* list = pmem ? pmem->find(part) : nullptr;
        if (!list || !list->is_sequence())
            continue;
        std::fprintf(f, "P_TQMEM:%s \n\n", part);
        for (size_t i = 0; i < list->size(); ++i) {
            const YamlNode& entry = (*list)[i];
            // The start is rounded down to 16 bytes and moved by 0x10000000 per core: addr 0x1238
            // on core 2 becomes 0x20001230.
            const unsigned long long address =
                (entry_number(entry, "addr") & ~0xFull) + ((unsigned long long)(core) << 28);
            // A missing size counts as 0, so 8 bytes are still dumped for such an entry.
            const unsigned long long length = entry_number(entry, "size") + 8;
            std::snprintf(command, sizeof command, "pci_mmio -f %s -b0 -r -o 0x%016llx -l 0x%08llx",
                          device_path.c_str(), address, length);
            std::fprintf(f, "%s\n", command);
            copy_tool_output(f, command);
        }
    }
    Util::close_checked(f, path);
}
