// Bad input in FT files and the files they name, run end to end: each is
// refused with a line that says what and where, its test fails, and the run
// goes on with the next test, which passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ft_test_root.h"
#include "pxrun_sandbox.h"
#include "monitor/ft_paths.h"
#include "platform/orvsig/orvsig_container.h"

namespace {

// A core that stops at once.
const std::string STOPPING_CORE = core_zero(STOP_AT_ONCE);
const std::string& STOPPING_CORE_WORD = STOP_AT_ONCE;

class PxrunBadInput : public Sandbox {
protected:
    void SetUp() override
    {
        Sandbox::SetUp();
        sandbox("1", "0x1", "1");
    }

    // Runs the tests of FT00001 (the bad input) and FT00002 (a test that
    // passes) in one catalog; the card ends "ERROR" and FT00002 has passed.
    void run_bad_then_good(const std::string& bad_yaml, const std::vector<std::string>& options = {})
    {
        install_ft("FT00001", bad_yaml);
        install_ft("FT00002", node_document("FT00002_U000", "SINGLE_CORE_ONCE", STOPPING_CORE));
        std::vector<std::string> args = options;
        args.insert(args.end(), {"-a", catalog("FT00001_U*\nFT00002_U000\n")});
        ASSERT_EQ(finish(start(args)), 0);
        EXPECT_NE(output().find("  TQ0: ERROR\n"), std::string::npos) << output();
        EXPECT_EQ(status_value(0, "STATE"), "ERROR");
        EXPECT_NE(card_log(0).find("Node0.Core0.FT00002_U000 <RESULT: OK>\n"), std::string::npos) << card_log(0);
    }
};

TEST_F(PxrunBadInput, FileWithoutATestDocument)
{
    for (const char* yaml : {"---\n", "[]\n"}) {
        SCOPED_TRACE(yaml);
        run_bad_then_good(yaml);
        EXPECT_NE(monitor_log().find("FT00001.orv holds no test document\n"), std::string::npos) << monitor_log();
        std::remove(ft_monitor_log_path().c_str());
    }
}

// A table file that is there but sealed with another key is damaged, not
// missing: its test fails instead of running on the default tables, with
// one line at the name of the file in the test, on the screen, in the
// monitor log and in the card log.
TEST_F(PxrunBadInput, DamagedTableFile)
{
    write_file(ft_ft_dir() + "FT00001_dmaatb.orv", orvsig::pack({{"TQ_CONFIG", "02:\n  DATA: 3\n"}}, 1));
    const std::string yaml = node_document("FT00001_U000", "SINGLE_CORE_ONCE",
                                           "      DMAATB_FILE: [\"FT00001_dmaatb.orv\"]\n" + STOPPING_CORE);
    run_bad_then_good(yaml);
    EXPECT_NE(card_log(0).find("Node0.Core0.FT00001_U000 <RESULT: NG>\n"), std::string::npos) << card_log(0);
    const std::string line = "PXR: [Error] FT00001_U000: " + ft_ft_dir() + "FT00001.orv:" +
                             std::to_string(line_of(yaml, "DMAATB_FILE")) +
                             ": DMAATB_FILE \"FT00001_dmaatb.orv\": the file is damaged: it cannot be unsealed";
    EXPECT_EQ(count(output(), line), 1) << output();
    EXPECT_EQ(count(monitor_log(), line), 1) << monitor_log();
    EXPECT_EQ(count(card_log(0), line), 1) << card_log(0);
    EXPECT_EQ(monitor_log().find("not found"), std::string::npos) << monitor_log();
}

// A malformed value keyword in a register, a memory image, a DMAATB file
// entry or a program word fails its test alone; the message names the test,
// the file and line, the key, the text and why, once, on the screen, in the
// monitor log and in the card log.
TEST_F(PxrunBadInput, MalformedValueKeywords)
{
    write_file(ft_ft_dir() + "FT00001_dmaatb.orv",
               orvsig::pack({{"TQ_CONFIG", "02:\n  DATA: 3\n  PSPT:\n    01: $00\n"}}, 2847316059u));
    const struct {
        const char* node;
        std::string key;
        std::string text;
        std::string reason;
    } cases[] = {
        {"      L_CORE0:\n        CORE_SVR: {INIT: {IC: '1000', SR01: '$0'}}\n", "CORE_SVR INIT SR01", "$0",
         "the keyword $0 is not $x$"},
        {"      P_TQMEM: {INIT: [{addr: '100000', size: '8', byte: '8', data: ['0$0']}]}\n", "P_TQMEM entry 0 data",
         "0$0", "the keyword $0 is not $x$"},
        {"      DMAATB_FILE: ['FT00001_dmaatb.orv']\n", "DMAATB_FILE FT00001_dmaatb.orv 02 PSPT 01", "$00",
         "the keyword $00 is not $x$"},
        {"      L_CORE0:\n        CORE_SVR: {INIT: {IC: '1000'}}\n        L_TQMEM_INST: ['$00']\n",
         "L_TQMEM_INST item 0", "$00", "the keyword $00 is not $x$"},
    };
    std::string yaml;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string node = cases[i].node;
        const bool has_core = node.find("L_CORE0") != std::string::npos;
        yaml += node_document("FT00001_U00" + std::to_string(i), "SINGLE_CORE_ONCE", has_core ? node : node + STOPPING_CORE);
    }
    run_bad_then_good(yaml);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string test = "FT00001_U00" + std::to_string(i);
        const bool table = cases[i].key.rfind("DMAATB_FILE", 0) == 0;
        const std::string place = table ? ft_ft_dir() + "FT00001_dmaatb.orv:4"
                                        : ft_ft_dir() + "FT00001.orv:" +
                                              std::to_string(line_of(yaml, "'" + cases[i].text + "'",
                                                                     yaml.find("FT_NAME: " + test)));
        const std::string line = "PXR: [Error] " + test + ": " + place + ": " + cases[i].key + " \"" + cases[i].text +
                                 "\": " + cases[i].reason + "\n";
        EXPECT_NE(card_log(0).find("Node0.Core0." + test + " <RESULT: NG>\n"), std::string::npos) << card_log(0);
        EXPECT_EQ(count(monitor_log(), line), 1) << line << monitor_log();
        EXPECT_EQ(count(output(), line), 1) << line << output();
        EXPECT_EQ(count(card_log(0), line), 1) << line << card_log(0);
    }
}

