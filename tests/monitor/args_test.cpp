// The command line of pxrun: defaults, every option, re-parsing, and the
// mode word of a short option text.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "monitor/ft_mon.h"
#include "monitor/ft_options.h"

namespace {

// Feeds argument lists to FT_Monitor::analyze_args through parse and checks the returned
// ArgsResult, the members and mode bits it sets, and the text it prints. parse builds a argv of
// the usual form from its own copy of the strings, which is gone when it returns, so the members
// checked afterwards must hold their own text. Most cases use a fresh monitor, because flags stay
// set from one scan to the next on the same object. The last two tests call the static helpers for
// option texts and times directly.
ArgsResult parse(FT_Monitor& mon, std::vector<std::string> args)
{
    // The program name has to go in before the pointers are collected: an insertion moves the
    // strings and would leave earlier pointers dangling.
    args.insert(args.begin(), "pxrun");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    // The closing null belongs to argv but not to the count, so argc comes from args.size() and
    // not from argv.size().
    argv.push_back(nullptr);
    return mon.analyze_args(static_cast<int>(args.size()), argv.data());
}

constexpr unsigned long long ES = 1ull << 28;

TEST(Args, DefaultsWithoutOptions)
{
    FT_Monitor mon;
    ASSERT_EQ(parse(mon, {}), ArgsResult::Run);
    EXPECT_EQ(mon.mode, 0x10000000ull);
    EXPECT_EQ(mon.loop, 1u);
    EXPECT_EQ(mon.quick_mode, 1u);
    EXPECT_EQ(mon.wait, 120u);
    EXPECT_EQ(mon.interval_time, 500u);
    EXPECT_EQ(mon.wait_tm, "20");
    EXPECT_EQ(mon.total_ft, 0);     // no test counted before a pass begins
    EXPECT_EQ(mon.parse_slot, -1);
    ASSERT_EQ(mon.active_cores.size(), 1u);
    EXPECT_EQ(mon.active_cores.at(0), std::vector<int>{0});
    EXPECT_TRUE(mon.catalog.empty());
    EXPECT_TRUE(mon.ft_file.empty());
    EXPECT_TRUE(mon.test.empty());
}

// Each flag, by its short and its long name, sets exactly its mode bits.
TEST(Args, FlagsSetTheirModeBits)
{
    // Zero bits mark the options that leave the mode word alone, and a null long name marks a
    // letter without one.
    const struct {
        const char* short_name;
        const char* long_name;
        unsigned long long bits;
    } cases[] = {
        {"-c", "--cache_bypass", 1ull << 58}, {"-e", "--error_abort", 1ull << 52},
        {"-r", "--round_robin", 1ull << 11},  {"-R", "--RANDOM", 1ull << 15},
        {"-C", "--force_compare", 1ull << 56}, {"-V", "--verbose", 1ull << 50},
        {"-x", "--exec_all", 1ull << 0},      {"-o", "--multi_tq_once", 1ull << 5},
        {"-F", "--force_exec", 1ull << 54},   {"-X", nullptr, 1ull << 54},
        {"-m", "--meoshi", 1ull << 57},       {"-A", "--kisim_log", 1ull << 51},
        {"-s", "--serial", 0},                {"-v", nullptr, 0},
        {"-p", "--pio_trans", 0},
    };
    for (const auto& c : cases)
        for (const char* name : {c.short_name, c.long_name}) {
            if (name == nullptr)
                continue;
            FT_Monitor mon;
            ASSERT_EQ(parse(mon, {name}), ArgsResult::Run) << name;
            // The whole word is compared, so a flag that sets an extra bit or drops the default ES
            // bit fails.
            EXPECT_EQ(mon.mode, ES | c.bits) << name;
        }
    FT_Monitor mon;
    parse(mon, {"--pio_trans"});
    EXPECT_EQ(mon.pio_trans, 1);
}

TEST(Args, ValuedOptionsFillTheirMembers)
{
    FT_Monitor mon;
    // Values are given both as a separate argument and after an equals sign, and short and long
    // names are mixed in one scan.
    ASSERT_EQ(parse(mon, {"-a", "cat.cata", "--ft_file=FT00001.orv", "-n", "0-3", "--core", "1,2", "-t", "*U%02",
                          "-l", "77", "-w", "9", "--interval_time", "1", "-L", "3", "-D", "4", "-W", "123456789012",
                          "-Y", "FT00009", "-E", "a/b", "-q", "0", "-d", "dtext"}),
              ArgsResult::Run);
    EXPECT_EQ(mon.catalog, "cat.cata");
    EXPECT_EQ(mon.ft_file, "FT00001.orv");
    EXPECT_EQ(mon.node, "0-3");
    EXPECT_EQ(mon.core, "1,2");
    EXPECT_EQ(mon.test, "*U%02");      // unchanged, "%" included
    EXPECT_EQ(mon.limit, 77u);
    EXPECT_EQ(mon.wait, 9u);
    EXPECT_EQ(mon.interval_time, 1u);
    EXPECT_EQ(mon.loop, 3u);
    EXPECT_EQ(mon.dump_interval, 4u);
    // This value is above 4294967295, so it would not survive being kept in 32 bits.
    EXPECT_EQ(mon.wave_start_time, 123456789012ull);
    EXPECT_EQ(mon.wave_start_ft, "FT00009");
    EXPECT_EQ(mon.exclude_list, "a/b");
    EXPECT_EQ(mon.quick_mode, 0u);
    EXPECT_EQ(mon.d_option, "dtext");
    EXPECT_EQ(mon.mode, ES);
}

// Long texts are kept whole.
TEST(Args, TextsAreNotCut)
{
    const std::string long_path = "/" + std::string(300, 'p') + "/catalog";
    FT_Monitor mon;
    ASSERT_EQ(parse(mon, {"-a", long_path, "-n", std::string(40, '1'), "-E", long_path}), ArgsResult::Run);
    EXPECT_EQ(mon.catalog, long_path);
    EXPECT_EQ(mon.node.size(), 40u);
    EXPECT_EQ(mon.exclude_list, long_path);
}

TEST(Args, ErrorInformationMode)
{
    const struct {
        const char* code;
        unsigned long long bits;
    } cases[] = {{"ES", 1ull << 28}, {"ED", 1ull << 29}, {"EN", 1ull << 30}, {"ET", 1ull << 31}};
    for (const auto& c : cases) {
        FT_Monitor mon;
        // The word now has ES, from the constructor, and ET set. After -I ED just bit 29 may
        // remain of the four, with bit 52 added by -e.
        mon.mode |= 1ull << 31;   // an earlier code is replaced
        ASSERT_EQ(parse(mon, {"-I", c.code, "-e"}), ArgsResult::Run);
        EXPECT_EQ(mon.mode, c.bits | (1ull << 52)) << c.code;
    }
    // Any other text is refused: it never falls back to a mode.
    for (const char* code : {"XX", "es", "et", "", "ES "}) {
        // The text must match exactly: lower case, an empty text and a trailing blank are all
        // refused.
        FT_Monitor mon;
        testing::internal::CaptureStderr();
        EXPECT_EQ(parse(mon, {"-I", code}), ArgsResult::Error) << code;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "pxrun: option -I needs ES, ED, ET or EN, not \"" + std::string(code) + "\"\n");
    }
}

