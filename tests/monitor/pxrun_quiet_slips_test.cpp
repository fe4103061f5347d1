// Slips that passed without a word, run end to end: what a test names but
// cannot find or never uses fails that test with a line naming it, an
// expected area past the card's memory is refused instead of read back, a
// catalog line read past is warned of, and a text of any length is quoted
// cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ft_test_root.h"
#include "pxrun_sandbox.h"
#include "monitor/ft_paths.h"
#include "platform/orvsig/orvsig_container.h"

namespace {

const std::string STOPPING_CORE = core_zero(STOP_AT_ONCE);

// Core 0 stopping at once with the core's translation files.
std::string core_with_atb_files(const std::string& files)
{
    return "      L_CORE0:\n"
           "        ATB_FILE: [" + files + "]\n"
           "        CORE_SVR: {INIT: {IC: '1000'}}\n"
           "        L_TQMEM_INST: ['" + STOP_AT_ONCE + "']\n";
}

class PxrunQuietSlips : public Sandbox {
protected:
    void SetUp() override
    {
        Sandbox::SetUp();
        sandbox("1", "0x1", "1");
    }

    void install_table(const std::string& name, const std::string& yaml)
    {
        write_file(ft_ft_dir() + name, orvsig::pack({{"TQ_CONFIG", yaml}}, 2847316059u));
    }

