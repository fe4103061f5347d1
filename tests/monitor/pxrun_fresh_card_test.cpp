// A test's verdict does not depend on the tests that ran before it on the
// same card: card memory that the test expects reads, before the test
// loads, as memory never written (bytes 01), and the privileged DMA
// descriptors start cleared. One catalog runs the dependent tests, then a
// test that writes everything they look at, then the dependent tests again.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "ft_test_root.h"
#include "pxrun_sandbox.h"
#include "monitor/ft_paths.h"

namespace {

const std::string NEVER_WRITTEN = "0101_0101_0101_0101";
const std::string LEFT_BEHIND = "eeee_eeee_eeee_eeee";

// Core 0 running program from 0x1000, expecting expd_registers; more goes
// into its section.
std::string core0(const std::vector<std::string>& program, const std::string& expd_registers = "",
                  const std::string& more = "")
{
    std::string words;
    for (const std::string& w : program)
        words += (words.empty() ? "'" : ", '") + w + "'";
    return "      L_CORE0:\n"
           "        CORE_SVR:\n"
           "          INIT: {IC: '1000'}\n" +
           (expd_registers.empty() ? "" : "          EXPD: {" + expd_registers + "}\n") + more +
           "        L_TQMEM_INST: [" + words + "]\n";
}

std::string image(const std::string& addr, const std::string& size, const std::string& byte,
                  const std::string& data)
{
    return "{addr: '" + addr + "', size: '" + size + "', byte: '" + byte + "', data: [" + data + "]}";
}

// The test that leaves card memory and descriptors behind: words at every
// address the dependent tests expect as never written, or expect their
// program to write; descriptor 5 run, descriptor 0 given but not started
// (the register load by DMA uses it, and gives it back as the test gave it).
std::string writer()
{
    const std::string w = "'" + LEFT_BEHIND + "'";
    return node_document("FT00051_U000", "SINGLE_CORE_ONCE",
                         "      NODE_SVR:\n"
                         "        INIT:\n"
                         "          P_DMA_DSCR_000: ['0', '0000066000000020', '0000000000300000', '0000000000300100']\n"
                         "          P_DMA_DSCR_005: ['1', '0000066000000020', '0000000000300000', '0000000000300100']\n"
                         "          P_DMA_CTL: ['1', '5']\n"
                         "        EXPD:\n"
                         "          P_DMA_DSCR_000: ['0', '0000066000000020', '0000000000300000', '0000000000300100']\n"
                         "          P_DMA_DSCR_005: ['e', '0000066000000020', '0000000000300000', '0000000000300100']\n"
                         "      P_TQMEM:\n"
                         "        INIT: [" +
                             image("<100000>", "30", "8", w) + ", " + image("100100", "8", "8", "'7d'") + ", " +
                             image("600008", "8", "8", w) + ", " + image("<10100008>", "10", "8", w) + ", " +
                             image("300000", "8", "8", "'5'") + "]\n"
                             "        EXPD: [" + image("300100", "8", "8", "'5'") + "]\n" +
                             core0({STOP_AT_ONCE}));
}

// The dependent tests, and the verdict each core gives every time.
struct Dependent {
    const char* what;
    std::string yaml;
    std::vector<std::string> verdicts;    // per core, from core 0
};

std::vector<Dependent> dependents()
{
    const std::string never = "'" + NEVER_WRITTEN + "'";
    return {
        {"the guide's short image: the words past its data are expected as never written",
         node_document("FT00052_U000", "SINGLE_CORE_ONCE",
                       "      P_TQMEM:\n"
                       "        INIT: [" + image("100000", "8", "8", "'64'") + "]\n"
                       "        EXPD: [" + image("100000", "18", "8", "'64'") + "]\n" + core0({STOP_AT_ONCE})),
         {"OK"}},
        {"a program that does not write the word its test expects",
         node_document("FT00052_U001", "SINGLE_CORE_ONCE",
                       "      P_TQMEM: {EXPD: [" + image("100100", "8", "8", "'7d'") + "]}\n" +
                           core0({STOP_AT_ONCE})),
         {"NG"}},
        // Logical 0x4000_0000 lies at card address 0x60_0000 through the
        // table file only; the program reads the word past the image.
        {"a core's image at the card address its own ATB table gives",
         node_document("FT00052_U002", "SINGLE_CORE_ONCE",
                       core0({"0601_0000_4000_0000", "0102_0081_0000_0008", STOP_AT_ONCE}, "SR02: " + never,
                             "        ATB_FILE: ['FT00016_atb.orv']\n"
                             "        L_TQMEM:\n"
                             "          INIT: [" + image("40000000", "8", "8", "'2a'") + "]\n"
                             "          EXPD: [" + image("40000000", "10", "8", "'2a'") + "]\n")),
         {"OK"}},
        // Each core's copy lies 256 MiB x its number higher: core 1's at
        // 0x1010_0000. The program reads the words past the card's image
        // and the core's.
        {"every core's own place in the single-core parallel run",
         node_document("FT00052_U003", "SINGLE_CORE_PARA",
                       "      P_TQMEM:\n"
                       "        INIT: [" + image("100000", "8", "8", "'64'") + "]\n"
                       "        EXPD: [" + image("100000", "10", "8", "'64'") + "]\n" +
                           core0({"0601_0000_0010_0000", "0102_0081_0000_0008", "0103_0081_0000_0010", STOP_AT_ONCE},
                                 "SR02: " + never + ", SR03: " + never,
                                 "        L_TQMEM: {EXPD: [" + image("100010", "8", "8", never) + "]}\n")),
         {"OK", "OK"}},
        // Each turn adds 1 to a word that no image sets: every turn finds
        // it never written, not as the turn before left it.
        {"every core's turn in the single-core serial run",
         node_document("FT00052_U004", "SINGLE_CORE_SERI",
                       "      P_TQMEM: {EXPD: [" + image("100018", "8", "8", "'0101_0101_0101_0102'") + "]}\n" +
                           core0({"0602_0000_0010_0018", "0103_0082_0000_0000", "0603_0083_0000_0001",
                                  "1103_0082_0000_0000", STOP_AT_ONCE},
                                 "SR03: '0101_0101_0101_0102'")),
         {"OK", "OK"}},
        // Bytes before the first whole word and after the last.
        {"an area that begins and ends inside a word",
         node_document("FT00052_U005", "SINGLE_CORE_ONCE",
                       "      P_TQMEM:\n"
                       "        INIT: [" + image("100023", "1", "1", "'42'") + "]\n"
                       "        EXPD: [" + image("100023", "f", "1", "'42'") + "]\n" + core0({STOP_AT_ONCE})),
         {"OK"}},
        {"privileged DMA descriptors that the test does not load",
         node_document("FT00052_U006", "SINGLE_CORE_ONCE",
                       "      NODE_SVR:\n"
                       "        EXPD:\n"
                       "          P_DMA_DSCR_000: ['0', '0', '0', '0']\n"
                       "          P_DMA_DSCR_005: ['0', '0', '0', '0']\n" +
                           core0({STOP_AT_ONCE})),
         {"OK"}},
        // Host pages are new for every test: past its data a host image
        // expects bytes 00, and no line says otherwise.
        {"a short host image",
         node_document("FT00052_U007", "SINGLE_CORE_ONCE",
                       "      DMAATB_FILE: ['FT00017_dmaatb.orv']\n"
                       "      L_GXMEM:\n"
                       "        INIT: [" + image("50000000", "8", "8", "'5'") + "]\n"
                       "        EXPD: [" + image("50000000", "18", "8", "'5'") + "]\n" + core0({STOP_AT_ONCE})),
         {"OK"}},
    };
}

class PxrunFreshCard : public Sandbox {
protected:
    void SetUp() override
    {
        Sandbox::SetUp();
        sandbox("1", "0x3", "1");
        for (const char* name : {"FT00016_atb", "FT00017_dmaatb"})
            install_ft(name, read_file(std::string(EXAMPLES_DIR) + "/" + name + ".yaml"));
        install_ft("FT00051", writer());
        std::string yaml;
        for (const Dependent& d : dependents())
            yaml += d.yaml;
        install_ft("FT00052", yaml);
    }

