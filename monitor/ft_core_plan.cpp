/*
 * Turns a core mode name and the facts about cards and cores into a plan: which physical cores run
 * in each repetition, and which logical core each one stands for. plan_core_runs first settles the
 * mode bits and then calls the one planner for that mode, which appends repetitions to the plan
 * or, when the cores do not suit the mode, sets ok_line and leaves the runs empty. Nothing is
 * executed here, and the facts are only read. core_mode_text supplies a mode name from a given
 * node or from mode bits, and plan_runs_a_core tells whether a plan has any core to run.
 */
#include "monitor/ft_core_plan.h"

#include <algorithm>
#include <deque>

#include "monitor/ft_yaml.h"

namespace {

// The shift is done on an unsigned long long because bits up to 53 are used, beyond the width of
// an int.
constexpr unsigned long long bit(int b)
{
    return 1ull << b;
}

// Core run bits 6..12 and the bits cleared with them.
constexpr unsigned long long CORE_RUN_BITS = 0x7Full << 6;
// Bits 35 and 36 go too in each mode except SINGLE_CORE_PARA, which clears CORE_RUN_BITS alone and
// so leaves them as they were.
constexpr unsigned long long CORE_RUN_CLEAR = CORE_RUN_BITS | bit(35) | bit(36);
constexpr int MODE_MULTI_NODE_ONCE = 5;
constexpr int MODE_PHYSICAL_CORES = 53;
constexpr int FT_NUMA_OK = 48;
constexpr int FT_NON_NUMA_OK = 49;
// NUMA halves of a card: cores 0..8 and 9..17.
constexpr int LOW_HALF_LAST = 8;

// A card without an entry counts as having no cores. find is used because operator[] would insert
// an entry and cannot be called on a const map.
std::vector<int> cores_of(const CardCores& cards, int card)
{
    const auto it = cards.find(card);
    return it == cards.end() ? std::vector<int>{} : it->second;
}

// Adds to the assignments already there, so a core may be given more than one logical number, as
// master_core does.
void assign_all(CoreRepetition& r, int card, const std::vector<int>& cores, int logical)
{
    for (int c : cores)
        r.assignments.push_back({card, c, logical});
}

void single_core_para(const CorePlanFacts& f, CorePlan& p)
{
    CoreRepetition r;
    // operator[] creates the missing entry for the card in this repetition's copy, not in the
    // facts. assign_all changes only the assignments, so the reference to the core list stays
    // valid during the call.
    r.test_cores = f.test_cores;
    // The card of the process takes part even when the node mode did not
    // choose it (with no cores then).
    assign_all(r, f.device, r.test_cores[f.device], 0);
    p.runs.push_back(std::move(r));
}

// One repetition covers the cores of all cards in test_cores, each as logical core 0; the serial
// flag sets it apart from the parallel plan.
void single_core_seri(const CorePlanFacts& f, CorePlan& p)
{
    CoreRepetition r;
    r.test_cores = f.test_cores;
    r.serial = true;
    for (const auto& [card, cores] : r.test_cores)
        assign_all(r, card, cores, 0);
    p.runs.push_back(std::move(r));
}

void single_core_once(const CorePlanFacts& f, CorePlan& p)
{
    CoreRepetition r;
    r.test_cores = f.test_cores;
    // Reads the plan's mode, not the facts' mode. Bit 5 lies outside CORE_RUN_CLEAR, so it is
    // still as given when this runs.
    r.serial = !(p.mode & bit(MODE_MULTI_NODE_ONCE));
    for (auto& [card, cores] : r.test_cores) {
        // Assignments are made from the full list before it is cut to the card's first active
        // core. With test cores 2, 4, 6 and active cores 4, 6, all three are assigned logical core
        // 0 but only core 4 stays in the run.
        assign_all(r, card, cores, 0);
        const std::vector<int> active = cores_of(f.active_cores, card);
        cores = active.empty() ? std::vector<int>{} : std::vector<int>{active.front()};
    }
    p.runs.push_back(std::move(r));
}

// Gives each active core of the process's card one repetition as master, or only the first when
// once is set. A master needs at least one other core, so fewer than two active cores produce no
// run.
void master_core(const CorePlanFacts& f, CorePlan& p, bool once)
{
    const std::vector<int> active = cores_of(f.active_cores, f.device);
    if (active.size() < 2) {
        p.ok_line = true;
        return;
    }
    for (int m : active) {
        CoreRepetition r;
        r.test_cores = f.test_cores;
        r.test_cores[f.device] = active;
        r.master = m;
        assign_all(r, f.device, active, 1);
        // The master keeps its logical 1 and gets logical 0 in addition, placed last. Active cores
        // 3 and 4 with master 3 give (3,1), (4,1), (3,0).
        r.assignments.push_back({f.device, m, 0});
        p.runs.push_back(std::move(r));
        if (once)
            break;
    }
}

void multi_core(const CorePlanFacts& f, CorePlan& p, bool once)
{
    const std::vector<int> active = cores_of(f.active_cores, f.device);
    const size_t a = active.size();
    if (a < 2) {
        p.ok_line = true;
        return;
    }
    // A negative count is raised to 0 before the conversion, which would otherwise make it a huge
    // size.
    const size_t n = static_cast<size_t>(std::max(f.logical_core_keys, 0));
    if (n == 0) {
        // The document names physical cores: they run as named.
        p.mode |= bit(MODE_PHYSICAL_CORES);
        CoreRepetition r;
        r.test_cores = f.test_cores;
        r.test_cores[f.device] = f.physical_core_numbers;
        p.runs.push_back(std::move(r));
        return;
    }
    if (n > a) {
        p.notes.push_back("PXR: [info]  physical cores are lesser than logical core defined in yaml. "
                          "Then skip this...\n");
        p.ok_line = true;
        return;
    }
    // Repetition r runs the n active cores from position r on, read
    // cyclically, as logical cores 0..n-1.
    for (size_t rep = 0; rep < a; ++rep) {
        CoreRepetition r;
        r.test_cores = f.test_cores;
        std::vector<int>& cores = r.test_cores[f.device];
        cores.clear();
        for (size_t k = 0; k < n; ++k) {
            // The modulo wraps past the last active core. Active cores 2, 5, 7 with n = 2 give the
            // runs 2,5 then 5,7 then 7,2, so each core takes each logical number once. As n is at
            // most a, no core appears twice in a run.
            const int c = active[(rep + k) % a];
            cores.push_back(c);
            r.assignments.push_back({f.device, c, static_cast<int>(k)});
        }
        p.runs.push_back(std::move(r));
        if (once)
            break;
    }
}

// Pairs each active core with the lowest logical core still free in its own half. Logical cores 0,
// 1, 9 and active cores 3, 10 give 3 as 0 and 10 as 9. The repetition is added only at the end, so
// an early return leaves no partial run.
void multi_core_variable(const CorePlanFacts& f, CorePlan& p)
{
    p.spare_core_sections = true;
    std::vector<int> low;
    std::vector<int> high;
    for (int l : f.logical_core_numbers)
        (l <= LOW_HALF_LAST ? low : high).push_back(l);
    std::sort(low.begin(), low.end());
    std::sort(high.begin(), high.end());
    const std::vector<int> active = cores_of(f.active_cores, f.device);
    if (active.size() > low.size() + high.size()) {
        p.notes.push_back("PXR: [info]  physical cores are more than logical core defined in yaml at variable "
                          "mode. Then skip this...\n");
        p.ok_line = true;
        return;
    }
    CoreRepetition r;
    r.test_cores = f.test_cores;
    r.test_cores[f.device] = active;
    std::deque<int> low_left(low.begin(), low.end());
    std::deque<int> high_left(high.begin(), high.end());
    bool has_low = false;
    bool has_high = false;
    for (int core : active) {
        const bool in_low = core <= LOW_HALF_LAST;
        std::deque<int>& left = in_low ? low_left : high_left;
        (in_low ? has_low : has_high) = true;
        // The check on totals does not cover this: logical cores 0, 1, 9 and active cores 3, 4, 5
        // are three each, yet core 5 finds the low half used up. Notes for cores already paired
        // remain in the plan.
        if (left.empty()) {
            // More active cores in this half than logical cores for it:
            // there is no logical core to give, so the test cannot run.
            p.notes.push_back("PXR: [info]  no logical core left in the NUMA half of P_CORE" +
                              std::to_string(core) + ". Then skip this...\n");
            p.ok_line = true;
            return;
        }
        r.assignments.push_back({f.device, core, left.front()});
        p.notes.push_back("PXR: [info] variable NUMA L_CORE" + std::to_string(left.front()) + " as P_CORE" +
                          std::to_string(core) + "\n");
        left.pop_front();
    }
    // Applies only when bit 48 is set and bit 49 is not; with both set, cores from a single half
    // are accepted.
    const bool numa_only = (f.ft_mode & bit(FT_NUMA_OK)) && !(f.ft_mode & bit(FT_NON_NUMA_OK));
    if (numa_only && !(has_low && has_high)) {
        p.notes.push_back("PXR: [info]  In NUMA mode, need at least one core in both region. Then skip this...\n");
        p.ok_line = true;
        return;
    }
    p.runs.push_back(std::move(r));
}

}  // namespace