    // Runs the catalog over FT00001 (the tests of the case) and FT00002, a
    // test that passes.
    void run_with_a_good_test(const std::string& catalog_text)
    {
        install_ft("FT00002", node_document("FT00002_U000", "SINGLE_CORE_ONCE", STOPPING_CORE));
        ASSERT_EQ(finish(start({"-a", catalog(catalog_text + "FT00002_U000\n")})), 0);
        EXPECT_NE(card_log(0).find("Node0.Core0.FT00002_U000 <RESULT: OK>\n"), std::string::npos) << card_log(0);
    }
};

// A table file that is not there, a core's ATB directory of a page size the
// core has not, a card section that no card plays and an expected area past
// the card's memory: each test fails with a line naming it, where before
// the first three passed without it (on the default tables, on a directory
// that translates nothing, without their card section) and the last was
// read back first, its DMA failure said before the refusal. Table files of the sizes the tables have still pass. A table file
// is named by its key, at the place of its name in the test or of the
// fault in the file, once, also in the card log (the card's tables are
// read for the model loaded and for the one compared).
TEST_F(PxrunQuietSlips, WhatATestCannotFindOrNeverUsesFailsIt)
{
    install_table("FT00001_4k_atb.orv", "01:\n  DATA: 0000_0000_4000_0001\n");
    install_table("FT00001_256m_atb.orv", "01:\n  DATA: 0000_0010_0000_0007\n");
    // An invalid directory's page size is never read; a 64 MiB one is the
    // core's; the card's DMA translation has 4 KiB pages too.
    install_table("FT00001_good_atb.orv", "01:\n  DATA: 0000_0000_4000_0000\n02:\n  DATA: 0000_0010_0000_0005\n");
    install_table("FT00001_4k_dmaatb.orv", "02:\n  DATA: 0000_0000_5000_0001\n  PSPT: {00: 0000_0000_0060_0c00}\n");
    const std::string dir = ft_ft_dir();
    const std::string beyond_memory =
        "      P_TQMEM: {EXPD: [{addr: '3ffffff8', size: '10', byte: '8', data: ['1']}]}\n";
    const std::string not_found = ": not found in " + dir + "\n";
    const struct {
        std::string node;
        std::string error;      // after "PXR: [Error] <test>: " and the place; empty: the test passes
        std::string at = "";    // the text on the line of the FT file named; empty: no place there
        bool once = false;      // said exactly once on the screen, in the monitor log and the card log
    } cases[] = {
        {core_with_atb_files("FT00001_no_atb.orv"), "ATB_FILE \"FT00001_no_atb.orv\"" + not_found, "ATB_FILE", true},
        {"      DMAATB_FILE: [FT00001_no_dmaatb.orv]\n" + STOPPING_CORE,
         "DMAATB_FILE \"FT00001_no_dmaatb.orv\"" + not_found, "DMAATB_FILE", true},
        {"      PCIATB_FILE: [FT00001_no_pciatb.orv]\n" + STOPPING_CORE,
         "PCIATB_FILE \"FT00001_no_pciatb.orv\"" + not_found, "PCIATB_FILE", true},
        {core_with_atb_files("FT00001_4k_atb.orv"),
         dir + "FT00001_4k_atb.orv:2: ATB_FILE FT00001_4k_atb.orv: directory 0x1 has pages of 4 KiB (page-size code 0), "
               "but a core's ATB has pages of 2 MiB (1) and 64 MiB (2) only\n",
         "", true},
        {core_with_atb_files("FT00001_256m_atb.orv"),
         dir + "FT00001_256m_atb.orv:2: ATB_FILE FT00001_256m_atb.orv: directory 0x1 has pages of 256 MiB (page-size "
               "code 3), but a core's ATB has pages of 2 MiB (1) and 64 MiB (2) only\n",
         "", true},
        {core_with_atb_files("FT00001_good_atb.orv"), ""},
        {"      DMAATB_FILE: [FT00001_4k_dmaatb.orv]\n" + STOPPING_CORE, ""},
        {STOPPING_CORE + "    L_NODE1:\n" + beyond_memory, "used by no card"},
        {beyond_memory + STOPPING_CORE,
         "P_TQMEM entry 0 addr \"3ffffff8\": the image runs past the end of the card memory at 0x40000000\n", "P_TQMEM",
         true},
    };
    std::string yaml;
    for (size_t i = 0; i < std::size(cases); ++i)
        yaml += node_document("FT00001_U00" + std::to_string(i), "SINGLE_CORE_ONCE", cases[i].node);
    install_ft("FT00001", yaml);
    run_with_a_good_test("FT00001_U*\n");
    const std::string ft = dir + "FT00001.orv";
    // The card section, by its line in the FT file.
    const size_t node1 = yaml.find("L_NODE1:");
    const std::string unused_node = ft + ":" + std::to_string(line_of(yaml, "P_TQMEM", node1)) +
                                    ": L_NODE1 is used by no card: NODE_RUN_MODE \"SINGLE_NODE_PARA\" runs L_NODE0\n";
    const std::string log = card_log(0);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string test = "FT00001_U00" + std::to_string(i);
        SCOPED_TRACE(test);
        std::string error = cases[i].error;
        if (error == "used by no card")
            error = unused_node;
        if (!cases[i].at.empty())
            error = ft + ":" + std::to_string(line_of(yaml, cases[i].at, yaml.find("FT_NAME: " + test))) + ": " + error;
        const std::string line = "PXR: [Error] " + test + ": " + error;
        if (error.empty()) {
            EXPECT_NE(log.find("Node0.Core0." + test + " <RESULT: OK>\n"), std::string::npos) << log;
            EXPECT_EQ(monitor_log().find(test), std::string::npos) << monitor_log();
            continue;
        }
        EXPECT_NE(output().find(line), std::string::npos) << output();
        EXPECT_NE(monitor_log().find(line), std::string::npos) << monitor_log();
        if (cases[i].once) {
            EXPECT_EQ(count(output(), line), 1) << output();
            EXPECT_EQ(count(monitor_log(), line), 1) << monitor_log();
            EXPECT_EQ(count(log, line), 1) << log;
        }
        EXPECT_TRUE(log.find("Node0.Core0." + test + " <RESULT: NG>\n") != std::string::npos ||
                    log.find("Node0." + test + " <RESULT: NG >\n") != std::string::npos)
            << log;
    }
    EXPECT_NE(log.find("<TEST_NAME> FT00001_U007 \nPXR: [Error] FT00001_U007: " + unused_node), std::string::npos)
        << log;
    // An area past the card's memory is refused, never read back.
    EXPECT_EQ(monitor_log().find("reading back P_TQMEM"), std::string::npos) << monitor_log();
    EXPECT_NE(output().find("  TQ0: ERROR\n"), std::string::npos) << output();
}