    // Runs the dependent tests of the catalog lines given, the writer and
    // the same dependent tests again, from the working directory work; the
    // card log.
    std::string run_before_and_after_the_writer(const std::string& dependent_lines,
                                                const std::vector<std::string>& options, const std::string& work)
    {
        EXPECT_EQ(run_program({"mkdir", "-p", work}), 0);
        std::vector<std::string> args = options;
        args.insert(args.end(), {"-a", catalog(dependent_lines + "FT00051_U000\n" + dependent_lines)});
        EXPECT_EQ(finish(start(args, work)), 0);
        return card_log(0);
    }

    // Each of the dependent tests numbered gave its verdicts both times.
    static void expect_same_verdicts_both_times(const std::string& log, const std::vector<size_t>& numbers)
    {
        EXPECT_EQ(count(log, "Node0.Core0.FT00051_U000 <RESULT: OK>\n"), 1) << log;
        const std::vector<Dependent> tests = dependents();
        for (size_t i : numbers) {
            const Dependent& d = tests.at(i);
            SCOPED_TRACE(d.what);
            for (size_t core = 0; core < d.verdicts.size(); ++core) {
                const std::string line = "Node0.Core" + std::to_string(core) + ".FT00052_U00" + std::to_string(i) +
                                         " <RESULT: " + d.verdicts[core] + ">\n";
                EXPECT_EQ(count(log, line), 2) << line << log;
            }
        }
    }
};

// With the reference run, whose model keeps its memory from test to test as
// a card does: its traces show each load of a word that no image sets
// reading bytes 01.
TEST_F(PxrunFreshCard, ExpectedMemoryAndDescriptorsDoNotKeepWhatTheTestBeforeLeft)
{
    const std::string work = root_ + "/work";
    const std::string log = run_before_and_after_the_writer("FT00052_U*\n", {"-A", "-I", "ED"}, work);
    expect_same_verdicts_both_times(log, {0, 1, 2, 3, 4, 5, 6, 7});
    for (const char* trace : {"FT00052_U002_c0_n0.log", "FT00052_U003_c0_n0.log", "FT00052_U003_c1_n0.log",
                              "FT00052_U004_c0_n0.log", "FT00052_U004_c1_n0.log"}) {
        SCOPED_TRACE(trace);
        std::istringstream lines(read_file(work + "/" + trace));
        int loads = 0;
        for (std::string line; std::getline(lines, line);)
            if (line.find("  LDS ") != std::string::npos) {
                ++loads;
                EXPECT_NE(line.find("-> x:0101010101010101 "), std::string::npos) << line;
            }
        EXPECT_GT(loads, 0);
    }
    // The host image's words past its data are expected as 0, with no line
    // of memory never written.
    EXPECT_EQ(count(log, "   GX MEM DATA   : ADDRESS 50000000\n"
                         "     ACTUAL(0000): 0000000000000005  0000000000000000  0000000000000000 \n"
                         "     EXPECT(0000): 0000000000000005  0000000000000000  0000000000000000 \n\n"),
              2)
        << log;
}

}  // namespace
