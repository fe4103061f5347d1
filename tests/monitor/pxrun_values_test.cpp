// Value texts through pxrun: a text reads alike wherever it stands (a
// program word, a translation-table entry, a register, a memory image, a
// host PIO line), and a text or register entry that cannot be read as its
// author meant fails its test with one line naming the test, the file and
// line, the key and why.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pxrun_sandbox.h"
#include "monitor/ft_paths.h"
#include "platform/orvsig/orvsig_container.h"

namespace {

const std::string PROGRAM = "        L_TQMEM_INST: ['" + STOP_AT_ONCE + "']\n";

// Core L_CORE0 with its CORE_SVR sections written in block style, one
// register a line, and a program that stops at once.
std::string core(const std::string& init_lines, const std::string& expd_lines = "")
{
    std::string text = "      L_CORE0:\n        CORE_SVR:\n          INIT:\n            IC: '1000'\n" + init_lines;
    if (!expd_lines.empty())
        text += "          EXPD:\n" + expd_lines;
    return text + PROGRAM;
}

std::string sealed(const std::string& text)
{
    return orvsig::pack({{"TQ_CONFIG", text}}, 2847316059u);
}

class PxrunValues : public Sandbox {
protected:
    // One card of 1 GiB whose first core is core 1, so that "$x$" adds 1
    // and "%0%" is 1 (cores: the mask of its cores). FT00001 holds the tests
    // that must pass, FT00002 those that must fail; both run in one catalog,
    // with the options given.
    void run(const std::string& passing, const std::string& failing, const std::string& cores = "0x2",
             const std::vector<std::string>& options = {})
    {
        sandbox("1", cores, "1");
        install_ft("FT00001", passing);
        install_ft("FT00002", failing);
        std::vector<std::string> args = options;
        args.insert(args.end(), {"-a", catalog("FT00001_U*\nFT00002_U*\n")});
        ASSERT_EQ(finish(start(args, root_)), 0);
    }

