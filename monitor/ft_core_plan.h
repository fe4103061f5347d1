// Which cores run a test document, which logical core each plays and how
// often the test repeats: the core run modes as a pure function, so tables
// can check every mode and rotation without a card.
#pragma once

#include <map>
#include <string>
#include <vector>

class YamlNode;

using CardCores = std::map<int, std::vector<int>>;

// The core run mode of a document: its "CORE_RUN_MODE" (given may be null),
// else the mode that the mode word says an earlier document chose, else "".
std::string core_mode_text(const YamlNode* given, unsigned long long mode);

struct CorePlanFacts {
    std::string mode_text;
    unsigned long long mode = 0;        // mode word before the plan
    unsigned long long ft_mode = 0;     // the document's "FT_MODE"
    int device = 0;                     // the card the core modes act on
    CardCores active_cores;
    CardCores test_cores;               // as the node run mode chose them
    int logical_core_keys = 0;          // "L_CORE" keys of SCENARIO/L_NODE0
    std::vector<int> physical_core_numbers;   // "P_CORE%d" keys there, map order
    std::vector<int> logical_core_numbers;    // "L_CORE%d" keys there, map order
};

// One logical-core table entry: physical core `core` of `card` plays
// logical core `logical`.
struct LogicalAssignment {
    int card;
    int core;
    int logical;
    bool operator==(const LogicalAssignment&) const = default;
};

struct CoreRepetition {
    CardCores test_cores;
    std::vector<LogicalAssignment> assignments;   // applied in order before the run
    bool serial = false;                          // do_seri_test instead of do_test
    int master = -1;                              // master core for the log header, -1: none
};

struct CorePlan {
    bool recognised = false;            // false: nothing runs, no verdict line
    unsigned long long mode = 0;        // mode word to take
    bool ok_line = false;               // nothing runs; the card gets the OK line
    std::vector<CoreRepetition> runs;   // in order; results multiply
    std::vector<std::string> notes;     // texts for the silent message sink
    // The test names a pool of logical cores of which the run takes as many
    // as the card has: the sections of the others stay unused on purpose.
    bool spare_core_sections = false;
};

CorePlan plan_core_runs(const CorePlanFacts& facts);

// Whether any run of the plan runs a core on any card.
bool plan_runs_a_core(const CorePlan& plan);
