// Bad input in FT files and the files they name, run end to end: each is
// refused with a line that says what and where, its test fails, and the run
// goes on with the next test, which passes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ft_test_root.h"
#include "pxrun_sandbox.h"
#include "monitor/ft_paths.h"
#include "platform/orvsig/orvsig_container.h"

namespace {

// A core that stops at once.
const std::string STOPPING_CORE = core_zero(STOP_AT_ONCE);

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
// missing: its test fails instead of running on the default tables.
TEST_F(PxrunBadInput, DamagedTableFile)
{
    write_file(ft_ft_dir() + "FT00001_dmaatb.orv", orvsig::pack({{"TQ_CONFIG", "02:\n  DATA: 3\n"}}, 1));
    run_bad_then_good(node_document("FT00001_U000", "SINGLE_CORE_ONCE",
                                    "      DMAATB_FILE: [\"FT00001_dmaatb.orv\"]\n" + STOPPING_CORE));
    EXPECT_NE(card_log(0).find("Node0.Core0.FT00001_U000 <RESULT: NG>\n"), std::string::npos) << card_log(0);
    EXPECT_NE(monitor_log().find("PXR: [Error] FT00001_U000: ATB_FILE " + ft_ft_dir() +
                                 "FT00001_dmaatb.orv is damaged: it cannot be unsealed"),
              std::string::npos)
        << monitor_log();
    EXPECT_EQ(monitor_log().find("not found"), std::string::npos) << monitor_log();
}

// A malformed value keyword in a register, a memory image, a DMAATB file
// entry or a program word fails its test alone; the message names the FT
// file, the test and the key.
TEST_F(PxrunBadInput, MalformedValueKeywords)
{
    write_file(ft_ft_dir() + "FT00001_dmaatb.orv",
               orvsig::pack({{"TQ_CONFIG", "02:\n  DATA: 3\n  PSPT:\n    01: $00\n"}}, 2847316059u));
    const struct {
        const char* node;
        std::string key;
    } cases[] = {
        {"      L_CORE0:\n        CORE_SVR: {INIT: {IC: '1000', SR01: '$0'}}\n", "CORE_SVR INIT SR01"},
        {"      P_TQMEM: {INIT: [{addr: '100000', size: '8', byte: '8', data: ['0$0']}]}\n", "P_TQMEM entry 0"},
        {"      DMAATB_FILE: ['FT00001_dmaatb.orv']\n", "DMAATB_FILE FT00001_dmaatb.orv 02 PSPT 01"},
        {"      L_CORE0:\n        CORE_SVR: {INIT: {IC: '1000'}}\n        L_TQMEM_INST: ['$00']\n",
         "L_TQMEM_INST item 0"},
    };
    std::string yaml;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string node = cases[i].node;
        const bool has_core = node.find("L_CORE0") != std::string::npos;
        yaml += node_document("FT00001_U00" + std::to_string(i), "SINGLE_CORE_ONCE", has_core ? node : node + STOPPING_CORE);
    }
    run_bad_then_good(yaml);
    const std::string log = monitor_log();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string test = "FT00001_U00" + std::to_string(i);
        EXPECT_NE(card_log(0).find("Node0.Core0." + test + " <RESULT: NG>\n"), std::string::npos) << card_log(0);
        EXPECT_NE(log.find(" (FT file " + ft_ft_dir() + "FT00001.orv, test " + test + ", key " + cases[i].key + ")\n"),
                  std::string::npos)
            << cases[i].key << "\n" << log;
    }
}