    bool passed(const std::string& test) { return card_log(0).find(test + " <RESULT: OK>\n") != std::string::npos; }
    bool failed(const std::string& test) { return card_log(0).find(test + " <RESULT: NG>\n") != std::string::npos; }
};

// Each text here was read otherwise at one place than at another, or
// refused, so that each test failed; each now passes.
TEST_F(PxrunValues, TextsReadAlikeEverywhere)
{
    // Entry 0 of the core's directory 1 in a table file: with twice the
    // core's number 1 at the keyword's digit, card memory from 0x20_0000;
    // read with the blank as a digit it was 0x200_0000.
    write_file(ft_ft_dir() + "FT00001_atb.orv",
               sealed("01:\n  DATA: '0000_0000_4000_0003'\n  PSPT:\n    00: '0000_0000_00$0,2$0 _0c00'\n"));
    const std::string passing =
        // A program word with a blank after its keyword: 0x100_0000_0000 is
        // stored, not 0x1000_0000_0000.
        node_document("FT00001_U000", "SINGLE_CORE_ONCE",
                      "      P_TQMEM: {EXPD: [{addr: '1008', size: '8', byte: '8', data: ['0000_0100_0000_0000']}]}\n"
                      "      L_CORE0:\n        CORE_SVR: {INIT: {IC: '1000'}}\n"
                      "        L_TQMEM_INST: ['" + STOP_AT_ONCE + "', '0000_0$0$ 00_0000_0000']\n") +
        node_document("FT00001_U001", "SINGLE_CORE_ONCE",
                      "      P_TQMEM: {INIT: [{addr: '200000', size: '8', byte: '8', data: ['0abc']}]}\n"
                      "      L_CORE0:\n        ATB_FILE: ['FT00001_atb.orv']\n"
                      "        CORE_SVR: {INIT: {IC: '1000'}}\n" + PROGRAM +
                      "        L_TQMEM: {EXPD: [{addr: '40000000', size: '8', byte: '8', data: ['0abc']}]}\n") +
        // A program word's note.
        node_document("FT00001_U002", "SINGLE_CORE_ONCE",
                      "      L_CORE0:\n        CORE_SVR: {INIT: {IC: '1000'}}\n"
                      "        L_TQMEM_INST: ['3f00_0000_0000_0000;monc']\n") +
        // What follows a comparator's size, and a further ";".
        node_document("FT00001_U003", "SINGLE_CORE_ONCE",
                      core("            SR01: '5'\n            SR02: '7d'\n",
                           "            SR01: '5;==,ufix,8B,8B'\n"
                           "            SR02: '0000_0000_0000_007d;==,ufix,8B;the sum'\n")) +
        // A blank after a repeating entry's ">".
        node_document("FT00001_U004", "SINGLE_CORE_ONCE",
                      "      P_TQMEM:\n"
                      "        INIT: [{addr: '<100008> ', size: '10', byte: '8', data: ['0000_0000_0000_00ab']}]\n"
                      "        EXPD: [{addr: '100008', size: '10', byte: '8', data: ['00ab', '00ab']}]\n" +
                          core_zero(STOP_AT_ONCE)) +
        // A host PIO size written "8B", and trace widths that no trace reads.
        node_document("FT00001_U005", "SINGLE_CORE_ONCE", core_zero(STOP_AT_ONCE)) +
        "    HOST:\n"
        "      UIO: ['w 01 8B 200100 16 0000_0000_0000_0064', 'r 01 8 200100 0 0000000000000064',\n"
        "            'r 01 8 200100 - 0000000000000064']\n";
    run(passing, node_document("FT00002_U000", "SINGLE_CORE_ONCE", core_zero(STOP_AT_ONCE)));
    for (int u = 0; u <= 5; ++u) {
        const std::string test = "FT00001_U00" + std::to_string(u);
        EXPECT_TRUE(passed(test)) << test << "\n" << card_log(0) << monitor_log();
    }
}

// Texts, register entries and sections that cannot be read as their author
// meant: each fails its test with one line, on the screen, in the monitor
// log and in the card log, that names the test, the file and line, the key
// and why. Read as before, each would have passed, or failed for another
// reason, or been named several times (once for each core that loads it
// and each model: the tests run on two cores where their mode says so, and
// with the reference run) or without its place.
TEST_F(PxrunValues, FaultsAreRefusedOnceWithTheirPlace)
{
    const std::string words48 = std::string(48, '0');
    const std::string core_with = "      L_CORE0:\n        CORE_SVR: {INIT: {IC: '1000'}}\n" + PROGRAM;
    const std::string zero_descriptor = ": ['0', '0', '0', '0']\n";
    const struct {
        std::string node;       // below L_NODE0 (and the scenario's HOST after it)
        std::string at;         // the text on the line named
        std::string error;      // after the place; "{first}" stands for the line of first
        std::string first = "";
        std::string core_mode = "SINGLE_CORE_ONCE";
    } cases[] = {
        // A keyword given twice.
        {core("", "            SR01: '0000_0000_0000_0$0$$0$'\n"), "SR01: '0000",
         "CORE_SVR EXPD SR01 \"0000_0000_0000_0$0$$0$\": a value holds one \"$\" keyword"},
        {"      NODE_SVR: {INIT: {P_CR0005: '$0$$0$00000000000000'}}\n" + core_zero(STOP_AT_ONCE), "P_CR0005",
         "NODE_SVR INIT P_CR0005 \"$0$$0$00000000000000\": a value holds one \"$\" keyword"},
        {"      P_TQMEM: {INIT: [{addr: '100000', size: '8', byte: '1', data: ['00%0%%0%']}]}\n" +
             core_zero(STOP_AT_ONCE),
         "P_TQMEM", "P_TQMEM entry 0 data \"00%0%%0%\": a value holds one \"%\" keyword"},
        // A register given by its own key and inside a long value.
        {core("            SR00: '" + words48 + "'\n            SR01: '5'\n"), "SR01: '5'",
         "CORE_SVR INIT SR01 \"5\": SR01 is given twice (first at line {first}, in the value of SR00)", "SR00: "},
        // Expected data beyond the entry's size.
        {"      P_TQMEM:\n"
         "        INIT: [{addr: '100000', size: '10', byte: '8', data: ['1111_1111_1111_1111_2222_2222_2222_2222']}]\n"
         "        EXPD: [{addr: '100000', size: '8', byte: '8',\n"
         "                data: ['1111_1111_1111_1111', '2222_2222_2222_2222']}]\n" +
             core_zero(STOP_AT_ONCE),
         "data: ['1111_1111_1111_1111', '2222", "P_TQMEM entry 0 data: the data gives 0x10 bytes, past the words of its size 0x8"},
        // A host PIO operation and a window that are none.
        {core_zero(STOP_AT_ONCE) + "    HOST:\n      UIO: ['fda 01 8 200100 8 1 0']\n", "UIO:",
         "HOST UIO \"fda\" is no operation (w..., r..., fad, swp, cas): \"fda 01 8 200100 8 1 0\""},
        {core_zero(STOP_AT_ONCE) + "    HOST:\n      UIO: ['r 03 8 200100 8 0']\n", "UIO:",
         "HOST UIO window \"03\" is none of 01, 2, 4: \"r 03 8 200100 8 0\""},
        // A comparator on a register that the comparison compares exactly.
        {core("", "            VL: '0;>=,ufix,8B'\n"), "VL:",
         "CORE_SVR EXPD VL \"0;>=,ufix,8B\": VL takes no comparator: only USRCC, PMCnn, SRnn, CPMCnnn and STM are "
         "compared with one"},
        {"      NODE_SVR: {INIT: {P_CR0005: '1'}, EXPD: {P_CR0005: '1;<=,ufix,8B'}}\n" + core_zero(STOP_AT_ONCE),
         "P_CR0005",
         "NODE_SVR EXPD P_CR0005 \"1;<=,ufix,8B\": P_CR0005 takes no comparator: only USRCC, PMCnn, SRnn, CPMCnnn and "
         "STM are compared with one"},
        // Values too long for their register.
        {core("            SR62: '" + words48 + "'\n"), "SR62:",
         "CORE_SVR INIT SR62 \"" + words48 + "\": 3 words from SR62 on run past the last register of its kind"},
        {core("            VR03_254: '" + words48 + "'\n"), "VR03_254:",
         "CORE_SVR INIT VR03_254 \"" + words48 + "\": 3 words from VR03_254 on run past the last register of its "
                                                  "kind"},
        {core("            PSW: '" + std::string(32, '0') + "'\n"), "PSW:",
         "CORE_SVR INIT PSW \"" + std::string(32, '0') + "\": PSW takes one word, not 2"},
        // A register value that is no text.
        {core("            PSW: [1, 2]\n"), "PSW:", "CORE_SVR INIT PSW: expected a scalar value, found a sequence"},
        // A keyword where none is read, in an image loaded into the card and
        // into two models: said once.
        {"      P_TQMEM:\n        INIT: [{addr: '10$0$0', size: '8', byte: '8', data: ['1']}]\n" +
             core_zero(STOP_AT_ONCE),
         "INIT: [", "P_TQMEM entry 0 addr \"10$0$0\": '$' is no hexadecimal digit, and this value takes no keyword"},
        // Sections of the wrong kind, looked up for each core, each model and
        // each of "INIT" and "EXPD".
        {"      L_CORE0:\n        CORE_SVR: {INIT: {IC: '1000'}, EXPD: [1]}\n" + PROGRAM, "CORE_SVR:",
         "CORE_SVR EXPD holds a list where a map belongs", "", "SINGLE_CORE_PARA"},
        {"      NODE_SVR: 5\n" + core_zero(STOP_AT_ONCE), "NODE_SVR:", "NODE_SVR holds a scalar where a map belongs"},
        {core_with + "        L_TQMEM: {INIT: 5}\n", "L_TQMEM:", "L_TQMEM INIT holds a scalar where a list belongs", "",
         "SINGLE_CORE_PARA"},
        {"      L_CORE0: [1]\n", "L_CORE0:", "L_NODE0 L_CORE0 holds a list where a map belongs", "", "SINGLE_CORE_PARA"},
        {core_zero(STOP_AT_ONCE) + "    HOST: 5\n", "HOST:", "HOST holds a scalar where a map belongs"},
        // DMA entries of the wrong shape or naming no descriptor.
        {"      NODE_SVR: {INIT: {DMA_DSCR_H01_000: ['0', '0']}}\n" + core_zero(STOP_AT_ONCE), "NODE_SVR:",
         "NODE_SVR INIT DMA_DSCR_H01_000 holds a list of 2 items where a list of 4 words belongs"},
        {"      NODE_SVR: {INIT: {DMA_JIDR_H01: ['0']}}\n" + core_zero(STOP_AT_ONCE), "NODE_SVR:",
         "NODE_SVR INIT DMA_JIDR_H01 holds a list of 1 item where one word belongs"},
        {"      NODE_SVR: {INIT: {DMA_DSCR_H01_200: ['0', '0', '0', '0']}}\n" + core_zero(STOP_AT_ONCE), "NODE_SVR:",
         "NODE_SVR INIT DMA_DSCR_H01_200: descriptor 200 out of range"},
        // Addresses that the test's tables do not translate, in images that
        // each core loads and compares.
        {core_with + "        L_TQMEM: {INIT: [{addr: '40000000', size: '8', byte: '8', data: ['1']}]}\n",
         "L_TQMEM:", "L_TQMEM entry 0 addr \"40000000\": the core's ATB does not translate it (exception "
                     "2000000000000000)", "", "SINGLE_CORE_PARA"},
        {core_with + "        L_TQMEM: {EXPD: [{addr: '40000000', size: '8', byte: '8', data: ['1']}]}\n",
         "L_TQMEM:", "L_TQMEM entry 0 addr \"40000000\": the core's ATB does not translate it (exception "
                     "2000000000000000)", "", "SINGLE_CORE_PARA"},
        {"      L_GXMEM: {INIT: [{addr: '50000000', size: '8', byte: '8', data: ['1']}]}\n" + core_with, "L_GXMEM:",
         "L_GXMEM entry 0 addr \"50000000\": the DMAATB (JID 0) does not translate 50000000 (exception "
         "2000000000000000)", "", "SINGLE_CORE_PARA"},
        {"      L_GXMEM: {EXPD: [{addr: '50000000', size: '8', byte: '8', data: ['1']}]}\n" + core_with, "L_GXMEM:",
         "L_GXMEM entry 0 addr \"50000000\": the DMAATB (JID 0) does not translate 50000000 (exception "
         "2000000000000000)", "", "SINGLE_CORE_PARA"},
        {"      P_TQMEM: {EXPD: [{addr: '3ffffff8', size: '10', byte: '8', data: ['1', '2']}]}\n" + core_with,
         "P_TQMEM:", "P_TQMEM entry 0 addr \"3ffffff8\": the image runs past the end of the card memory at 0x40000000"},
        {"      P_TQMEM: {EXPD: [{addr: '100000', size: '8', byte: '3', data: ['1']}]}\n" + core_with, "P_TQMEM:",
         "P_TQMEM entry 0: byte 3 is not 1, 2, 4 or 8", "", "SINGLE_CORE_PARA"},
        // A keyword naming a logical node that no card plays, in expected
        // images of host and card memory.
        {"      L_GXMEM: {EXPD: [{addr: '50000000', size: '8', byte: '8', data: ['@9@']}]}\n" + core_with,
         "L_GXMEM:", "L_GXMEM entry 0 data \"@9@\": no card of the test plays logical node 9", "", "SINGLE_CORE_PARA"},
        {core_with + "        L_TQMEM: {EXPD: [{addr: '100000', size: '8', byte: '8', data: ['@9@']}]}\n",
         "L_TQMEM:", "L_TQMEM entry 0 data \"@9@\": no card of the test plays logical node 9", "", "SINGLE_CORE_PARA"},
        // One register set by two keys of a section: by the two spellings of
        // its family, or by a keyword and by number.
        {"      NODE_SVR:\n        INIT:\n          CPMMR05: '1'\n          CPMMR5: '2'\n" + core_zero(STOP_AT_ONCE),
         "CPMMR5:", "NODE_SVR INIT CPMMR5 \"2\": CPMMR5 is given twice (first at line {first}, as CPMMR05)",
         "CPMMR05:"},
        {"      NODE_SVR:\n        EXPD:\n          CR0005: '1'\n          P_CR0005: '1'\n" + core_zero(STOP_AT_ONCE),
         "P_CR0005:", "NODE_SVR EXPD P_CR0005 \"1\": P_CR0005 is given twice (first at line {first}, as CR0005)",
         "CR0005:"},
        {"      NODE_SVR:\n        INIT:\n          DMA_DSCR_E$0$_001" + zero_descriptor + "          DMA_DSCR_E01_001" +
             zero_descriptor + core_zero(STOP_AT_ONCE),
         "DMA_DSCR_E01_001:",
         "NODE_SVR INIT DMA_DSCR_E01_001: DMA_DSCR_E01_001 is given twice (first at line {first}, as "
         "DMA_DSCR_E$0$_001)",
         "DMA_DSCR_E$0$_001:"},
    };
    std::string failing;
    std::vector<std::string> tests;
    for (size_t i = 0; i < std::size(cases); ++i) {
        tests.push_back("FT00002_U0" + std::string(i < 10 ? "0" : "") + std::to_string(i));
        failing += node_document(tests.back(), cases[i].core_mode, cases[i].node);
    }
    // Cores 1 and 2, and the reference run: a value, section or table is
    // read by each core and each model.
    run(node_document("FT00001_U000", "SINGLE_CORE_ONCE", core_zero(STOP_AT_ONCE)), failing, "0x6", {"-A"});
    EXPECT_TRUE(passed("FT00001_U000")) << card_log(0);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(tests[i]);
        const size_t doc = failing.find("FT_NAME: " + tests[i]);
        std::string error = cases[i].error;
        if (const size_t mark = error.find("{first}"); mark != std::string::npos)
            error.replace(mark, 7, std::to_string(line_of(failing, cases[i].first, doc)));
        const std::string line = "PXR: [Error] " + tests[i] + ": " + ft_ft_dir() + "FT00002.orv:" +
                                 std::to_string(line_of(failing, cases[i].at, doc)) + ": " + error + "\n";
        EXPECT_TRUE(failed(tests[i])) << card_log(0);
        EXPECT_EQ(count(output(), line), 1) << line << output();
        EXPECT_EQ(count(monitor_log(), line), 1) << line << monitor_log();
        EXPECT_EQ(count(card_log(0), line), 1) << line << card_log(0);
    }
}

}  // namespace