// Catalog lines meant as test or option lines that the catalog reads past:
// they stay read past, the card's verdict stays, and each is warned of once
// on the screen and in the monitor log, with the catalog, the line and why,
// however often the catalog runs.
TEST_F(PxrunQuietSlips, CatalogLinesReadPastAreWarnedOfOnce)
{
    const std::string lines = "# runs FT00002 twice\n"
                              "OPT:loop=2\n"
                              "OPT:exclude_lsit=skip.lst\n"
                              "OPT:verbose=1\n"
                              "opt:kisim_log\n"
                              " FT00002_U000\n"
                              "ft00002_u000\n";
    run_with_a_good_test(lines);
    EXPECT_NE(output().find("  TQ0: GOOD\n"), std::string::npos) << output();
    EXPECT_EQ(count(card_log(0), "<TEST_NAME> FT00002_U000 \n"), 2) << card_log(0);
    const std::string where = "PXR: [Warning] catalog " + ft_catalog_dir() + "test.cata, line ";
    const std::string warnings[] = {
        where + "3: \"OPT:exclude_lsit=skip.lst\" is read past: exclude_lsit is no catalog option\n",
        where + "4: \"OPT:verbose=1\" is read past: verbose takes no value\n",
        where + "5: \"opt:kisim_log\" is read past: an option line begins with \"OPT:\" in capitals\n",
        where + "6: \" FT00002_U000\" is read past: a test line begins with a capital \"F\" in its first column\n",
        where + "7: \"ft00002_u000\" is read past: a test line begins with a capital \"F\" in its first column\n",
    };
    for (const std::string& w : warnings) {
        EXPECT_EQ(count(output(), w), 1) << w << output();
        EXPECT_EQ(count(monitor_log(), w), 1) << w << monitor_log();
    }
    EXPECT_EQ(count(output(), "[Warning]"), 5) << output();
}

// A misspelt key, a malformed value and catalog lines of a megabyte each:
// the key gets no hint, and every message quotes each text by its first
// 200 bytes and its length. Before, the hint for the key took minutes and
// every text was written whole into both logs.
TEST_F(PxrunQuietSlips, TextsOfAnyLengthAreQuotedCut)
{
    const size_t megabyte = 1000000;
    const std::string key(megabyte, 'K');
    const std::string value(megabyte, 'z');
    const std::string yaml = node_document("FT00001_U000", "SINGLE_CORE_ONCE",
                                           "      ? " + key + "\n      : 1\n" + STOPPING_CORE) +
                             node_document("FT00001_U001", "SINGLE_CORE_ONCE",
                                           "      L_CORE0:\n"
                                           "        CORE_SVR: {INIT: {IC: '1000', SR01: '" + value + "'}}\n"
                                           "        L_TQMEM_INST: ['" + STOP_AT_ONCE + "']\n");
    install_ft("FT00001", yaml);
    const std::string no_file_line = "F" + std::string(megabyte, 'X');
    const std::string read_past_line = " F" + std::string(megabyte, 'Y');
    run_with_a_good_test("FT00001_U*\n" + no_file_line + "\n" + read_past_line + "\n");
    const auto cut = [](const std::string& text) {
        return text.substr(0, 200) + "... (" + std::to_string(text.size()) + " bytes in all)";
    };
    const std::string ft = ft_ft_dir() + "FT00001.orv";
    const std::string catalog_place = "catalog " + ft_catalog_dir() + "test.cata, line ";
    const std::string lines[] = {
        "PXR: [Error] " + catalog_place + "2: no FT file for " + cut(no_file_line) + "\n",
        "PXR: [Warning] " + catalog_place + "3: \"" + cut(read_past_line) +
            "\" is read past: a test line begins with a capital \"F\" in its first column\n",
        "PXR: [Error] test document 0 of " + ft + " (FT00001_U000): " + ft + ":7: unknown key SCENARIO.L_NODE0." +
            cut(key) + "\n",
        "PXR: [Error] FT00001_U001: " + ft + ":" + std::to_string(line_of(yaml, "CORE_SVR: {INIT")) +
            ": CORE_SVR INIT SR01 \"" + cut(value) + "\": 'z' is no hexadecimal digit\n",
    };
    for (const std::string& line : lines) {
        EXPECT_NE(output().find(line), std::string::npos) << line.substr(0, 300);
        EXPECT_NE(monitor_log().find(line), std::string::npos) << line.substr(0, 300);
    }
    EXPECT_NE(card_log(0).find("PXR: [Error] FT00001_U000: " + ft + ":7: unknown key SCENARIO.L_NODE0." + cut(key) +
                               "\n"),
              std::string::npos);
    // Nothing else of the texts: a few lines of messages and the reports.
    EXPECT_LT(monitor_log().size(), 10000u);
    EXPECT_LT(card_log(0).size(), 10000u);
    EXPECT_LT(output().size(), 10000u);
}

}  // namespace
