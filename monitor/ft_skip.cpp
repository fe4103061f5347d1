/*
 * Decides whether one test runs on a card, working only from the facts passed in. decide_skip
 * applies its checks in a fixed order, and the first that fails settles the code: mode bits, name
 * selection and excludes, required physical cores, then quick mode. A test that passes them all
 * keeps the default SKIP_RUN.
 */
#include "monitor/ft_skip.h"

#include <algorithm>

#include "monitor/ft_util.h"

namespace {

constexpr bool bit(unsigned long long word, int b)
{
    return (word >> b) & 1;
}

// Bits of the mode word and of "FT_MODE" that the rules read.
constexpr int MODE_MULTI_NODE_ONCE = 5;
constexpr int MODE_NUMA_CARD = 49;
constexpr int MODE_ORDINARY_PAGES = 48;
constexpr int MODE_FORCE_EXEC = 54;
constexpr int FT_NEEDS_MULTI_CARD = 35;
constexpr int FT_NUMA_OK = 48;
constexpr int FT_NON_NUMA_OK = 49;
constexpr int FT_ORDINARY_PAGES_OK = 52;
constexpr int FT_NEVER = 60;

SkipDecision decided(int code, std::string reason = {})
{
    SkipDecision d;
    d.code = code;
    d.reason = std::move(reason);
    return d;
}

// The rules of the document's mode bits against the card and the run.
bool mode_rule(const SkipFacts& f, SkipDecision& out)
{
    const unsigned long long m = f.mode;
    const unsigned long long t = f.ft_mode;
    // The first matching rule wins: bit 35 without mode bit 5 gives SKIP_NEEDS_MULTI_CARD even
    // when bit 60 is also set. out is written only when a rule applies.
    if (bit(t, FT_NEEDS_MULTI_CARD) && !bit(m, MODE_MULTI_NODE_ONCE))
        out = decided(SKIP_NEEDS_MULTI_CARD);
    else if (bit(t, FT_NEVER))
        out = decided(SKIP_SILENT);
    else if (!bit(t, FT_NUMA_OK) && !bit(t, FT_NON_NUMA_OK))
        out = decided(SKIP_AS_PASSED);
    else if (bit(m, MODE_NUMA_CARD) && !bit(t, FT_NUMA_OK))
        out = decided(SKIP_AS_PASSED, "PXR: This is only for non-NUMA mode. Skipping " + f.name + " ...\n");
    else if (!bit(m, MODE_NUMA_CARD) && !bit(t, FT_NON_NUMA_OK))
        out = decided(SKIP_AS_PASSED, "PXR: This is only for NUMA mode. Skipping " + f.name + " ...\n");
    else if (bit(m, MODE_ORDINARY_PAGES) && !bit(t, FT_ORDINARY_PAGES_OK))
        out = decided(SKIP_AS_PASSED,
                      "PXR: This is only for large page available mode. Skipping " + f.name + " ...\n");
    else
        return false;
    return true;
}

bool selected(const SkipFacts& f)
{
    if (f.patterns == nullptr || f.patterns->empty())
        return true;
    return std::any_of(f.patterns->begin(), f.patterns->end(),
                       [&](const std::string& p) { return Util::strmatch(p.c_str(), f.name.c_str()) != 0; });
}

bool excluded(const SkipFacts& f)
{
    if (f.excludes == nullptr)
        return false;
    // Each entry is copied because DeleteSpace edits its argument in place and the caller's list
    // is const.
    for (std::string e : *f.excludes) {
        Util::DeleteSpace(e);
        if (Util::strmatch(e.c_str(), f.name.c_str()))
            return true;
    }
    return false;
}

}  // namespace

SkipDecision decide_skip(const SkipFacts& f)
{
    SkipDecision out;
    // Mode bit 54 bypasses the mode rules alone; selection, excludes, cores and quick mode still
    // apply.
    if (!bit(f.mode, MODE_FORCE_EXEC) && mode_rule(f, out))
        return out;
    if (!selected(f) || excluded(f))
        return decided(SKIP_SILENT);
    for (int core : f.physical_cores) {
        out.names_physical_cores = true;
        if (f.active_cores == nullptr)
            continue;
        // The core must be active on every card in the map: with {0: [1, 2], 1: [2]}, core 1
        // passes card 0 but is refused at card 1. names_physical_cores stays set in that result.
        for (const auto& [card, cores] : *f.active_cores) {
            if (std::find(cores.begin(), cores.end(), core) == cores.end()) {
                out.code = SKIP_AS_PASSED;
                out.reason = "PXR: [info] necessary phys core " + std::to_string(core) + " is not active.\n";
                return out;
            }
        }
    }
    // Quick mode runs the names whose last digit plus one is a multiple of
    // the divisor ('0' - 1 is 47).
    if (f.quick_mode > 1) {
        const signed char last = f.name.empty() ? 0 : static_cast<signed char>(f.name.back());
        // With divisor 4, a name ending in '3' gives 51 - 47 = 4 and runs; '4' gives 5 and is
        // skipped.
        if (static_cast<unsigned>(last - 47) % f.quick_mode != 0)
            out.code = SKIP_SILENT;
    }
    return out;
}