// Register names that name no register of the card (misspelt, another
// number of digits, trailing characters), in INIT and EXPD sections of a
// core and of the card: each fails its test with a line naming it. Read
// as they were, each of these tests would pass.
TEST_F(PxrunBadInput, NamesThatAreNoRegister)
{
    const struct {
        std::string node;
        const char* name;
        const char* where;
    } cases[] = {
        {"      L_CORE0:\n        CORE_SVR: {INIT: {IC: '1000'}, EXPD: {SRO5: '0'}}\n", "SRO5", "CORE_SVR EXPD"},
        {"      L_CORE0:\n        CORE_SVR: {INIT: {IC: '1000'}, EXPD: {SR0X5: '0'}}\n", "SR0X5", "CORE_SVR EXPD"},
        {"      L_CORE0:\n        CORE_SVR: {INIT: {IC: '1000', sr05: '5'}}\n", "sr05", "CORE_SVR INIT"},
        {"      L_CORE0:\n        CORE_SVR: {INIT: {IC: '1000', S05: '5'}}\n", "S05", "CORE_SVR INIT"},
        {"      L_CORE0:\n        CORE_SVR: {INIT: {IC: '1000'}, EXPD: {XR05: '5'}}\n", "XR05", "CORE_SVR EXPD"},
        {"      L_CORE0:\n        CORE_SVR: {INIT: {IC: '1000'}, EXPD: {PMC5: '5'}}\n", "PMC5", "CORE_SVR EXPD"},
        {"      NODE_SVR: {INIT: {P_CR33: '1'}}\n", "P_CR33", "NODE_SVR INIT"},
        {"      NODE_SVR: {EXPD: {stm: '1'}}\n", "stm", "NODE_SVR EXPD"},
        {"      NODE_SVR: {INIT: {DMA_CTL_X00: ['0', '0']}}\n", "DMA_CTL_X00", "NODE_SVR INIT"},
    };
    std::string yaml;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string& node = cases[i].node;
        const bool has_core = node.find("L_CORE0") != std::string::npos;
        yaml += node_document("FT00001_U00" + std::to_string(i), "SINGLE_CORE_ONCE",
                              has_core ? node + "        L_TQMEM_INST: ['" + STOP_AT_ONCE + "']\n" : node + STOPPING_CORE);
    }
    run_bad_then_good(yaml);
    const std::string log = monitor_log();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string test = "FT00001_U00" + std::to_string(i);
        const bool core = std::string(cases[i].where).rfind("CORE", 0) == 0;
        EXPECT_NE(card_log(0).find("Node0.Core0." + test + " <RESULT: NG>\n"), std::string::npos) << card_log(0);
        const int line = line_of(yaml, std::string(cases[i].name) + ":", yaml.find("FT_NAME: " + test));
        const std::string error = "PXR: [Error] " + test + ": " + ft_ft_dir() + "FT00001.orv:" + std::to_string(line) +
                                  ": " + cases[i].where + " " + cases[i].name + " names no register of the " +
                                  (core ? "core" : "card") + "\n";
        EXPECT_EQ(count(log, error), 1) << error << log;
    }
}

