// The command line of pxrun.
#include <getopt.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "monitor/ft_mon.h"
#include "monitor/ft_options.h"
#include "monitor/ft_value_text.h"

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

// A decimal count of an option; false (after one line on standard error)
// for text that is not one, so that "-w 1O" never turns into a time-out of
// 0, nor "-w ' -1'" (which strtoull would read as 2^64-1) into none at all.
bool read_count(char option, const char* text, unsigned long long max, unsigned long long& value)
{
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (!is_decimal(text) || errno == ERANGE || v > max) {
        std::fprintf(stderr, "pxrun: option -%c needs a decimal number up to %llu, not \"%s\"\n", option, max, text);
        return false;
    }
    value = v;
    return true;
}

template <typename T>
bool take_count(char option, const char* text, T& member)
{
    unsigned long long v = 0;
    if (!read_count(option, text, static_cast<unsigned long long>(std::numeric_limits<T>::max()), v))
        return false;
    member = static_cast<T>(v);
    return true;
}

}  // namespace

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
        case 'l': ok = take_count('l', optarg, limit); break;
        case 'w': ok = take_count('w', optarg, wait); break;
        case 'i':
            ok = take_count('i', optarg, interval_time);
            if (ok && interval_time == 0) {
                std::fprintf(stderr, "pxrun: option -i (interval_time) must be at least 1 microsecond\n");
                ok = false;
            }
            break;
        case 'L': ok = take_count('L', optarg, loop); break;
        case 'D': ok = take_count('D', optarg, dump_interval); break;
        case 'W': ok = take_count('W', optarg, wave_start_time); break;
        case 'q': ok = take_count('q', optarg, quick_mode); break;
        case 'Y': wave_start_ft = optarg; break;
        case 'E': exclude_list = optarg; break;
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
        case 'I':
            if (err_info_mode_bit(optarg) == 0) {
                std::fprintf(stderr, "pxrun: option -I needs ES, ED, ET or EN, not \"%s\"\n", optarg);
                ok = false;
                break;
            }
            mode &= ~MODE_ERR_INFO_BITS;
            mode |= err_info_mode_bit(optarg);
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