// A given node wins over the mode bits. Among the bits the last one tested wins, so bits 7 and 11
// together give MULTI_CORE_ROUND; with none set the text is empty, which plan_core_runs does not
// recognise.
std::string core_mode_text(const YamlNode* given, unsigned long long mode)
{
    if (given != nullptr)
        return given->str();
    std::string text;
    if (mode & bit(6))
        text = "SINGLE_CORE_PARA";
    if (mode & bit(7))
        text = "SINGLE_CORE_SERI";
    if (mode & bit(11))
        text = "MULTI_CORE_ROUND";
    return text;
}

// The mode bits are set before each planner is called, because single_core_once reads them and
// multi_core may add bit 53. An unknown name returns the mode unchanged, with recognised false and
// no runs.
CorePlan plan_core_runs(const CorePlanFacts& f)
{
    CorePlan p;
    p.mode = f.mode;
    p.recognised = true;
    const std::string& t = f.mode_text;
    if (t == "SINGLE_CORE_PARA") {
        p.mode = (p.mode & ~CORE_RUN_BITS) | bit(6);
        p.notes.push_back("---- EXEC CORE パラレル ----\n");
        single_core_para(f, p);
    } else if (t == "SINGLE_CORE_SERI") {
        p.mode = (p.mode & ~CORE_RUN_CLEAR) | bit(7);
        p.notes.push_back("---- EXEC CORE シリアル ----\n");
        single_core_seri(f, p);
    } else if (t == "SINGLE_CORE_ONCE") {
        p.mode = (p.mode & ~CORE_RUN_CLEAR) | bit(8);
        p.notes.push_back("---- SINGLE CORE ONCE ----\n");
        single_core_once(f, p);
    } else if (t == "MASTER_CORE_ROUND" || t == "MASTER_CORE_ONCE") {
        p.mode = (p.mode & ~CORE_RUN_CLEAR) | bit(9) | bit(10);
        master_core(f, p, t == "MASTER_CORE_ONCE");
    } else if (t == "MULTI_CORE_ROUND" || t == "MULTI_CORE_ONCE") {
        p.mode = (p.mode & ~CORE_RUN_CLEAR) | bit(11) | bit(12);
        multi_core(f, p, t == "MULTI_CORE_ONCE");
    } else if (t == "MULTI_CORE_VARIABLE") {
        p.mode = (p.mode & ~CORE_RUN_CLEAR) | bit(16);
        multi_core_variable(f, p);
    } else {
        p.recognised = false;
    }
    return p;
}

// Looks at the core lists, not at the number of runs: SINGLE_CORE_PARA adds a repetition even when
// the card has no cores, and such a plan gives false.
bool plan_runs_a_core(const CorePlan& plan)
{
    for (const CoreRepetition& run : plan.runs)
        for (const auto& [card, cores] : run.test_cores)
            if (!cores.empty())
                return true;
    return false;
}