// A byte order that is neither "little" nor "big" (a slip of the pen) would
// be read as big-endian: in a memory image and in a host PIO map it fails
// its test.
TEST_F(PxrunBadInput, ByteOrdersThatAreNone)
{
    const std::string yaml =
        node_document("FT00001_U001", "SINGLE_CORE_ONCE",
                      "      P_TQMEM: {INIT: [{addr: '100000', size: '8', byte: '8', endian: littel, data: ['1']}]}\n" +
                          STOPPING_CORE) +
        node_document("FT00001_U002", "SINGLE_CORE_ONCE",
                      STOPPING_CORE + "    HOST:\n      UIO_EXT: [{addr: '200100', endian: litle, data: ['1']}]\n");
    run_bad_then_good(yaml);
    for (const char* test : {"FT00001_U001", "FT00001_U002"})
        EXPECT_NE(card_log(0).find("Node0.Core0." + std::string(test) + " <RESULT: NG>\n"), std::string::npos)
            << card_log(0);
    const std::string file = ft_ft_dir() + "FT00001.orv:";
    EXPECT_NE(monitor_log().find("PXR: [Error] FT00001_U001: " + file + std::to_string(line_of(yaml, "littel")) +
                                 ": P_TQMEM entry 0: \"endian\" is \"littel\", not little or big\n"),
              std::string::npos)
        << monitor_log();
    EXPECT_NE(monitor_log().find("PXR: [Error] FT00001_U002: " + file + std::to_string(line_of(yaml, "litle")) +
                                 ": HOST UIO_EXT entry 0: \"endian\" is \"litle\", not little or big\n"),
              std::string::npos)
        << monitor_log();
}

