// The process driver of pxrun: one monitor process per card, then one per
// pair of cards in waves, and the result summary.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The keys of a card's status file that the summary reads: "STATE" as
// check_result gives it, and "PID" without its newline ("" when absent).
struct StatusKeys {
    std::string state;
    std::string pid;
};
// Nothing (after an error line on standard output) when the file cannot be
// opened.
std::optional<StatusKeys> read_status_keys(unsigned card);

// The "STATE" value of the card's status file, at most 9 characters with the
// line's newline; "" when there is no such line; nothing (after an error
// line on standard output) when the file cannot be opened.
std::optional<std::string> check_result(unsigned card);

// Calls back once per k-element subset of {0..n-1}, its members ascending,
// in colexicographic order.
void foreach_comb(int n, int k, const std::function<void(const int*)>& callback);
void recursive_comb(int* slots, int s, int rest, const std::function<void(const int*)>& callback);

// The pairs of the multi-card pass, as codes a*10+b, grouped into waves in
// which no card is used twice: the schedule for the present cards.
std::vector<std::vector<int>> plan_waves(const std::vector<int>& cards);

// main of pxrun.
int pxrun_main(int argc, char** argv);

// Splits line in place at blanks into slots 1, 2, ... (at most max_words;
// slot 0 is left for the program name); the argument count, words + 1.
int split_command_text(char* line, char** slots, int max_words);

// One monitor in the calling process without forking; returns 1.
int TD_main(int argc, char** argv);
extern "C" int TD_main2(char* line, ...);
