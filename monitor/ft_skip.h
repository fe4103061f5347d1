// Whether a test document runs on one card: the skip rules as a pure
// function of the facts the monitor gathers, so tables can check them.
#pragma once

#include <list>
#include <map>
#include <string>
#include <vector>

// Codes of the decision.
constexpr int SKIP_RUN = 0;
constexpr int SKIP_SILENT = 1;          // not selected, excluded, quick mode, never run
constexpr int SKIP_AS_PASSED = 2;       // not for this card: counts as passed
constexpr int SKIP_NEEDS_MULTI_CARD = 32;

struct SkipFacts {
    unsigned long long mode = 0;        // mode word, bit 49 already set for a NUMA card
    unsigned long long ft_mode = 0;     // the document's "FT_MODE"
    std::string name;                   // "FT_NAME"
    const std::list<std::string>* patterns = nullptr;   // empty or null: every test
    const std::list<std::string>* excludes = nullptr;
    // Numbers of the "P_CORE%d" keys of SCENARIO/L_NODE0, in map order.
    std::vector<int> physical_cores;
    const std::map<int, std::vector<int>>* active_cores = nullptr;
    unsigned quick_mode = 1;            // 1 (or 0): no quick mode
};

struct SkipDecision {
    int code = SKIP_RUN;
    bool names_physical_cores = false;  // mode bit 53 is to be set
    std::string reason;                 // text for the silent message sink
};

SkipDecision decide_skip(const SkipFacts& facts);

// An "FT_MODE" that no mode rule skips on any card: NUMA or not (bits 48,
// 49), without large host pages (bit 52). A document whose mode word cannot
// be read is judged by it, so that the selection alone decides whether the
// test is taken (and then fails).
constexpr unsigned long long FT_MODE_ANY_CARD = (1ull << 48) | (1ull << 49) | (1ull << 52);