// Value texts that are no value, in every place that reads one: each would
// have been read as another value (up to its first stray character, or as
// its first 16 digits) and its test passed. Each now fails with a line
// naming the text, the test and the key.
TEST_F(PxrunBadInput, MalformedValues)
{
    const std::string program = "        L_TQMEM_INST: ['" + STOP_AT_ONCE + "']\n";
    const auto core = [&](const std::string& init, const std::string& expd = "") {
        return "      L_CORE0:\n        CORE_SVR: {INIT: {IC: '1000'" + init + "}" +
               (expd.empty() ? "" : ", EXPD: {" + expd + "}") + "}\n" + program;
    };
    const auto image = [](const std::string& fields) {
        return "      P_TQMEM: {INIT: [{" + fields + "}]}\n" + STOPPING_CORE;
    };
    // HOST stands beside L_NODE0 in the scenario.
    const auto host = [](const std::string& list) { return STOPPING_CORE + "    HOST:\n" + list; };
    const auto sealed = [](const std::string& text) { return orvsig::pack({{"TQ_CONFIG", text}}, 2847316059u); };
    write_file(ft_ft_dir() + "FT00001_dmaatb.orv", sealed("02:\n  DATA: 0000_0000_5000_0001\n  PSPT:\n    00: 12zz\n"));
    write_file(ft_ft_dir() + "FT00001_atb.orv", sealed("01:\n  DATA: zz\n"));
    write_file(ft_ft_dir() + "FT00001_pciatb.orv",
               sealed("page_size: 1z\n'0': 0000_0000_0000_0010\n'1': 0000_0000_0800_0010\n"));
    const struct {
        std::string node;
        const char* text;
        std::string key;
    } cases[] = {
        {core(", SR01: '12zz'"), "12zz", "CORE_SVR INIT SR01"},
        {core(", SR01: '0'", "SR01: 'zz'"), "zz", "CORE_SVR EXPD SR01"},
        {core(", SR01: '0'", "SR01: '-1'"), "-1", "CORE_SVR EXPD SR01"},
        {core(", SR01: '0000_0000_0000_0000_5'"), "0000_0000_0000_0000_5", "CORE_SVR INIT SR01"},
        {core(", SR01: '0'", "SR01: '0;==,ufix'"), "0;==,ufix", "CORE_SVR EXPD SR01"},
        {"      NODE_SVR: {INIT: {P_CR0005: '12zz'}}\n" + STOPPING_CORE, "12zz", "NODE_SVR INIT P_CR0005"},
        {"      NODE_SVR: {EXPD: {P_CR0005: '0;>=,ufix'}}\n" + STOPPING_CORE, "0;>=,ufix", "NODE_SVR EXPD P_CR0005"},
        {"      NODE_SVR: {INIT: {P_DMA_CTL: ['0', '0z']}}\n" + STOPPING_CORE, "0z", "NODE_SVR INIT P_DMA_CTL"},
        {image("addr: '10000g', size: '8', byte: '8', data: ['1']"), "10000g", "P_TQMEM entry 0 addr"},
        {image("addr: '10000>', size: '8', byte: '8', data: ['1']"), "10000>", "P_TQMEM entry 0 addr"},
        {image("addr: '10000', size: 'zz', byte: '8', data: ['1']"), "zz", "P_TQMEM entry 0 size"},
        {image("addr: '10000', size: '8', byte: '8x', data: ['1']"), "8x", "P_TQMEM entry 0 byte"},
        {image("addr: '10000', size: '8', byte: '8', incmode: '-1z', data: ['1']"), "1z", "P_TQMEM entry 0 incmode"},
        {image("addr: '10000', size: '8', byte: '8', jidr: 'z', data: ['1']"), "z", "P_TQMEM entry 0 jidr"},
        {image("addr: '10000', size: '8', byte: '8', data: ['12zz']"), "12zz", "P_TQMEM entry 0 data"},
        {"      L_CORE0:\n        CORE_SVR: {INIT: {IC: '1000'}}\n        L_TQMEM_INST: ['3g00_0000_0000_0000']\n",
         "3g00_0000_0000_0000", "L_TQMEM_INST item 0"},
        {"      DMAATB_FILE: ['FT00001_dmaatb.orv']\n" + STOPPING_CORE, "12zz",
         "DMAATB_FILE FT00001_dmaatb.orv 02 PSPT 00"},
        {"      L_CORE0:\n        ATB_FILE: ['FT00001_atb.orv']\n        CORE_SVR: {INIT: {IC: '1000'}}\n" + program,
         "zz", "ATB_FILE FT00001_atb.orv 01 DATA"},
        {"      PCIATB_FILE: ['FT00001_pciatb.orv']\n" + STOPPING_CORE, "1z", "PCIATB_FILE FT00001_pciatb.orv page_size"},
        {host("      UIO_EXT: [{addr: '20010g', data: ['1']}]\n"), "20010g", "HOST UIO_EXT entry 0 addr"},
        {host("      UIO_EXT: [{addr: '200100', bar: '1z', data: ['1']}]\n"), "1z", "HOST UIO_EXT entry 0 bar"},
        {host("      UIO_EXT: [{addr: '200100', byte: '8z', data: ['1']}]\n"), "8z", "HOST UIO_EXT entry 0 byte"},
        {host("      UIO_EXT: [{addr: '200100', data: ['12zz']}]\n"), "12zz", "HOST UIO_EXT entry 0 data"},
    };
    const auto test_name = [](size_t i) { return "FT00001_U0" + std::string(i < 10 ? "0" : "") + std::to_string(i); };
    std::string yaml;
    for (size_t i = 0; i < std::size(cases); ++i)
        yaml += node_document(test_name(i), "SINGLE_CORE_ONCE", cases[i].node);
    // A mode word that cannot be read: where the test may run is not known.
    std::string mode = node_document("FT00001_U100", "SINGLE_CORE_ONCE", STOPPING_CORE);
    mode.replace(mode.find("0013_0000_0000_0000"), 19, "0013_0000_0000_0000z");
    // The size field of a host PIO text line: 16 bytes is no access size.
    yaml += mode + node_document("FT00001_U101", "SINGLE_CORE_ONCE", host("      UIO: ['w 01 16 200100 8 1']\n"));
    run_bad_then_good(yaml);

    const std::string log = monitor_log();
    const std::string file = ft_ft_dir() + "FT00001.orv:";
    // The line of the text in the test's document; table files are short.
    const auto place = [&](const std::string& test, const std::string& key, const std::string& text) {
        if (key.rfind("DMAATB_FILE", 0) == 0)
            return ft_ft_dir() + "FT00001_dmaatb.orv:4";
        if (key.rfind("ATB_FILE", 0) == 0)
            return ft_ft_dir() + "FT00001_atb.orv:2";
        if (key.rfind("PCIATB_FILE", 0) == 0)
            return ft_ft_dir() + "FT00001_pciatb.orv:1";
        return file + std::to_string(line_of(yaml, text, yaml.find("FT_NAME: " + test)));
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string test = test_name(i);
        EXPECT_NE(card_log(0).find("Node0.Core0." + test + " <RESULT: NG>\n"), std::string::npos) << card_log(0);
        const std::string error = "PXR: [Error] " + test + ": " + place(test, cases[i].key, cases[i].text) + ": " +
                                  cases[i].key + " \"" + cases[i].text + "\": ";
        EXPECT_EQ(count(log, error), 1) << error << "\n" << log;
    }
    EXPECT_NE(card_log(0).find("Node0.FT00001_U100 <RESULT: NG >\n"), std::string::npos) << card_log(0);
    const std::string mode_error = "PXR: [Error] FT00001_U100: " + file +
                                   std::to_string(line_of(yaml, "0013_0000_0000_0000z")) +
                                   ": FT_MODE \"0013_0000_0000_0000z\": 'z' is no hexadecimal digit\n";
    EXPECT_EQ(count(log, mode_error), 1) << log;
    EXPECT_EQ(count(card_log(0), mode_error), 1) << card_log(0);
    EXPECT_NE(card_log(0).find("Node0.Core0.FT00001_U101 <RESULT: NG>\n"), std::string::npos) << card_log(0);
    EXPECT_EQ(count(log, "PXR: [Error] FT00001_U101: " + file + std::to_string(line_of(yaml, "'w 01 16")) +
                             ": HOST UIO size \"16\" is not 1, 2, 4 or 8: \"w 01 16 200100 8 1\"\n"),
              1)
        << log;
}

