// Tests that run programs on emulated cards from start to verdict: the
// example catalog's files (with their translation-table files), a failing
// test's report, a time-out, the serial mode, a card pair, the reference
// run's trace files and a stop signal while a program runs.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "ft_test_root.h"
#include "pxrun_sandbox.h"
#include "monitor/ft_paths.h"

namespace {

using namespace std::chrono_literals;

class PxrunRun : public Sandbox {
protected:
    static std::string example_text(const std::string& name)
    {
        return read_file(std::string(EXAMPLES_DIR) + "/" + name + ".yaml");
    }

    // An example FT file or table file of examples/, sealed into the sandbox.
    void install_example(const std::string& name) { install_ft(name, example_text(name)); }

    // pxrun with the reference run, from a working directory that takes its
    // trace files; the exit status as finish gives it.
    int run_with_traces(const std::string& work, const std::string& cata)
    {
        if (run_program({"mkdir", "-p", work}) != 0)
            return -3;
        return finish(start({"-A", "-a", cata}, work));
    }
};

TEST_F(PxrunRun, PassingAndFailingExamplesOnOneCard)
{
    sandbox("1", "0x3", "1");
    for (const char* name : {"FT00010", "FT00011", "FT00012", "FT00013", "FT00014", "FT00015", "FT00016",
                             "FT00016_atb", "FT00017", "FT00017_dmaatb", "FT00018", "FT00018_pciatb"})
        install_example(name);
    const std::string cata = catalog("FT00010_U000\nFT00011_U000\nFT00012_U000\nFT00013_U000\nFT00014_U000\n"
                                     "FT00015_U000\nFT00016_U000\nFT00017_U000\nFT00018_U000\n");
    ASSERT_EQ(finish(start({"-a", cata})), 0);
    EXPECT_NE(output().find("  TQ0: ERROR\n"), std::string::npos) << output();
    EXPECT_EQ(status_value(0, "STATE"), "ERROR");
    const std::string log = card_log(0);
    for (const char* line : {"Node0.Core0.FT00010_U000 <RESULT: OK>\n", "Node0.Core0.FT00011_U000 <RESULT: OK>\n",
                             "Node0.Core0.FT00012_U000 <RESULT: OK>\n", "Node0.Core1.FT00012_U000 <RESULT: OK>\n",
                             "Node0.Core0.FT00013_U000 <RESULT: NG>\n", "Node0.Core0.FT00014_U000 <RESULT: OK>\n",
                             "Node0.Core0.FT00015_U000 <RESULT: OK>\n", "Node0.Core0.FT00016_U000 <RESULT: OK>\n",
                             "Node0.Core0.FT00017_U000 <RESULT: OK>\n", "Node0.Core0.FT00018_U000 <RESULT: OK>\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_EQ(count(log, "<RESULT: NG>"), 1) << log;
    // The failing test's report: the register and the memory line.
    EXPECT_NE(log.find("\n   REG NAME      : SR[01]                   : BAD\n"
                       "     ACTUAL      : 0000 0000 0000 007d\n"
                       "     EXPECT      : 0000 0000 0000 007e\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("     ACTUAL(0000): 000000000000007d*    BAD\n"
                       "     EXPECT(0000): 000000000000007e \n"),
              std::string::npos)
        << log;
}

// Every form a value may take reads as written: "_" and blanks, "0x"
// (also before 16 digits or a byte string), keywords, comparators, long
// register values of whole words, repeating and counting images, and the
// host PIO lists. The card's one core is core 1, so "$0$" adds 1 (its
// verdict line counts the card's enabled cores: Core0).
TEST_F(PxrunRun, WellFormedValueFormsReadAsWritten)
{
    sandbox("1", "0x2", "1");
    const std::string program = "        L_TQMEM_INST: ['" + STOP_AT_ONCE + "']\n";
    const std::string registers =
        "      L_CORE0:\n"
        "        CORE_SVR:\n"
        "          INIT: {IC: '0x1000', SR10: '0000000000000001_0000000000000002', SR02: '80',\n"
        "                 SR03: '0000_0000_0000_0$0$0', SR04: '0x0000_0000_0000_1234', SR05: ' 12 34 '}\n"
        "          EXPD: {SR10: '1', SR11: '2', SR02: '0000_0000_0000_0080 ; >=,ufix,8B', SR03: '0x10',\n"
        "                 SR04: '1234', SR05: '0000_0000_0000_1234'}\n" +
        program;
    const std::string images =
        "      P_TQMEM:\n"
        "        INIT:\n"
        "          - {addr: '0x10_0000', size: '8', byte: '1', data: ['0x0102_0304', ' 0506 0708 ']}\n"
        "          - {addr: '<0x20_0000>', size: '10', byte: '8', data: ['5']}\n"
        "          - {addr: '30_0000', size: '0', byte: '4', incmode: '-1', data: ['0000000a_0000000a']}\n"
        "          - {addr: '40_0000', size: '8', byte: '8', data: ['0000_0000_0000_00$0$0']}\n"
        "        EXPD:\n"
        "          - {addr: '100000', size: '8', byte: '8', data: ['0807060504030201']}\n"
        "          - {addr: '200000', size: '10', byte: '8', data: ['5', '0000000000000005;==,ufix,8B']}\n"
        "          - {addr: '300000', size: '8', byte: '8', data: ['000000090000000a']}\n"
        "          - {addr: '400000', size: '8', byte: '8', data: ['10;<=,ufix,4BL']}\n" +
        core_zero(STOP_AT_ONCE);
    const std::string host_and_card =
        "      NODE_SVR: {INIT: {P_CR0005: '0x12'}, EXPD: {P_CR0005: '12'}}\n"
        "      P_TQMEM:\n"
        "        EXPD: [{addr: '200200', size: '10', byte: '8', data: ['00000000000000ab_00000000000000cd']}]\n" +
        core_zero(STOP_AT_ONCE) +
        "    HOST:\n"
        "      UIO: ['w 01 8 0x200208 8 0x00cd']\n"
        "      UIO_EXT: [{addr: '0x200200', bar: '01', byte: '8', data: ['0x0000_0000_0000_00ab']}]\n";
    std::string with_mode = node_document("FT00020_U002", "SINGLE_CORE_ONCE", host_and_card);
    with_mode.replace(with_mode.find("0013_0000_0000_0000"), 19, "0x0013_0000_0000_0000");
    install_ft("FT00020", node_document("FT00020_U000", "SINGLE_CORE_ONCE", registers) +
                              node_document("FT00020_U001", "SINGLE_CORE_ONCE", images) + with_mode);
    ASSERT_EQ(finish(start({"-a", catalog("FT00020_U*\n")})), 0);
    EXPECT_NE(output().find("  TQ0: GOOD\n"), std::string::npos) << output();
    const std::string log = card_log(0);
    for (const char* test : {"FT00020_U000", "FT00020_U001", "FT00020_U002"})
        EXPECT_NE(log.find(std::string("Node0.Core0.") + test + " <RESULT: OK>\n"), std::string::npos)
            << test << "\n" << log;
}

// The examples whose data go through a table file: one changed word in the
// expected state or in the table fails the test, so the comparison covers
// the translated data, the host image and the placed window.
TEST_F(PxrunRun, ExamplesThroughTableFilesFailWhenOneWordChanges)
{
    struct Case {
        const char* test;
        const char* table;
        const char* changed_file;
        const char* from;
        const char* to;
        const char* report;     // the failing memory block in the card log
    };
    const Case cases[] = {
        // The word expected at the logical address of the table's page.
        {"FT00016", "FT00016_atb", "FT00016",
         "\"40000008\", size: \"8\", byte: \"8\", data: [\"0000_0000_0000_012a\"]",
         "\"40000008\", size: \"8\", byte: \"8\", data: [\"0000_0000_0000_012b\"]",
         "   TQ MEM DATA   : ADDRESS 40000008 (600008)\n"
         "     ACTUAL(0000): 000000000000012a*    BAD\n"
         "     EXPECT(0000): 000000000000012b \n"},
        // The table puts the page elsewhere: the program reads a word never
        // written (bytes 01), and its store lands beside it.
        {"FT00016", "FT00016_atb", "FT00016_atb", "0000_0000_0060_0c00", "0000_0000_0080_0c00",
         "   TQ MEM DATA   : ADDRESS 40000008 (800008)\n"
         "     ACTUAL(0000): 0101010101010201*    BAD\n"
         "     EXPECT(0000): 000000000000012a \n"},
        // The word the program stores into host memory.
        {"FT00017", "FT00017_dmaatb", "FT00017", "\"0000_0000_2222_0000\", \"1111_0000_2222_0000\"",
         "\"0000_0000_2222_0000\", \"1111_0000_2222_0001\"",
         "   GX MEM DATA   : ADDRESS 50000000\n"
         "     ACTUAL(0000): 1111000000000000  0000000022220000  1111000022220000*    BAD\n"
         "     EXPECT(0000): 1111000000000000  0000000022220000  1111000022220001 \n"},
        // The table shows another card page in the window's upper half: the
        // host's write misses the word, which keeps the bytes 01 of memory
        // never written.
        {"FT00018", "FT00018_pciatb", "FT00018_pciatb", "0000_0000_0800_0010", "0000_0000_0c00_0010",
         "   TQ MEM DATA   : ADDRESS 8000100\n"
         "     ACTUAL(0000): 0101010101010101*    BAD\n"
         "     EXPECT(0000): 00000000000000ff \n"},
    };
    sandbox("1", "0x1", "1");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.changed_file) + ": " + c.to);
        for (const char* name : {c.test, c.table}) {
            std::string text = example_text(name);
            if (std::string(name) == c.changed_file) {
                const size_t at = text.find(c.from);
                ASSERT_NE(at, std::string::npos) << c.from;
                text.replace(at, std::string(c.from).size(), c.to);
            }
            install_ft(name, text);
        }
        const std::string test_name = std::string(c.test) + "_U000";
        ASSERT_EQ(finish(start({"-a", catalog(test_name + "\n")})), 0);
        EXPECT_NE(output().find("  TQ0: ERROR\n"), std::string::npos) << output();
        const std::string log = card_log(0);
        EXPECT_NE(log.find("Node0.Core0." + test_name + " <RESULT: NG>\n"), std::string::npos) << log;
        EXPECT_NE(log.find(c.report), std::string::npos) << log;
        std::remove(ft_card_log_path(0).c_str());     // the next case's log starts empty
    }
}