TEST(Args, ReparsingKeepsFlagsAndClearsSelections)
{
    FT_Monitor mon;
    ASSERT_EQ(parse(mon, {"-e", "-V", "-n", "1", "-O", "3", "-f", "x.yaml", "-a", "first.cata", "-w", "5"}),
              ArgsResult::Run);
    // The second scan names neither -n, -O nor -f, and their members must come out empty. The flag
    // bits 52 and 50 and the wait of 5 carry over, while bit 5 is added.
    ASSERT_EQ(parse(mon, {"--catalog", "/tmp/tmp_MTQ.cata", "-o"}), ArgsResult::Run);
    EXPECT_EQ(mon.mode, ES | (1ull << 52) | (1ull << 50) | (1ull << 5));
    EXPECT_EQ(mon.catalog, "/tmp/tmp_MTQ.cata");
    EXPECT_TRUE(mon.node.empty());
    EXPECT_TRUE(mon.core.empty());
    EXPECT_TRUE(mon.ft_file.empty());
    EXPECT_EQ(mon.wait, 5u);
    // A third scan starts from the first argument again.
    ASSERT_EQ(parse(mon, {"-n", "2"}), ArgsResult::Run);
    EXPECT_EQ(mon.node, "2");
}

TEST(Args, HelpAndErrors)
{
    FT_Monitor help;
    testing::internal::CaptureStdout();
    EXPECT_EQ(parse(help, {"-h"}), ArgsResult::Help);
    const std::string help_text = testing::internal::GetCapturedStdout();
    EXPECT_EQ(help_text, pxrun_help_text());
    // One line as a user reads it.
    EXPECT_NE(help_text.find("\n  -w, --wait SECONDS                time-out of a test on a card (default: 120)\n"),
              std::string::npos)
        << help_text;
    // Every quick mode but 1 samples, 0 too.
    EXPECT_NE(help_text.find("\n  -q, --quick_mode NUMBER           any value but 1 (0 too) runs about a tenth of each FT "
                             "file's tests (default: 1)\n"),
              std::string::npos)
        << help_text;
    // A catalog run ignores -t: its lines choose the tests.
    EXPECT_NE(help_text.find("\n  -t, --test PATTERN                with -f only: run the tests whose names match"),
              std::string::npos)
        << help_text;

    // Numbers are plain decimal digits: a blank or a sign before them (which
    // strtoull would take, " -1" as 2^64-1) is refused like any other text.
    const std::vector<std::vector<std::string>> bad = {
        {"--bogus"}, {"-a"}, {"-i", "0"}, {"-w", "1O"}, {"-L", "-1"}, {"-L", "99999999999"}, {"-q", ""},
        {"-w", " -1"}, {"-l", " -1"}, {"-W", " -1"}, {"-w", " 5"}, {"-L", "+2"}, {"-D", "5 "}, {"-i", "\t7"},
        {"-f", "a.yaml", "b.yaml"}, {"-a", "x.cata", "--", "-f"},
    };
    // Some of the cases: "1O" ends in a letter, 99999999999 is above the 32-bit range, and an
    // interval of 0 is refused although -q takes 0. In the last two, an argument is left over
    // after the options, such as b.yaml.
    for (const auto& args : bad) {
        FT_Monitor mon;
        testing::internal::CaptureStderr();
        EXPECT_EQ(parse(mon, args), ArgsResult::Error) << testing::PrintToString(args);
        const std::string message = testing::internal::GetCapturedStderr();
        // One newline means one message, so an error must not be reported twice or followed by the
        // help.
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    }
}