// Sizes far beyond the card's memory (1 GiB): a repeating image, and an
// expected area read back byte by byte through the window (-p). Each is
// refused at once with the test, the key and the size; nothing is written
// or read unit by unit for hours.
TEST_F(PxrunBadInput, AreasBeyondTheCardMemory)
{
    const std::string huge = "100_0000_0000";
    const std::string yaml =
        node_document("FT00001_U000", "SINGLE_CORE_ONCE",
                      "      P_TQMEM: {INIT: [{addr: '<0>', size: '" + huge + "', byte: '8', data: ['0']}]}\n" +
                          STOPPING_CORE) +
        node_document("FT00001_U001", "SINGLE_CORE_ONCE",
                      "      P_TQMEM: {EXPD: [{addr: '0', size: '" + huge + "', byte: '8', data: ['0']}]}\n" +
                          STOPPING_CORE);
    run_bad_then_good(yaml, {"-p"});
    for (const char* test : {"FT00001_U000", "FT00001_U001"})
        EXPECT_NE(card_log(0).find(std::string("Node0.Core0.") + test + " <RESULT: NG>\n"), std::string::npos)
            << card_log(0);
    const std::string log = monitor_log();
    for (const auto& [test, addr] : {std::pair{"FT00001_U000", "<0>"}, {"FT00001_U001", "0"}}) {
        const std::string line = "PXR: [Error] " + std::string(test) + ": " + ft_ft_dir() + "FT00001.orv:" +
                                 std::to_string(line_of(yaml, "P_TQMEM", yaml.find(test))) + ": P_TQMEM entry 0 addr \"" +
                                 addr + "\": the image runs past the end of the card memory at 0x40000000\n";
        EXPECT_EQ(count(log, line), 1) << line << log;
    }
}

// A document that fails on a YAML error leaves its failure, and why, under
// its name in the card log.
TEST_F(PxrunBadInput, DocumentWithAYamlError)
{
    // A multi-core mode counts the cores of SCENARIO/L_NODE0, which is missing.
    run_bad_then_good("- FT_NAME: FT00001_U000\n"
                      "  FT_MODE: 0013_0000_0000_0000\n"
                      "  NODE_RUN_MODE: SINGLE_NODE_PARA\n"
                      "  CORE_RUN_MODE: MULTI_CORE_ROUND\n");
    const std::string log = card_log(0);
    const std::string name = "<TEST_NAME> FT00001_U000 \n";
    EXPECT_NE(log.find(name + "PXR: [Error] FT00001_U000: " + ft_ft_dir() + "FT00001.orv:"), std::string::npos)
        << log;
    EXPECT_NE(log.find("Node0.FT00001_U000 <RESULT: NG >\n"), std::string::npos) << log;
}

// Addresses that a window of the card cannot reach, in a host PIO list or in
// an image written through the card-memory window, fail their own test with
// a line naming the test, the key and the address; the run goes on.
TEST_F(PxrunBadInput, AddressesOutsideTheCardWindows)
{
    // The test's own PCIATB: the window shows card memory from 0. The host
    // PIO lists address the window by offsets; card-memory images keep
    // their card addresses, with the file or without it.
    write_file(ft_ft_dir() + "FT00001_pciatb.orv",
               orvsig::pack({{"TQ_CONFIG", "page_size: '1'\n'0': '10'\n'1': '4000010'\n"}}, 2847316059u));
    const std::string pciatb = "      PCIATB_FILE: ['FT00001_pciatb.orv']\n";
    const std::string beyond_window = " lie outside the card-memory window (bar01), whose offsets run below 0x8000000";
    const struct {
        std::string node;
        std::string host;
        std::string error;
    } cases[] = {
        {STOPPING_CORE, "      UIO: ['r 01 8 8700108 8 0000000000000000']\n",
         "HOST UIO 8 bytes at 8700108" + beyond_window + ": \"r 01 8 8700108 8 0000000000000000\""},
        {STOPPING_CORE, "      UIO: ['w 4 8 7ffffc 8 1']\n",
         "HOST UIO 8 bytes at 7ffffc lie outside register window bar4, whose offsets run below 0x800000"},
        {STOPPING_CORE, "      UIO: ['fad 01 4 8000000 4 1 0']\n", "HOST UIO 4 bytes at 8000000" + beyond_window},
        {STOPPING_CORE, "      UIO_EXT: [{addr: '7fffffc', operation: read, data: ['0']}]\n",
         "HOST UIO_EXT entry 0: 8 bytes at 7fffffc" + beyond_window},
        {STOPPING_CORE, "      UIO_EXT: [{addr: '2200000', bar: '2', data: ['1']}]\n",
         "HOST UIO_EXT entry 0: 8 bytes at 2200000 lie outside register window bar2, whose offsets run below "
         "0x2200000"},
        {STOPPING_CORE, "      UIO_EXT: [{addr: '200000', operation: add, data: ['1']}]\n",
         "HOST UIO_EXT entry 0: operation \"add\" is none of write, read, fad, swp, cas"},
        // The window is placed over the card address of each unit, but one
        // access cannot run across the window's end.
        {pciatb + "      P_TQMEM: {INIT: [{addr: '7fffffc', size: '8', byte: '8', data: ['1']}]}\n" + STOPPING_CORE, "",
         "P_TQMEM entry 0: 8 bytes at 7fffffc cross the end of the card-memory window (bar01), 0x8000000 bytes wide"},
        {pciatb + "      L_CORE0:\n"
                  "        CORE_SVR: {INIT: {IC: '1000'}}\n"
                  "        L_TQMEM: {INIT: [{addr: '7fffffc', size: '8', byte: '8', data: ['1']}]}\n"
                  "        L_TQMEM_INST: ['" + STOP_AT_ONCE + "']\n",
         "", "L_TQMEM entry 0: 8 bytes at 7fffffc cross the end of the card-memory window (bar01), 0x8000000 bytes wide"},
        {"      P_TQMEM: {INIT: [{addr: '7fffffc', size: '8', byte: '8', data: ['1']}]}\n" + STOPPING_CORE, "",
         "P_TQMEM entry 0: 8 bytes at 7fffffc cross the end of the card-memory window (bar01), 0x8000000 bytes wide"},
    };
    std::string yaml;
    for (size_t i = 0; i < std::size(cases); ++i) {
        yaml += node_document("FT00001_U00" + std::to_string(i), "SINGLE_CORE_ONCE", cases[i].node);
        if (!cases[i].host.empty())
            yaml += "    HOST:\n" + cases[i].host;
    }
    run_bad_then_good(yaml);
    const std::string log = monitor_log();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string test = "FT00001_U00" + std::to_string(i);
        EXPECT_NE(card_log(0).find("Node0.Core0." + test + " <RESULT: NG>\n"), std::string::npos) << card_log(0);
        // A host PIO list names the line of the list's item, an image the
        // line of its entry.
        const std::string item = cases[i].host.empty() ? "addr: '7fffffc'" : cases[i].host.substr(6, 4);
        const std::string where =
            ft_ft_dir() + "FT00001.orv:" + std::to_string(line_of(yaml, item, yaml.find("FT_NAME: " + test))) + ": ";
        EXPECT_NE(log.find("PXR: [Error] " + test + ": " + where + cases[i].error), std::string::npos)
            << cases[i].error << "\n" << log;
    }
}