// The time-out line of a test that did not finish within the wait: the
// cores named, on the screen, in the monitor log and under the test's name
// in the card log.
std::string time_out_line(const std::string& test, const std::string& cores, int wait)
{
    return "PXR: [Warning] " + test + ": time-out on Node0: " + cores + " did not stop within the wait of " +
           std::to_string(wait) + " s; the cores were stopped, and the comparison alone judges the test\n";
}

// With -p card memory is read back through the card-memory window by card
// address, as the DMA engine reads it: the window is placed over card memory
// beyond the test's own PCIATB (FT00018). The test's entries are put back
// after: in the serial run the next core's image goes through them.
TEST_F(PxrunRun, PioTransfersReadCardMemoryBeyondTheTestsWindow)
{
    sandbox("1", "0x3", "1");
    // Each core's turn writes its own word (0x60 + core) through the test's
    // window, loads it and keeps it in SR03; the area read back lies above
    // the window's reach (bytes never written read 01).
    std::string serial = example_text("FT00010");
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"FT00010_U000", "FT00019_U000"},
             {"SINGLE_CORE_ONCE", "SINGLE_CORE_SERI"},
             {"      P_TQMEM:\n", "      PCIATB_FILE: [\"FT00018_pciatb.orv\"]\n      P_TQMEM:\n"},
             {"0000_0000_0000_0064\"]", "0000_0000_0000_006$0$\"]"},
             {"{addr: \"100008\", size: \"8\", byte: \"8\", data: [\"0000_0000_0000_007d\"]}",
              "{addr: \"8000200\", size: \"8\", byte: \"8\", data: [\"0101_0101_0101_0101\"]}"},
             {"            SR00: \"0000_0000_0000_0000\"\n            SR01: \"0000_0000_0000_007d\"\n", ""},
             {"SR03: \"0000_0000_0000_0064\"", "SR03: \"0000_0000_0000_006$0$\""}}) {
        ASSERT_NE(serial.find(from), std::string::npos) << from;
        serial.replace(serial.find(from), from.size(), to);
    }
    install_example("FT00018");
    install_example("FT00018_pciatb");
    install_ft("FT00019", serial);
    ASSERT_EQ(finish(start({"-p", "-a", catalog("FT00018_U000\nFT00019_U000\n")})), 0);
    EXPECT_NE(output().find("  TQ0: GOOD\n"), std::string::npos) << output();
    const std::string log = card_log(0);
    for (const char* line : {"Node0.Core0.FT00018_U000 <RESULT: OK>\n", "Node0.Core0.FT00019_U000 <RESULT: OK>\n",
                             "Node0.Core1.FT00019_U000 <RESULT: OK>\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

TEST_F(PxrunRun, ProgramThatNeverStopsIsStoppedAfterTheWait)
{
    sandbox("1", "0x1", "1");
    // The core loops on one branch; after the wait it is stopped and judged
    // by the comparison like any other run: the registers it expects hold,
    // so it passes, and the time-out is said.
    install_ft("FT00020", node_document("FT00020_U000", "SINGLE_CORE_ONCE", core_zero_keeping_sr01(LOOP_FOREVER)));
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_EQ(finish(start({"-a", catalog("FT00020_U000\n"), "-w", "1"})), 0);
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_GE(took, 1s);
    EXPECT_NE(output().find("  TQ0: GOOD\n"), std::string::npos) << output();
    const std::string line = time_out_line("FT00020_U000", "Core0", 1);
    EXPECT_EQ(count(output(), line), 1) << output();
    EXPECT_EQ(count(monitor_log(), line), 1) << monitor_log();
    EXPECT_NE(card_log(0).find("<TEST_NAME> FT00020_U000 \n" + line + "Node0.Core0.FT00020_U000 <RESULT: OK>\n"),
              std::string::npos)
        << card_log(0);
}

// All cores of a parallel run share one wait and one line; in the serial
// run each core's turn has a wait, and a line, of its own. A program that
// stops is not named.
TEST_F(PxrunRun, EveryCoreThatDidNotStopIsNamed)
{
    sandbox("1", "0x3", "1");
    const struct {
        const char* core_mode;
        std::vector<std::string> cores;   // one line each
    } cases[] = {
        {"SINGLE_CORE_PARA", {"Core0, Core1"}},
        {"SINGLE_CORE_SERI", {"Core0", "Core1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.core_mode);
        install_ft("FT00020", node_document("FT00020_U000", c.core_mode, core_zero_keeping_sr01(LOOP_FOREVER)) +
                                  node_document("FT00020_U001", c.core_mode, core_zero_keeping_sr01(STOP_AT_ONCE)));
        ASSERT_EQ(finish(start({"-a", catalog("FT00020_U000\nFT00020_U001\n"), "-w", "1"})), 0);
        EXPECT_NE(output().find("  TQ0: GOOD\n"), std::string::npos) << output();
        for (const std::string& cores : c.cores)
            EXPECT_EQ(count(card_log(0), time_out_line("FT00020_U000", cores, 1)), 1) << cores << card_log(0);
        EXPECT_EQ(count(card_log(0), "time-out"), static_cast<int>(c.cores.size())) << card_log(0);
        EXPECT_EQ(count(output(), "time-out"), static_cast<int>(c.cores.size())) << output();
        std::remove(ft_card_log_path(0).c_str());
    }
}

// An expected image whose data gives fewer bytes than its size expects the
// rest as memory never written (bytes 01), whatever the monitor held there
// before: the expected image of an earlier test at that address, or the
// memory of the reference run. The report marks those bytes.
TEST_F(PxrunRun, ShortExpectedImageExpectsTheRestNeverWritten)
{
    sandbox("1", "0x1", "1");
    install_example("FT00010");
    // FT00010's program stores 0x7d at 0x100008; 0x100010 it never writes.
    std::string yaml = example_text("FT00010");
    const std::string expd = "{addr: \"100008\", size: \"8\", byte: \"8\", data: [\"0000_0000_0000_007d\"]}";
    ASSERT_NE(yaml.find(expd), std::string::npos);
    std::string never_written = yaml;
    never_written.replace(never_written.find(expd), expd.size(),
                          "{addr: \"100008\", size: \"10\", byte: \"8\", data: [\"0000_0000_0000_007d\"]}");
    yaml.replace(yaml.find(expd), expd.size(),
                 "{addr: \"100000\", size: \"18\", byte: \"8\", data: [\"0000_0000_0000_0064\"]}");
    for (std::string* text : {&never_written, &yaml})
        text->replace(text->find("FT00010_U000"), 12, text == &yaml ? "FT00019_U000" : "FT00019_U001");
    install_ft("FT00019", yaml + never_written);
    const std::string report = "   TQ MEM DATA   : ADDRESS 100000\n"
                               "     ACTUAL(0000): 0000000000000064  000000000000007d* 0101010101010101     BAD\n"
                               "     EXPECT(0000): 0000000000000064  0101010101010101  0101010101010101 \n"
                               "     UNWRITTEN(0008-0017): no data given; expected as memory never written, bytes 01\n";
    const struct {
        const char* what;
        const char* catalog;
        bool reference;
    } cases[] = {
        {"alone", "FT00019_U000\nFT00019_U001\n", false},
        {"after a test that expects 0x7d there", "FT00010_U000\nFT00019_U000\nFT00019_U001\n", false},
        {"with the reference run", "FT00019_U000\nFT00019_U001\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.reference)
            ASSERT_EQ(run_with_traces(root_ + "/work", catalog(c.catalog)), 0);
        else
            ASSERT_EQ(finish(start({"-a", catalog(c.catalog)})), 0);
        const std::string log = card_log(0);
        EXPECT_NE(log.find(report), std::string::npos) << log;
        EXPECT_NE(log.find("Node0.Core0.FT00019_U000 <RESULT: NG>\n"), std::string::npos) << log;
        // Bytes never written on the card are what the rule expects.
        EXPECT_NE(log.find("Node0.Core0.FT00019_U001 <RESULT: OK>\n"), std::string::npos) << log;
        std::remove(ft_card_log_path(0).c_str());
    }
}

// A host PIO read that does not match fails the card in the parallel run,
// as every core's verdict line says, though all registers and memory match.
TEST_F(PxrunRun, PioMismatchFailsTheCardOfAParallelRun)
{
    sandbox("1", "0x3", "1");
    std::string yaml = read_file(std::string(EXAMPLES_DIR) + "/FT00012.yaml");
    ASSERT_NE(yaml.find("  SCENARIO:\n"), std::string::npos);
    yaml.replace(yaml.find("  SCENARIO:\n"), 12,
                 "  SCENARIO:\n    HOST:\n      UIO: [\"r 01 8 200000 8 1234567890abcdef\"]\n");
    install_ft("FT00012", yaml);
    ASSERT_EQ(finish(start({"-a", catalog("FT00012_U000\n")})), 0);
    EXPECT_NE(output().find("  TQ0: ERROR\n"), std::string::npos) << output();
    EXPECT_EQ(status_value(0, "STATE"), "ERROR");
    const std::string log = card_log(0);
    EXPECT_EQ(count(log, "FT00012_U000 <RESULT: NG>\n"), 2) << log;
    EXPECT_EQ(log.find("   REG NAME"), std::string::npos) << log;   // nothing else failed
}

TEST_F(PxrunRun, SerialModeGivesEveryCoreATurn)
{
    sandbox("1", "0xe", "1");
    std::string yaml = read_file(std::string(EXAMPLES_DIR) + "/FT00010.yaml");
    const std::string once = "CORE_RUN_MODE: SINGLE_CORE_ONCE";
    ASSERT_NE(yaml.find(once), std::string::npos);
    yaml.replace(yaml.find(once), once.size(), "CORE_RUN_MODE: SINGLE_CORE_SERI");
    install_ft("FT00010", yaml);
    ASSERT_EQ(finish(start({"-a", catalog("FT00010_U000\n")})), 0);
    EXPECT_NE(output().find("  TQ0: GOOD\n"), std::string::npos) << output();
    // Each of the physical cores 1 to 3 ran the program of "L_CORE0"; each
    // line names its core by the card's numbering of its enabled cores.
    const std::string log = card_log(0);
    for (const char* line : {"Node0.Core0.FT00010_U000 <RESULT: OK>\n", "Node0.Core1.FT00010_U000 <RESULT: OK>\n",
                             "Node0.Core2.FT00010_U000 <RESULT: OK>\n"})
        EXPECT_EQ(count(log, line), 1) << line << log;
    EXPECT_EQ(count(log, "<RESULT: OK>"), 3) << log;
}

TEST_F(PxrunRun, CardPairRunsItsTest)
{
    sandbox("2", "0x1", "1");
    install_example("FT60010");
    ASSERT_EQ(finish(start({"-a", catalog("FT60010_U000\n")})), 0);
    EXPECT_NE(output().find("  TQ0-1: GOOD\n"), std::string::npos) << output();
    // The single cards leave the test to the pair: none of them ran nothing.
    EXPECT_EQ(output().find("no test ran"), std::string::npos) << output();
    for (int card : {0, 1})
        EXPECT_NE(card_log(card).find("FT60010_U000 <RESULT: OK>\n"), std::string::npos) << card_log(card);
}

// A card pair's test in the serial mode: each core is read back into a
// model of its own and judged by it, so one wrong expected word fails.
TEST_F(PxrunRun, SerialModeOfACardPairJudgesWhatTheCardsHold)
{
    sandbox("2", "0x1", "1");
    std::string yaml = example_text("FT60010");
    const std::string once = "CORE_RUN_MODE: SINGLE_CORE_ONCE";
    const std::string card0_word = "0000000000000005";
    ASSERT_NE(yaml.find(once), std::string::npos);
    ASSERT_NE(yaml.find(card0_word), std::string::npos);
    yaml.replace(yaml.find(once), once.size(), "CORE_RUN_MODE: SINGLE_CORE_SERI");
    const struct {
        const char* expected;
        const char* state;
        const char* verdict;
    } cases[] = {{"0000000000000005", "GOOD", "OK"}, {"0000000000000007", "ERROR", "NG"}};
    for (const auto& c : cases) {
        std::string text = yaml;
        text.replace(text.find(card0_word), card0_word.size(), c.expected);
        install_ft("FT60010", text);
        ASSERT_EQ(finish(start({"-a", catalog("FT60010_U000\n")})), 0);
        EXPECT_NE(output().find(std::string("  TQ0-1: ") + c.state + "\n"), std::string::npos) << output();
        const std::string log = card_log(0);
        EXPECT_NE(log.find(std::string("Node0.Core0.FT60010_U000 <RESULT: ") + c.verdict + ">\n"), std::string::npos)
            << log;
    }
    EXPECT_EQ(count(card_log(0), "<RESULT: NG>"), 1) << card_log(0);
    EXPECT_EQ(count(card_log(1), "<RESULT: NG>"), 0) << card_log(1);
}

// An expected image that is not a list of entries fails the test on the
// serial run's comparison thread; the monitor goes on to its normal end.
TEST_F(PxrunRun, MalformedExpectedImageFailsASerialRunWithoutEndingIt)
{
    sandbox("1", "0x1", "1");
    std::string yaml = example_text("FT00010");
    const std::string list = "        EXPD:\n          - {addr: \"100008\"";
    ASSERT_NE(yaml.find(list), std::string::npos);
    yaml.replace(yaml.find(list), list.size(), "        EXPD: {addr: \"100008\"");
    install_ft("FT00010", yaml);
    ASSERT_EQ(finish(start({"-a", catalog("FT00010_U000\n")})), 0);
    EXPECT_NE(output().find("  TQ0: ERROR\n"), std::string::npos) << output();
    EXPECT_EQ(status_value(0, "STATE"), "ERROR");
    EXPECT_EQ(status_value(0, "EN_TIME").size(), 19u);
    EXPECT_NE(card_log(0).find("Node0.Core0.FT00010_U000 <RESULT: NG>\n"), std::string::npos) << card_log(0);
}

TEST_F(PxrunRun, ReferenceRunWritesATraceFilePerRunningCore)
{
    sandbox("1", "0x3", "1");
    install_example("FT00012");
    const std::string work = root_ + "/work";
    ASSERT_EQ(run_with_traces(work, catalog("FT00012_U000\n")), 0);
    EXPECT_NE(output().find("  TQ0: GOOD\n"), std::string::npos) << output();
    for (int core : {0, 1}) {
        const std::string trace = work + "/FT00012_U000_c" + std::to_string(core) + "_n0.log";
        EXPECT_TRUE(file_exists(trace)) << trace;
        EXPECT_FALSE(read_file(trace).empty()) << trace;
    }
}

// The reference model gets the table files and the host image too: its
// traces show the word loaded through the ATB file and the one loaded from
// host memory.
TEST_F(PxrunRun, ReferenceRunTranslatesThroughTheTableFiles)
{
    sandbox("1", "0x1", "1");
    for (const char* name : {"FT00016", "FT00016_atb", "FT00017", "FT00017_dmaatb"})
        install_example(name);
    const std::string work = root_ + "/work";
    ASSERT_EQ(run_with_traces(work, catalog("FT00016_U000\nFT00017_U000\n")), 0);
    EXPECT_NE(output().find("  TQ0: GOOD\n"), std::string::npos) << output();
    const struct {
        const char* trace;
        const char* load;
    } traces[] = {
        {"FT00016_U000_c0_n0.log", "  LDS 01 02 00 81 d:00000000 ic:000000001008 y:0000000000000000 "
                                   "z:0000000040000000 -> x:000000000000002a "},
        {"FT00017_U000_c0_n0.log", "  LHM 21 02 03 81 d:00000000 ic:000000001008 y:0000000000000003 "
                                   "z:0000000050000000 -> x:1111000000000000 "},
    };
    for (const auto& t : traces) {
        const std::string trace = read_file(work + "/" + t.trace);
        EXPECT_NE(trace.find(t.load), std::string::npos) << t.trace << "\n" << trace;
    }
}

TEST_F(PxrunRun, StopSignalWhileAProgramRuns)
{
    sandbox("1", "0x1", "1");
    install_ft("FT00021", node_document("FT00021_U000", "SINGLE_CORE_ONCE", core_zero(LOOP_FOREVER)));
    const pid_t parent = start({"-a", catalog("FT00021_U000\n"), "-w", "60"});
    const pid_t monitor = wait_for_monitor(0);
    ASSERT_GT(monitor, 0);
    std::this_thread::sleep_for(500ms);
    kill(monitor, SIGTERM);
    EXPECT_EQ(finish(parent), 1);     // the signal cut the run short
    EXPECT_NE(output().find("PXR: [Info] pxrun was killed by stop signal."), std::string::npos) << output();
    EXPECT_EQ(status_value(0, "EN_TIME").size(), 19u);
}

}  // namespace