// The command line's options (long name, letter, argument or not) as the
// monitor defines them; the table that the parser and the help are made
// from holds exactly these, and the help has one line for each.
TEST(Args, HelpListsEveryOptionOfTheParsersTable)
{
    const std::map<char, std::pair<std::string, bool>> expected = {
        {'a', {"catalog", true}},        {'f', {"ft_file", true}},        {'n', {"node", true}},
        {'N', {"node2", true}},          {'O', {"core", true}},           {'t', {"test", true}},
        {'l', {"limit", true}},          {'c', {"cache_bypass", false}},  {'e', {"error_abort", false}},
        {'r', {"round_robin", false}},   {'s', {"serial", false}},        {'R', {"RANDOM", false}},
        {'w', {"wait", true}},           {'i', {"interval_time", true}},  {'L', {"loop", true}},
        {'D', {"dump_interval", true}},  {'W', {"wave_start_time", true}}, {'Y', {"wave_start_ft", true}},
        {'p', {"pio_trans", false}},     {'C', {"force_compare", false}}, {'V', {"verbose", false}},
        {'h', {"help", false}},          {'x', {"exec_all", false}},      {'o', {"multi_tq_once", false}},
        {'F', {"force_exec", false}},    {'m', {"meoshi", false}},        {'A', {"kisim_log", false}},
        {'I', {"err_info_mode", true}},  {'E', {"exclude_list", true}},   {'q', {"quick_mode", true}},
        {'d', {"", true}},               {'X', {"", false}},              {'v', {"", false}},
    };
    std::map<char, std::pair<std::string, bool>> table;
    // A null long name is turned into an empty string, because a std::string must not be built
    // from a null pointer.
    for (const PxrunOption& o : pxrun_options())
        table[o.letter] = {o.long_name ? o.long_name : "", o.argument != nullptr};
    EXPECT_EQ(table, expected);

    // The defaults the help gives are the monitor's own.
    const FT_Monitor fresh;
    // Numbers are taken from a fresh monitor, so changing a default there without changing the
    // help fails here. An option missing from this map must show no default at all.
    const std::map<char, std::string> defaults = {
        {'w', std::to_string(fresh.wait)},        {'i', std::to_string(fresh.interval_time)},
        {'L', std::to_string(fresh.loop)},        {'q', std::to_string(fresh.quick_mode)},
        {'l', std::to_string(fresh.limit)},       {'D', std::to_string(fresh.dump_interval)},
        {'W', std::to_string(fresh.wave_start_time)}, {'I', "ES"}, {'t', "*"}, {'n', "all"}, {'N', "all"},
    };
    // Ties the "ES" written in the map above to the mode word a new monitor really starts with.
    EXPECT_EQ(fresh.mode, err_info_mode_bit("ES"));

    std::istringstream help(pxrun_help_text());
    std::string line;
    ASSERT_TRUE(std::getline(help, line));
    EXPECT_EQ(line, "pxrun Usage:");
    for (const PxrunOption& o : pxrun_options()) {
        // The help is read in step with the table, one line for each option in the same order. A
        // missing or extra line therefore shifts the rest or is left over at the end.
        ASSERT_TRUE(std::getline(help, line)) << o.letter;
        std::string head = std::string("  -") + o.letter;
        if (o.long_name)
            head += std::string(", --") + o.long_name;
        if (o.argument)
            head += std::string(" ") + o.argument;
        // rfind with position 0 only matches at the start of the line. The added blank makes sure
        // that the name or argument ends there and is not the beginning of a longer one.
        EXPECT_EQ(line.rfind(head + " ", 0), 0u) << line;
        EXPECT_NE(line.find(o.meaning), std::string::npos) << line;
        const auto d = defaults.find(o.letter);
        if (d != defaults.end()) {
            ASSERT_NE(o.default_text, nullptr) << o.letter;
            EXPECT_EQ(o.default_text, d->second) << o.letter;
            // The 12 counts the 11 characters of " (default: " and the closing bracket. With "120"
            // the last 15 characters are compared, so the default must end the line.
            EXPECT_EQ(line.substr(line.size() - d->second.size() - 12), " (default: " + d->second + ")") << line;
        } else {
            EXPECT_EQ(line.find("(default:"), std::string::npos) << line;
        }

        // The parser takes the option, under each of its names.
        for (const std::string& name : {std::string("-") + o.letter,
                                        o.long_name ? std::string("--") + o.long_name : std::string()}) {
            // The empty name stands for a missing long one. -h is left out because it returns Help
            // instead of Run.
            if (name.empty() || o.letter == 'h')
                continue;
            std::vector<std::string> args = {name};
            // "1" is acceptable both as a number and as a text; -I alone needs one of its codes.
            if (o.argument)
                args.push_back(o.letter == 'I' ? "ES" : "1");
            FT_Monitor mon;
            EXPECT_EQ(parse(mon, args), ArgsResult::Run) << name;
        }
    }
    EXPECT_FALSE(std::getline(help, line)) << line;
}

