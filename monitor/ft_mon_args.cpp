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

namespace {

const char* const SHORT_OPTIONS = "i:O:f:n:N:a:t:l:cw:mCed:q:vrsRI:pVhxoAL:W:Y:D:E:q:FX";

const struct option LONG_OPTIONS[] = {
    {"catalog", required_argument, nullptr, 'a'},
    {"ft_file", required_argument, nullptr, 'f'},
    {"node", required_argument, nullptr, 'n'},
    {"node2", required_argument, nullptr, 'N'},
    {"core", required_argument, nullptr, 'O'},
    {"test", required_argument, nullptr, 't'},
    {"limit", required_argument, nullptr, 'l'},
    {"cache_bypass", no_argument, nullptr, 'c'},
    {"error_abort", no_argument, nullptr, 'e'},
    {"round_robin", no_argument, nullptr, 'r'},
    {"serial", no_argument, nullptr, 's'},
    {"RANDOM", no_argument, nullptr, 'R'},
    {"wait", required_argument, nullptr, 'w'},
    {"interval_time", required_argument, nullptr, 'i'},
    {"loop", required_argument, nullptr, 'L'},
    {"dump_interval", required_argument, nullptr, 'D'},
    {"wave_start_time", required_argument, nullptr, 'W'},
    {"wave_start_ft", required_argument, nullptr, 'Y'},
    {"pio_trans", no_argument, nullptr, 'p'},
    {"force_compare", no_argument, nullptr, 'C'},
    {"verbose", no_argument, nullptr, 'V'},
    {"help", no_argument, nullptr, 'h'},
    {"exec_all", no_argument, nullptr, 'x'},
    {"multi_tq_once", no_argument, nullptr, 'o'},
    {"force_exec", no_argument, nullptr, 'F'},
    {"meoshi", no_argument, nullptr, 'm'},
    {"kisim_log", no_argument, nullptr, 'A'},
    {"err_info_mode", required_argument, nullptr, 'I'},
    {"exclude_list", required_argument, nullptr, 'E'},
    {"quick_mode", required_argument, nullptr, 'q'},
    {nullptr, 0, nullptr, 0},
};

// A decimal count of an option; false (after one line on standard error)
// for text that is not one, so that "-w 1O" never turns into a time-out of 0.
bool read_count(char option, const char* text, unsigned long long max, unsigned long long& value)
{
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (text[0] == '\0' || text[0] == '-' || *end != '\0' || errno == ERANGE || v > max) {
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
    static const char* const LINES[] = {
        "pxrun Usage:\n",
        "  -a, --catalog   specify catalog file.\n",
        "  -f, --ft_file   specify each ft file.\n",
        "  -n, --node      specify active node number.\n",
        "  -t, --test      specify each ft unit in ft_file. You can user wirdcard like this \" -t *U002\"\n",
        "  -e, --error_abort  pxrun stops when NG has happen.\n",
        "  -R, --RANDOM    random execution mode. it takes very long time.\n",
        "  -w, --wait      change time out (default 3s)\n",
        "  -L, --loop      pxrun will repeart same ft n times(default n=1).\n",
        "  -p, --pio_trans make pxrun to use pio translation.\n",
        "  -V, --verbose   verbose mode (for debug).\n",
        "  -A, --kisim_log make kisim to produce instruction log.\n",
        "  -I, --err_info_mode   specify error information mode (ES/ET/EN).\n",
        "  -q, --quick_mode execute test faster by skipping ft\n",
        "  -F, --force_exec execute test forcibly by neglecting FT_MODE\n",
        "  -Y, --wave_start_ft  dump waveforms from this FT on (catalog mode).\n",
    };
    for (const char* line : LINES)
        std::fputs(line, stdout);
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

    int c;
    while ((c = getopt_long(argc, args.data(), SHORT_OPTIONS, LONG_OPTIONS, nullptr)) != -1) {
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
    return ArgsResult::Run;
}