// Addresses that the test's own tables do not translate, in a memory image
// or in the host page of a core's EXSRAR: each fails its test with one line
// naming the test, the place, the key and the address, on the screen, in
// the monitor log and in the card log (an image's fault alike where it is
// loaded and where it is compared); the run goes on.
TEST_F(PxrunBadInput, AddressesWithoutATranslation)
{
    // Core 0 with a data image: its logical addresses go through the core's
    // ATB, whose default maps the first 512 MiB.
    const auto core_image = [](const std::string& part) {
        return STOPPING_CORE + "        L_TQMEM: {" + part + ": [{addr: '40000000', size: '8', byte: '8', data: ['1']}]}\n";
    };
    const std::string untranslated = "(exception 2000000000000000)\n";
    const struct {
        std::string node;
        std::string at;         // the text on the line named
        std::string error;      // after the test's name and the place
    } cases[] = {
        {"      L_GXMEM: {INIT: [{addr: '50000000', size: '8', byte: '8', data: ['1']}]}\n" + STOPPING_CORE, "L_GXMEM",
         "L_GXMEM entry 0 addr \"50000000\": the DMAATB (JID 0) does not translate 50000000 " + untranslated},
        {"      L_GXMEM: {EXPD: [{addr: '50000000', size: '8', byte: '8', data: ['1']}]}\n" + STOPPING_CORE, "L_GXMEM",
         "L_GXMEM entry 0 addr \"50000000\": the DMAATB (JID 0) does not translate 50000000 " + untranslated},
        {core_image("INIT"), "L_TQMEM: {",
         "L_TQMEM entry 0 addr \"40000000\": the core's ATB does not translate it " + untranslated},
        {core_image("EXPD"), "L_TQMEM: {",
         "L_TQMEM entry 0 addr \"40000000\": the core's ATB does not translate it " + untranslated},
        {"      L_CORE0:\n"
         "        CORE_SVR: {INIT: {IC: '1000', EXSRAR: '0000F90000000007'}}\n"
         "        L_TQMEM_INST: ['" + STOP_AT_ONCE + "']\n",
         "EXSRAR", "CORE_SVR INIT EXSRAR \"0000F90000000007\": the DMAATB (JID 0) does not translate the host page of "
                   "its directory 30 " + untranslated},
    };
    std::string yaml;
    for (size_t i = 0; i < std::size(cases); ++i)
        yaml += node_document("FT00001_U00" + std::to_string(i), "SINGLE_CORE_ONCE", cases[i].node);
    run_bad_then_good(yaml);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string test = "FT00001_U00" + std::to_string(i);
        EXPECT_NE(card_log(0).find("Node0.Core0." + test + " <RESULT: NG>\n"), std::string::npos) << card_log(0);
        const std::string place = ft_ft_dir() + "FT00001.orv:" +
                                  std::to_string(line_of(yaml, cases[i].at, yaml.find("FT_NAME: " + test))) + ": ";
        const std::string line = "PXR: [Error] " + test + ": " + place + cases[i].error;
        EXPECT_EQ(count(output(), line), 1) << line << "\n" << output();
        EXPECT_EQ(count(monitor_log(), line), 1) << line << "\n" << monitor_log();
        EXPECT_EQ(count(card_log(0), line), 1) << line << "\n" << card_log(0);
    }
}