// Sizes far beyond the card's memory (1 GiB): a repeating image, and an
// expected area read back byte by byte through the window (-p). Each is
// refused at once with the test, the key and the size; nothing is written
// or read unit by unit for hours.
TEST_F(PxrunBadInput, AreasBeyondTheCardMemory)
{
    const std::string huge = "100_0000_0000";
    run_bad_then_good(
        node_document("FT00001_U000", "SINGLE_CORE_ONCE",
                      "      P_TQMEM: {INIT: [{addr: '<0>', size: '" + huge + "', byte: '8', data: ['0']}]}\n" +
                          STOPPING_CORE) +
            node_document("FT00001_U001", "SINGLE_CORE_ONCE",
                          "      P_TQMEM: {EXPD: [{addr: '0', size: '" + huge + "', byte: '8', data: ['0']}]}\n" +
                              STOPPING_CORE),
        {"-p"});
    for (const char* test : {"FT00001_U000", "FT00001_U001"})
        EXPECT_NE(card_log(0).find(std::string("Node0.Core0.") + test + " <RESULT: NG>\n"), std::string::npos)
            << card_log(0);
    const std::string log = monitor_log();
    EXPECT_NE(log.find("PXR: [Error] FT00001_U000: P_TQMEM entry 0 at 0000000000000000: size 0x10000000000 does not "
                       "fit the card memory, which ends at 0x40000000\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("PXR: [Error] FT00001_U001 P_TQMEM EXPD entry 0 at 0: size 0x10000000000 does not fit the card "
                       "memory, which ends at 0x40000000\n"),
              std::string::npos)
        << log;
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
    // The test's own PCIATB: the window shows card memory from 0; an address
    // of a card-memory image is then an offset into the window.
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
        {STOPPING_CORE, "      UIO: ['fad 2 4 8000000 4 1 0']\n", "HOST UIO 4 bytes at 8000000" + beyond_window},
        {STOPPING_CORE, "      UIO_EXT: [{addr: '7fffffc', operation: read, data: ['0']}]\n",
         "HOST UIO_EXT entry 0: 8 bytes at 7fffffc" + beyond_window},
        {STOPPING_CORE, "      UIO_EXT: [{addr: '2200000', bar: '2', data: ['1']}]\n",
         "HOST UIO_EXT entry 0: 8 bytes at 2200000 lie outside register window bar2, whose offsets run below "
         "0x2200000"},
        {STOPPING_CORE, "      UIO_EXT: [{addr: '200000', operation: add, data: ['1']}]\n",
         "HOST UIO_EXT entry 0: operation \"add\" is none of write, read, fad, swp, cas"},
        {pciatb + "      P_TQMEM: {INIT: [{addr: '8000000', size: '8', byte: '8', data: ['1']}]}\n" + STOPPING_CORE, "",
         "P_TQMEM entry 0 at 0000000008000000: 8 bytes at 8000000" + beyond_window},
        // A core given no start keeps its EXS: the program that cannot be
        // loaded is never run.
        {pciatb + "      L_CORE0:\n"
                  "        CORE_SVR: {INIT: {IC: '8000000', EXS: '1'}}\n"
                  "        L_TQMEM_INST: ['" + STOP_AT_ONCE + "']\n",
         "", "L_TQMEM_INST item 0 of core 0 at 0000000008000000: 8 bytes at 8000000" + beyond_window},
        // Without the test's PCIATB the window is placed over the address,
        // but one access cannot run across the window's end.
        {"      P_TQMEM: {INIT: [{addr: '7fffffc', size: '8', byte: '8', data: ['1']}]}\n" + STOPPING_CORE, "",
         "P_TQMEM entry 0 at 0000000007fffffc: 8 bytes at 7fffffc cross the end of the card-memory window (bar01), "
         "0x8000000 bytes wide"},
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
        EXPECT_NE(log.find("PXR: [Error] " + test + ": " + cases[i].error), std::string::npos)
            << cases[i].error << "\n" << log;
    }
}

// Addresses that the test's own tables do not translate, in a memory image
// or in the host page of a core's EXSRAR, and an expected area too large
// for one DMA read-back: each fails its test with a line naming the test,
// the key and the address, on the screen and in the monitor log; the run
// goes on.
TEST_F(PxrunBadInput, AddressesWithoutATranslation)
{
    // Core 0 with a data image: its logical addresses go through the core's
    // ATB, whose default maps the first 512 MiB.
    const auto core_image = [](const std::string& part) {
        return STOPPING_CORE + "        L_TQMEM: {" + part + ": [{addr: '40000000', size: '8', byte: '8', data: ['1']}]}\n";
    };
    const struct {
        std::string node;
        std::string error;
    } cases[] = {
        {"      L_GXMEM: {INIT: [{addr: '50000000', size: '8', byte: '8', data: ['1']}]}\n" + STOPPING_CORE,
         "FT00001_U000: L_GXMEM entry at 0000000050000000: the DMAATB (JID 0) does not translate 0000000050000000"},
        {"      L_GXMEM: {EXPD: [{addr: '50000000', size: '8', byte: '8', data: ['1']}]}\n" + STOPPING_CORE,
         "FT00001_U001 L_GXMEM EXPD entry 0 at 50000000: the DMAATB (JID 0) does not translate 50000000"},
        {core_image("INIT"), "FT00001_U002: L_TQMEM entry 0 at 0000000040000000: the ATB of core 0 does not translate it"},
        {core_image("EXPD"), "FT00001_U003 L_TQMEM EXPD entry 0 at 40000000: the ATB of core 0 does not translate it"},
        {"      L_CORE0:\n"
         "        CORE_SVR: {INIT: {IC: '1000', EXSRAR: '0000F90000000007'}}\n"
         "        L_TQMEM_INST: ['" + STOP_AT_ONCE + "']\n",
         "FT00001_U004: EXSRAR 0000f90000000007 of core 0: v/p address translation failed"},
        {"      P_TQMEM: {EXPD: [{addr: '100000', size: '200000', byte: '8', data: ['0']}]}\n" + STOPPING_CORE,
         "FT00001_U005: P_TQMEM EXPD entry 0 at 100000: size 0x200000 is more than one DMA read-back moves "
         "(0x1ffff8 bytes)"},
    };
    std::string yaml;
    for (size_t i = 0; i < std::size(cases); ++i)
        yaml += node_document("FT00001_U00" + std::to_string(i), "SINGLE_CORE_ONCE", cases[i].node);
    run_bad_then_good(yaml);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string test = "FT00001_U00" + std::to_string(i);
        EXPECT_NE(card_log(0).find("Node0.Core0." + test + " <RESULT: NG>\n"), std::string::npos) << card_log(0);
        const std::string line = "PXR: [Error] " + cases[i].error;
        EXPECT_NE(output().find(line), std::string::npos) << line << "\n" << output();
        EXPECT_NE(monitor_log().find(line), std::string::npos) << line << "\n" << monitor_log();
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
