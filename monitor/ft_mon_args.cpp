// The command line of pxrun.
#include <getopt.h>

#include <cassert>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "monitor/ft_mon.h"
#include "monitor/ft_options.h"

namespace {

// The parser's option texts, made from the table that the help is made from.
struct OptionTexts {
    std::string short_options;
    std::vector<struct option> long_options;
};

const OptionTexts& option_texts()
{
    static const OptionTexts texts = [] {
        OptionTexts t;
        for (const PxrunOption& o : pxrun_options()) {
            t.short_options += o.letter;
            if (o.argument != nullptr)
                t.short_options += ':';
            if (o.long_name != nullptr)
                t.long_options.push_back(
                    {o.long_name, o.argument != nullptr ? required_argument : no_argument, nullptr, o.letter});
        }
        t.long_options.push_back({nullptr, 0, nullptr, 0});
        return t;
    }();
    return texts;
}

// A member that an option's count fills: the reader of the option's
// argument never gives a number the member cannot hold.
template <typename T>
void set_count(T& member, unsigned long long number)
{
    assert(number <= std::numeric_limits<T>::max());
    member = static_cast<T>(number);
}

}  // namespace

std::string FT_Monitor::take_option_argument(char letter, const std::string& text)
{
    const OptionArgument a = read_option_argument(letter, text);
    if (!a.problem.empty())
        return a.problem;
    switch (letter) {
    case 'l': set_count(limit, a.number); break;
    case 'w': set_count(wait, a.number); break;
    case 'i': set_count(interval_time, a.number); break;
    case 'L': set_count(loop, a.number); break;
    case 'D': set_count(dump_interval, a.number); break;
    case 'W': set_count(wave_start_time, a.number); break;
    case 'q': set_count(quick_mode, a.number); break;
    case 'I': mode = (mode & ~MODE_ERR_INFO_BITS) | a.number; break;
    case 'E': exclude_list = text; break;
    default: break;
    }
    return "";
}

void FT_Monitor::show_help()
{
    std::fputs(pxrun_help_text().c_str(), stdout);
    std::fflush(stdout);
}

// getopt_long permutes the vector it scans, so it scans copies; optind 0
// makes glibc forget everything of an earlier scan.
ArgsResult FT_Monitor::analyze_args(int argc, char** argv)
{
    std::vector<std::string> copies(argv, argv + argc);
    std::vector<char*> args;
    for (std::string& a : copies)
        args.push_back(a.data());
    args.push_back(nullptr);

    optind = 0;
    node.clear();
    core.clear();
    ft_file.clear();

    const OptionTexts& texts = option_texts();
    int c;
    while ((c = getopt_long(argc, args.data(), texts.short_options.c_str(), texts.long_options.data(), nullptr)) !=
           -1) {
        bool ok = true;
        switch (c) {
        case 'a': catalog = optarg; break;
        case 'f': ft_file = optarg; break;
        case 'n':
        case 'N': node = optarg; break;
        case 'O': core = optarg; break;
        case 't': test = optarg; break;
        case 'd': d_option = optarg; break;
        case 'Y': wave_start_ft = optarg; break;
        case 'c': mode |= mode_bit(MODE_BIT_CACHE_BYPASS); break;
        case 'e': mode |= mode_bit(MODE_BIT_ERROR_ABORT); break;
        case 'r': mode |= mode_bit(MODE_BIT_ROUND_ROBIN); break;
        case 'R': mode |= mode_bit(MODE_BIT_RANDOM); break;
        case 'p': pio_trans = 1; break;
        case 'C': mode |= mode_bit(MODE_BIT_FORCE_COMPARE); break;
        case 'V': mode |= mode_bit(MODE_BIT_VERBOSE); break;
        case 'x': mode |= mode_bit(MODE_BIT_EXEC_ALL); break;
        case 'o': mode |= mode_bit(MODE_BIT_MULTI_TQ_ONCE); break;
        case 'F':
        case 'X': mode |= mode_bit(MODE_BIT_FORCE_EXEC); break;
        case 'm': mode |= mode_bit(MODE_BIT_MEOSHI); break;
        case 'A': mode |= mode_bit(MODE_BIT_KISIM_LOG); break;
        case 'l':
        case 'w':
        case 'i':
        case 'L':
        case 'D':
        case 'W':
        case 'q':
        case 'I':
        case 'E':
            if (const std::string problem = take_option_argument(static_cast<char>(c), optarg); !problem.empty()) {
                std::fprintf(stderr, "pxrun: option -%c %s\n", c, problem.c_str());
                ok = false;
            }
            break;
        case 'h':
            show_help();
            return ArgsResult::Help;
        case '?':
            // getopt_long has said what is wrong in one line.
            return ArgsResult::Error;
        default:        // 's', 'v'
            break;
        }
        if (!ok)
            return ArgsResult::Error;
    }
    // getopt_long has moved every argument that is no option and no
    // option's value to the end: "-f A B" would run A and drop B.
    if (optind < argc) {
        std::fprintf(stderr, "pxrun: unexpected argument \"%s\"\n", args[static_cast<size_t>(optind)]);
        return ArgsResult::Error;
    }
    return ArgsResult::Run;
}