TEST(Args, ModeWordOfAnOptionText)
{
    // L12, ES and PARA: bits 6, 28 and 32, 12 << 8 and bit 8.
    EXPECT_EQ(FT_Monitor::analyze_ft_option("L12/ES/PARA"),
              (1ull << 6) | (1ull << 28) | (1ull << 32) | (12ull << 8) | (1ull << 8));
    EXPECT_EQ(FT_Monitor::analyze_ft_option(""), (1ull << 8) | (1ull << 32));
    // IA sets bit 33 and the default bit 32 is absent, RANDOM sets bit 15, and the unknown word
    // adds nothing.
    EXPECT_EQ(FT_Monitor::analyze_ft_option("IA/RANDOM/nothing"), (1ull << 8) | (1ull << 33) | (1ull << 15));
    // The number is capped at 8191, thirteen one bits, which fill bits 8 to 20. Bit 8 is thus
    // already set by the number itself.
    EXPECT_EQ(FT_Monitor::analyze_ft_option("L9999"), (8191ull << 8) | (1ull << 8) | (1ull << 32));
}

TEST(Args, TimeDifferenceInMilliseconds)
{
    // The milliseconds go below zero and borrow from the seconds: 2 * 1000 + (5 - 900) = 1105.
    // Swapping the arguments only changes the sign.
    const my_tm a{100, 5}, b{98, 900};
    EXPECT_EQ(FT_Monitor::my_tm_cmptime(&a, &b), 1105);
    EXPECT_EQ(FT_Monitor::my_tm_cmptime(&b, &a), -1105);
    // Given a null pointer, the function returns an object that the caller owns, hence the delete
    // at the end.
    my_tm* now = FT_Monitor::get_now_tm(nullptr);
    ASSERT_NE(now, nullptr);
    EXPECT_GE(now->ms, 0);
    EXPECT_LT(now->ms, 1000);
    // The two clock readings may fall on either side of a full second, so a difference of one is
    // accepted.
    EXPECT_LE(std::llabs(now->s - static_cast<long long>(std::time(nullptr))), 1);
    delete now;
}

}  // namespace