// An FT file that is no valid YAML fails as a whole, with the parser's
// line; the next FT file runs.
TEST_F(PxrunBadInput, FileThatIsNoYaml)
{
    run_bad_then_good("- FT_NAME: FT00001_U000\n  FT_MODE: [0013\n");
    const std::string log = monitor_log();
    EXPECT_NE(log.find("PXR: [Error] " + ft_ft_dir() + "FT00001.orv is invalid: "), std::string::npos) << log;
    EXPECT_NE(log.find("PXR: [Error] " + ft_ft_dir() + "FT00001.orv cannot be run\n"), std::string::npos) << log;
}

}  // namespace

namespace {

std::string head(const std::string& name)
{
    return "- FT_NAME: " + name + "\n  FT_MODE: 0013_0000_0000_0000\n  NODE_RUN_MODE: SINGLE_NODE_PARA\n"
           "  CORE_RUN_MODE: SINGLE_CORE_ONCE\n";
}

}  // namespace

// A misspelt key at any level of a test document fails its test with the
// key's path and the key meant; before, each was passed over and the test
// passed without what it said.
TEST_F(PxrunBadInput, MisspeltKeys)
{
    const std::string program = "        L_TQMEM_INST: ['" + STOPPING_CORE_WORD + "']\n";
    const struct {
        std::string body;       // below the run modes
        std::string key;
        std::string path;
        std::string meant;
    } cases[] = {
        {"  SCENARO:\n    L_NODE0:\n" + STOPPING_CORE, "SCENARO", "SCENARO", "SCENARIO"},
        {"  SCENARIO:\n    L_NOD0:\n" + STOPPING_CORE, "L_NOD0", "SCENARIO.L_NOD0", "L_NODE0"},
        {"  SCENARIO:\n    L_NODE0:\n      P_TQMEN: {EXPD: [{addr: '100000', size: '8', byte: '8', data: ['5']}]}\n" +
             STOPPING_CORE,
         "P_TQMEN", "SCENARIO.L_NODE0.P_TQMEN", "P_TQMEM"},
        {"  SCENARIO:\n    L_NODE0:\n      L_CORE0:\n        CORE_SRV:\n          INIT: {IC: '1000'}\n" + program,
         "CORE_SRV", "SCENARIO.L_NODE0.L_CORE0.CORE_SRV", "CORE_SVR"},
        {"  SCENARIO:\n    L_NODE0:\n      L_CORE0:\n        CORE_SVR:\n          INIT: {IC: '1000', SR01: '5'}\n"
         "          EXDP: {SR01: '6'}\n" + program,
         "EXDP", "SCENARIO.L_NODE0.L_CORE0.CORE_SVR.EXDP", "EXPD"},
        {"  SCENARIO:\n    L_NODE0:\n"
         "      P_TQMEM: {INIT: [{addr: '100000', size: '8', byte: '8', endain: little, data: ['5']}]}\n" +
             STOPPING_CORE,
         "endain", "SCENARIO.L_NODE0.P_TQMEM.INIT[0].endain", "endian"},
        {"  SCENARIO:\n    HOST:\n      UIO_EX: [{addr: '100000', operation: read, data: ['6']}]\n    L_NODE0:\n" +
             STOPPING_CORE,
         "UIO_EX", "SCENARIO.HOST.UIO_EX", "UIO_EXT"},
        {"  SCENARIO:\n    HOST:\n      UIO_EXT: [{addr: '100000', operaton: read, data: ['6']}]\n    L_NODE0:\n" +
             STOPPING_CORE,
         "operaton", "SCENARIO.HOST.UIO_EXT[0].operaton", "operation"},
        {"  SCENARIO:\n    L_NODE0:\n      L_CORE00:\n        CORE_SVR: {EXPD: {SR01: '6'}}\n" + STOPPING_CORE,
         "L_CORE00", "SCENARIO.L_NODE0.L_CORE00", "L_CORE0"},
    };
    std::string yaml;
    for (size_t i = 0; i < std::size(cases); ++i)
        yaml += head("FT00001_U00" + std::to_string(i)) + cases[i].body;
    run_bad_then_good(yaml);
    const std::string file = ft_ft_dir() + "FT00001.orv";
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].path);
        const std::string test = "FT00001_U00" + std::to_string(i);
        const std::string error = file + ":" + std::to_string(line_of(yaml, cases[i].key + ":")) + ": unknown key " +
                                  cases[i].path + " (did you mean \"" + cases[i].meant + "\"?)\n";
        EXPECT_NE(card_log(0).find("PXR: [Error] " + test + ": " + error), std::string::npos) << card_log(0);
        EXPECT_NE(card_log(0).find("Node0." + test + " <RESULT: NG >\n"), std::string::npos) << card_log(0);
        EXPECT_NE(monitor_log().find("PXR: [Error] test document " + std::to_string(i) + " of " + file + " (" +
                                     test + "): " + error),
                  std::string::npos)
            << monitor_log();
    }
}

