// The options of pxrun's command line in one table: the parser's option
// texts and the lines of "pxrun -h" are both made from it, so that what the
// help lists is exactly what the parser takes.
#pragma once

#include <span>
#include <string>

struct PxrunOption {
    char letter;                // the short option
    const char* long_name;      // null: a short option only
    const char* argument;       // null: a flag; else the argument's name in the help
    const char* meaning;
    const char* default_text;   // null: a flag, or nothing is given by default
};

// Every option, in the order of the help.
std::span<const PxrunOption> pxrun_options();

// The help of pxrun -h: "pxrun Usage:" and then one line per option of the
// table, in its order: "  -a, --catalog CATALOG  <meaning> (default: ...)".
std::string pxrun_help_text();

// How the argument text of an option reads: the number it gives (a count,
// or for -I the mode bit of its report mode; 0 for an option that keeps its
// text as it is), or why the text is none of the option's values. The one
// reader of every option's argument, on the command line and in a
// catalog's "OPT:" lines, so that a catalog never takes a value that the
// command line refuses.
struct OptionArgument {
    unsigned long long number = 0;
    std::string problem;        // empty: the text is a value of the option
};
OptionArgument read_option_argument(char letter, const std::string& text);

// The line that follows every command-line error.
inline constexpr const char* PXRUN_USAGE_HINT = "Usage: pxrun -a CATALOG | -f FILE [OPTION]...  (pxrun -h lists them)\n";
