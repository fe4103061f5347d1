/*
 * Holds the option table and derives three things from it or beside it: the option list for the
 * command-line parser, the help text, and the reading of option arguments. The table's order is
 * the order of the help lines, and a null field in a row drops that part of its line. Argument
 * reading does not consult the table: it goes by the option letter and returns either a number or
 * a text saying why the argument was refused. The caller then stores the number, so the limits set
 * here must fit the members it stores into.
 */
#include "monitor/ft_options.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "monitor/ft_message_text.h"
#include "monitor/ft_mon.h"
#include "monitor/ft_value_text.h"

namespace {

// The defaults are those of a new FT_Monitor (the tests hold the two
// together).
constexpr PxrunOption OPTIONS[] = {
    {'a', "catalog", "CATALOG", "run the tests that the catalog names", nullptr},
    {'f', "ft_file", "FILE", "run the tests of one FT file (sealed when its name ends in .orv)", nullptr},
    {'n', "node", "CARDS", "the cards to run on: a card, all, a range 0-3 or a list 1,3", "all"},
    {'N', "node2", "CARDS", "same as -n", "all"},
    {'O', "core", "CORES", "a core selection; kept, no run reads it", nullptr},
    {'t', "test", "PATTERN", "with -f only: run the tests whose names match (* and ? are wildcards)", "*"},
    {'l', "limit", "NUMBER", "kept, no run reads it", "0"},
    {'c', "cache_bypass", nullptr, "set the cache-bypass bit of every ATB entry written to a card", nullptr},
    {'e', "error_abort", nullptr, "end a card's run after its first failed test", nullptr},
    {'r', "round_robin", nullptr, "run documents without CORE_RUN_MODE as MULTI_CORE_ROUND", nullptr},
    {'s', "serial", nullptr, "accepted and ignored", nullptr},
    {'R', "RANDOM", nullptr, "run the FT files of a catalog in random order", nullptr},
    {'w', "wait", "SECONDS", "time-out of a test on a card", "120"},
    {'i', "interval_time", "MICROSECONDS", "polling interval while a test runs (at least 1)", "500"},
    {'L', "loop", "COUNT", "run the catalog or FT file this many times", "1"},
    {'D', "dump_interval", "NUMBER", "kept, no run reads it", "0"},
    {'W', "wave_start_time", "TIME", "when the external hardware simulation starts its waveform dump", "0"},
    {'Y', "wave_start_ft", "FT", "the FT from which the external hardware simulation dumps waveforms", nullptr},
    {'p', "pio_trans", nullptr, "move registers and memory through the card's windows instead of by DMA", nullptr},
    {'C', "force_compare", nullptr, "compare every register of a core whose section expects none", nullptr},
    {'V', "verbose", nullptr, "print every write through the card-memory window", nullptr},
    {'h', "help", nullptr, "print this list", nullptr},
    {'x', "exec_all", nullptr, "kept, no run reads it", nullptr},
    {'o', "multi_tq_once", nullptr, "run one monitor for all selected cards in this process", nullptr},
    {'F', "force_exec", nullptr, "run tests whatever their FT_MODE says", nullptr},
    {'m', "meoshi", nullptr, "wait for a key before a test starts and after it stops", nullptr},
    {'A', "kisim_log", nullptr, "also run each test on the built-in simulator, with a trace file per core",
     nullptr},
    {'I', "err_info_mode", "MODE",
     "what failure reports show: ES failures, ED every memory line too, ET all, EN none", "ES"},
    {'E', "exclude_list", "FILES",
     "exclude-list files joined by /; the catalog directory's default_ex_list is read too", nullptr},
    {'q', "quick_mode", "NUMBER", "any value but 1 (0 too) runs about a tenth of each FT file's tests", "1"},
    {'d', nullptr, "TEXT", "kept, no run reads it", nullptr},
    {'X', nullptr, nullptr, "same as -F", nullptr},
    {'v', nullptr, nullptr, "accepted and ignored", nullptr},
};

// "-a, --catalog CATALOG", "-X", "-d TEXT".
std::string synopsis(const PxrunOption& o)
{
    // pxrun_help_text calls this once to measure and once to print, so both passes must get the
    // same text for a row.
    std::string text = std::string("-") + o.letter;
    if (o.long_name != nullptr)
        text += std::string(", --") + o.long_name;
    if (o.argument != nullptr)
        text += std::string(" ") + o.argument;
    return text;
}

// A decimal count from least to most: digits only, so that "1O" never turns
// into 0, nor " -1" (which strtoull would read as 2^64-1) into no limit.
OptionArgument read_count(const std::string& text, unsigned long long most)
{
    // strtoull sets errno on overflow but never clears it, so an ERANGE left by an earlier call
    // would refuse a good number.
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
    // The limit alone would miss an overflow when most is UINT64_MAX: 18446744073709551616 comes
    // back as 2^64-1, which is not above most, and only ERANGE tells it apart. With UINT32_MAX,
    // 4294967296 converts without error and is stopped by the limit.
    if (!is_decimal(text) || errno == ERANGE || v > most)
        return {0, "needs a decimal number up to " + std::to_string(most) + ", not \"" + message_text(text) + "\""};
    return {v, ""};
}

}  // namespace

OptionArgument read_option_argument(char letter, const std::string& text)
{
    // Each limit goes with the member that take_option_argument fills: set_count asserts that the
    // number fits, so raising a limit here means widening that member too.
    switch (letter) {
    case 'L':
    case 'q':
    case 'D': return read_count(text, UINT32_MAX);
    case 'w':
    case 'l':
    case 'W': return read_count(text, UINT64_MAX);
    case 'i': {
        const OptionArgument a = read_count(text, UINT32_MAX);
        // A refused text also carries number 0, so the problem is tested first; otherwise "abc"
        // would be reported as too small instead of as no number.
        if (a.problem.empty() && a.number == 0)
            return {0, "(interval_time) must be at least 1 microsecond"};
        return a;
    }
    case 'I': {
        // Zero serves as the mark of an unknown mode name. A bit that is found is ORed into the
        // monitor's mode after the old report-mode bits have been cleared.
        const unsigned long long bit = err_info_mode_bit(text);
        if (bit == 0)
            return {0, "needs ES, ED, ET or EN, not \"" + message_text(text) + "\""};
        return {bit, ""};
    }
    // An option whose text is kept as it stands, such as -E, ends here with number 0 and no
    // problem, so its text is accepted unread. A letter missing from the cases above is accepted
    // in the same way.
    default: return {};
    }
}

// The span refers to a static array, so it and the strings it leads to stay valid for the whole
// run; the parser's long options keep pointers to these names.
std::span<const PxrunOption> pxrun_options()
{
    return OPTIONS;
}

std::string pxrun_help_text()
{
    // The first pass finds the widest synopsis, so that the second can start every meaning in the
    // same column.
    size_t width = 0;
    for (const PxrunOption& o : OPTIONS)
        width = std::max(width, synopsis(o).size());
    std::string text = "pxrun Usage:\n";
    for (const PxrunOption& o : OPTIONS) {
        const std::string head = synopsis(o);
        // width is at least head.size(), so the subtraction cannot wrap around. The widest head,
        // "-i, --interval_time MICROSECONDS", has 32 characters and gets 2 spaces; "-a, --catalog
        // CATALOG" has 21 and gets 13.
        text += "  " + head + std::string(width - head.size() + 2, ' ') + o.meaning;
        if (o.default_text != nullptr)
            text += std::string(" (default: ") + o.default_text + ")";
        text += "\n";
    }
    return text;
}