// A key given twice in one map fails its test with the line of each; of the
// two values, one was taken and the other passed over without a word.
TEST_F(PxrunBadInput, KeysGivenTwice)
{
    const struct {
        std::string node;       // below L_NODE0
        std::string first;      // the text of each occurrence
        std::string second;
        std::string path;
    } cases[] = {
        {"      L_CORE0:\n        CORE_SVR:\n          INIT: {IC: '1000', SR05: '5'}\n          EXPD:\n"
         "            SR05: '5'\n            SR05: '6'\n"
         "        L_TQMEM_INST: ['" + STOPPING_CORE_WORD + "']\n",
         "SR05: '5'\n", "SR05: '6'", "SCENARIO.L_NODE0.L_CORE0.CORE_SVR.EXPD.SR05"},
        // Card memory never written reads as bytes 0x01.
        {"      P_TQMEM: {EXPD: [{addr: '100000', size: '8', byte: '8', data: ['0101010101010101'], data: ['6']}]}\n" +
             STOPPING_CORE,
         "data: ['0101", "data: ['6']", "SCENARIO.L_NODE0.P_TQMEM.EXPD[0].data"},
    };
    std::string yaml;
    for (size_t i = 0; i < std::size(cases); ++i)
        yaml += node_document("FT00001_U00" + std::to_string(i), "SINGLE_CORE_ONCE", cases[i].node);
    run_bad_then_good(yaml);
    const std::string file = ft_ft_dir() + "FT00001.orv";
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].path);
        const std::string test = "FT00001_U00" + std::to_string(i);
        const int first = line_of(yaml, cases[i].first);
        const int second = line_of(yaml, cases[i].second);
        const std::string error = file + ":" + std::to_string(second) + ": key " + cases[i].path +
                                  " is given twice (first at line " + std::to_string(first) + ")\n";
        EXPECT_NE(card_log(0).find("PXR: [Error] " + test + ": " + error), std::string::npos) << card_log(0);
        EXPECT_NE(card_log(0).find("Node0." + test + " <RESULT: NG >\n"), std::string::npos) << card_log(0);
        EXPECT_NE(monitor_log().find(error), std::string::npos) << monitor_log();
    }
}

// A translation table file that is no YAML, names a directory beyond the
// table, lacks "DATA", holds a key of none of its levels or a key twice
// fails the test that names it; the run goes on. The first three ended the
// card's whole run, the others passed unseen. Each is said once, at its
// place in the table file, with the key that names the file.
TEST_F(PxrunBadInput, TableFileFaultsFailTheirTestAlone)
{
    const struct {
        const char* list;       // the key that names the file
        std::string content;
        std::string reason;     // "<line>: <why>"; empty for the parser's own words
    } cases[] = {
        {"DMAATB_FILE", "[unclosed\n", ""},
        {"DMAATB_FILE", "100:\n  DATA: 3\n", "1: DMAATB dir_num 0x100 is beyond 0xff"},
        {"ATB_FILE", "20:\n  DATA: 3\n", "1: ATB dir_num 0x20 is beyond 0x1f"},
        {"DMAATB_FILE", "02:\n  PSPT: {}\n", "1: directory 02 has no \"DATA\""},
        {"DMAATB_FILE", "02:\n  DATA: 3\n  PSTP: {01: 0c00}\n", "3: unknown key 02.PSTP (did you mean \"PSPT\"?)"},
        {"DMAATB_FILE", "02:\n  DATA: 3\n  PSPT:\n    01: 0c00\n    01: 0e00\n",
         "5: key 02.PSPT.01 is given twice (first at line 4)"},
        {"PCIATB_FILE", "page_sise: 0\n", "1: unknown key page_sise (did you mean \"page_size\"?)"},
        {"PCIATB_FILE", "[unclosed\n", ""},
    };
    std::string yaml;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string file = "FT00001_t" + std::to_string(i) + ".orv";
        write_file(ft_ft_dir() + file, orvsig::pack({{"TQ_CONFIG", cases[i].content}}, 2847316059u));
        yaml += table_file_document("FT00001_U00" + std::to_string(i), cases[i].list, file);
    }
    run_bad_then_good(yaml);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string test = "FT00001_U00" + std::to_string(i);
        const std::string path = ft_ft_dir() + "FT00001_t" + std::to_string(i) + ".orv";
        SCOPED_TRACE(path);
        EXPECT_NE(card_log(0).find("Node0.Core0." + test + " <RESULT: NG>\n"), std::string::npos) << card_log(0);
        const std::string key = std::string(cases[i].list) + " FT00001_t" + std::to_string(i) + ".orv: ";
        const size_t cut = cases[i].reason.find(": ");
        // The parser's words follow the key of a file that is no YAML.
        const std::string line = "PXR: [Error] " + test + ": " + path + ":" +
                                 (cut == std::string::npos ? ""
                                                           : cases[i].reason.substr(0, cut + 2) + key +
                                                                 cases[i].reason.substr(cut + 2) + "\n");
        for (const std::string& text : {output(), monitor_log(), card_log(0)}) {
            EXPECT_EQ(count(text, line), 1) << line << "\n" << text;
            if (cut == std::string::npos) {
                EXPECT_EQ(count(text, ": " + key), 1) << text;
            }
        }
    }
}
