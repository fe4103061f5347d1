// Card discovery through the device nodes and the card driver's sysfs
// attributes, and the narrowing to the selected cards.
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "monitor/ft_mon.h"
#include "monitor/ft_paths.h"
#include "monitor/ft_program.h"
#include "monitor/ft_shell.h"
#include "monitor/ft_util.h"
#include "monitor/ft_value_text.h"

namespace {

// The first line that a shell command prints; false when the command
// cannot be started or prints nothing.
bool first_output_line(const std::string& command, std::string& line)
{
    const ProgramRun run = run_shell_command(command, ProgramOutput::Capture);
    line = run.output.substr(0, run.output.find('\n') + 1);
    return run.started && !line.empty();
}

// "cat <root>/sys`udevadm info -q path -n tqslot<n>`/<attribute>": the
// attribute file of the card driver for slot n.
std::string attribute_command(int slot, const char* attribute)
{
    return "cat " + shell_quote(ft_sysfs_path("")) + "\"`udevadm info -q path -n tqslot" + std::to_string(slot) +
           "`\"/" + attribute;
}

// The slot number of a device node named "tqslot<n>"; -1 for any other name
// and for slots outside 0..7.
int slot_of_name(const std::string& name, const std::string& base)
{
    if (name.compare(0, base.size(), base) != 0)
        return -1;
    const int slot = decimal_number(std::string_view(name).substr(base.size()), 3);
    return slot >= 0 && slot < MAX_CARDS ? slot : -1;
}

}  // namespace

// Read from the directory itself, so that a selection of cards can be
// checked against it before discovery runs any command.
std::optional<std::vector<int>> FT_Monitor::device_node_slots()
{
    const std::string node = ft_path(ft_paths::DEVICE_NODE);
    const size_t cut = node.find_last_of('/') + 1;
    const std::string base = node.substr(cut);
    DIR* dir = opendir(node.substr(0, cut).c_str());
    if (dir == nullptr)
        return std::nullopt;
    std::vector<int> slots;
    while (const dirent* e = readdir(dir))
        if (const int slot = slot_of_name(e->d_name, base); slot >= 0)
            slots.push_back(slot);
    closedir(dir);
    std::sort(slots.begin(), slots.end());
    slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
    return slots;
}

int FT_Monitor::read_tq_config_file()
{
    active_cores.clear();
    const std::optional<std::vector<int>> slots = device_node_slots();
    if (!slots)
        return -1;

    for (const int n : *slots) {
        std::string line;
        unsigned long long mask = 0;
        if (first_output_line(attribute_command(n, "cores_enable"), line) &&
            std::sscanf(line.c_str(), "%llx", &mask) == 1) {
            uint32_t enabled = 0;
            for (int i = 0; i < MAX_CARD_CORES; ++i)
                if (mask & (1ull << i)) {
                    active_cores[n].push_back(i);
                    util->output_mes("    Found Physical Core[%d]...\n", i);
                    logical_core[i] = enabled++;
                }
        }
        unsigned long long gib = 0;
        if (first_output_line(attribute_command(n, "memory_size"), line) &&
            std::sscanf(line.c_str(), "%llu", &gib) == 1 && gib <= (~0ull >> 30)) {
            mem_size[n] = gib << 30;
            util->output_mes("PXR: [Info]  tq%d Memory Size = %llu GB\n", n, gib);
        }
        long long partitioning = 0;
        if (first_output_line(attribute_command(n, "partitioning_mode"), line) &&
            std::sscanf(line.c_str(), "%lld", &partitioning) == 1 && partitioning != 0) {
            numa[n] = 1;
            util->output_mes("PXR: [Info]  tq%d NUMA on..\n", n);
        }
        if (first_output_line(attribute_command(n, "chip_id"), line))
            chip_id[n] = line;
        if (first_output_line(attribute_command(n, "serial"), line))
            serial[n] = line;
    }
    return 1;
}

bool FT_Monitor::detect_active_node_core()
{
    if (node.empty())
        return true;
    std::vector<int> cards;
    for (const auto& [card, cores] : active_cores)
        cards.push_back(card);
    if (util->analyze_nc_option(node.c_str(), cards) == 0) {
        util->output_err("PXR: [Error] illegal node specified \"%s\".\n", node.c_str());
        return false;
    }
    for (auto it = active_cores.begin(); it != active_cores.end();)
        if (std::find(cards.begin(), cards.end(), it->first) == cards.end())
            it = active_cores.erase(it);
        else
            ++it;
    return true;
}
