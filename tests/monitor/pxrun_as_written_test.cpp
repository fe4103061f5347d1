// Expected images, host PIO loops and translation-table files through
// pxrun, taken as their author wrote them: an expected area of any size
// that fits the card is read back whole, by DMA as byte by byte; one that
// does not fit is refused before anything is read back or built from it;
// a loop of count 0 runs no round; a table file that names one directory or
// entry twice in two spellings, or a page size the window has not, fails
// its test with the file, the line and the key.
#include <gtest/gtest.h>

#include <string>

#include "pxrun_sandbox.h"
#include "monitor/ft_paths.h"
#include "platform/orvsig/orvsig_container.h"

namespace {

const std::string STOPPING_CORE = core_zero(STOP_AT_ONCE);

// A P_TQMEM section of the given INIT and EXPD entries (either may be
// empty) and a core that stops at once.
std::string card_images(const std::string& init, const std::string& expd)
{
    std::string text = "      P_TQMEM:\n";
    if (!init.empty())
        text += "        INIT: [{" + init + "}]\n";
    if (!expd.empty())
        text += "        EXPD: [{" + expd + "}]\n";
    return text + STOPPING_CORE;
}

class PxrunAsWritten : public Sandbox {
protected:
    // One card of 1 GiB, core 0.
    void SetUp() override
    {
        Sandbox::SetUp();
        sandbox("1", "0x1", "1");
    }

    // Runs the tests of FT00001 and then FT00002_U000, a test that passes,
    // in one catalog; the card log of this run.
    std::string run(const std::string& yaml)
    {
        install_ft("FT00001", yaml);
        install_ft("FT00002", node_document("FT00002_U000", "SINGLE_CORE_ONCE", STOPPING_CORE));
        const std::string log = run_on_card0("FT00001_U*\nFT00002_U000\n");
        EXPECT_NE(log.find("Node0.Core0.FT00002_U000 <RESULT: OK>\n"), std::string::npos) << log;
        return log;
    }

    // The line of an error of test at the line of the FT file named.
    std::string error_line(const std::string& test, int line, const std::string& what)
    {
        return "PXR: [Error] " + test + ": " + ft_ft_dir() + "FT00001.orv:" + std::to_string(line) + ": " + what + "\n";
    }
};

// Expected card-memory areas of 2 MiB and more pass by DMA as with -p: each
// was refused by the DMA read-back, which moves at most 0x1ffff8 bytes at a
// time, and compared with memory never read back. A host loop of count 0
// runs its body no time (it ran once).
TEST_F(PxrunAsWritten, LargeAreasAreReadBackWholeAndLoopsRunTheirCount)
{
    const std::string yaml =
        // Two transfers of which the second moves 8 bytes.
        node_document("FT00001_U000", "SINGLE_CORE_ONCE",
                      card_images("addr: '<200000>', size: '200000', byte: '8', data: ['11']",
                                  "addr: '<200000>', size: '200000', byte: '8', data: ['11']")) +
        // One word written, the rest expected as never written.
        node_document("FT00001_U001", "SINGLE_CORE_ONCE",
                      card_images("addr: '200000', size: '200000', byte: '8', data: ['11']",
                                  "addr: '200000', size: '200000', byte: '8', data: ['11']")) +
        // Two transfers from an address 3 modulo 4, the second of 5 bytes.
        node_document("FT00001_U002", "SINGLE_CORE_ONCE",
                      card_images("addr: '<600000>', size: '200008', byte: '8', data: ['5a5a5a5a5a5a5a5a']",
                                  "addr: '<600003>', size: '1ffffd', byte: '1', data: ['5a']")) +
        node_document("FT00001_U003", "SINGLE_CORE_ONCE",
                      "      P_TQMEM: {EXPD: [{addr: '800100', size: '8', byte: '8', data: ['0']}]}\n" +
                          STOPPING_CORE) +
        "    HOST:\n"
        "      UIO: ['w 01 8 800100 8 0', 'LOOP 0', 'fad 01 8 800100 8 1 0', 'LOOP END']\n";
    const std::string log = run(yaml);
    for (int u = 0; u <= 3; ++u) {
        const std::string test = "FT00001_U00" + std::to_string(u);
        EXPECT_NE(log.find("Node0.Core0." + test + " <RESULT: OK>\n"), std::string::npos) << test << "\n" << log;
    }
    EXPECT_EQ(monitor_log().find("[Error]"), std::string::npos) << monitor_log();
}

// An expected area that wraps past 2^64, lies past the card's memory or has
// a size far beyond it, repeating or not: its test fails with the refusal
// alone, and the run goes on. Each was read back first (a DMA failure said
// before the cause, or a refusal of its size), and a repeating one was
// expanded unit by unit over its whole size (a run that did not end).
TEST_F(PxrunAsWritten, RefusedAreasAreNeitherReadBackNorExpanded)
{
    const std::string past_end = "the image runs past the end of the card memory at 0x40000000";
    const struct {
        std::string node;
        std::string at;         // the text on the line of the refusal
        std::string error;
        bool alone = true;      // the test's only error
    } cases[] = {
        {card_images("", "addr: 'ffff_ffff_ffff_fff8', size: '10', byte: '8', data: ['0', '0']"), "EXPD",
         "P_TQMEM entry 0 addr \"ffff_ffff_ffff_fff8\": " + past_end},
        {card_images("", "addr: '4000_0000', size: '8', byte: '8', data: ['0']"), "EXPD",
         "P_TQMEM entry 0 addr \"4000_0000\": " + past_end},
        {card_images("", "addr: '<3fff0000>', size: '20000', byte: '8', data: ['12']"), "EXPD",
         "P_TQMEM entry 0 addr \"<3fff0000>\": " + past_end},
        {card_images("addr: '200000', size: '8', byte: '8', data: ['11']",
                     "addr: '<200000>', size: 'ffff_ffff_ffe0_0008', byte: '8', data: ['12']"),
         "EXPD", "P_TQMEM entry 0 addr \"<200000>\": " + past_end},
        {"      L_CORE0:\n        CORE_SVR: {INIT: {IC: '1000'}}\n        L_TQMEM_INST: ['" + STOP_AT_ONCE +
             "']\n        L_TQMEM: {EXPD: [{addr: '<0>', size: 'ffff_ffff_ffff_fff0', byte: '8', data: ['1']}]}\n",
         "L_TQMEM: {", "L_TQMEM entry 0 addr \"<0>\": " + past_end},
        // The host page of directory 0 that an FT00001 test has is 2 MiB; the
        // loader of the expected model and the comparison each say why they
        // cannot reach past it.
        {"      L_GXMEM: {EXPD: [{addr: '<400000000000>', size: 'ffff_ffff_ffff_0000', byte: '8', data: ['0']}]}\n" +
             STOPPING_CORE,
         "L_GXMEM", "L_GXMEM entry 0 addr \"<400000000000>\": 400000200000 maps to 000000000000, which is no host page "
                    "of the monitor: the image of 0xffffffffffff0000 bytes does not fit the host pages it names",
         false},
    };
    std::string yaml;
    for (size_t i = 0; i < std::size(cases); ++i)
        yaml += node_document("FT00001_U00" + std::to_string(i), "SINGLE_CORE_ONCE", cases[i].node);
    const std::string log = run(yaml);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string test = "FT00001_U00" + std::to_string(i);
        SCOPED_TRACE(test);
        EXPECT_NE(log.find("Node0.Core0." + test + " <RESULT: NG>\n"), std::string::npos) << log;
        const std::string line =
            error_line(test, line_of(yaml, cases[i].at, yaml.find("FT_NAME: " + test)), cases[i].error);
        EXPECT_EQ(count(output(), line), 1) << line << output();
        if (cases[i].alone) {
            EXPECT_EQ(count(monitor_log(), "PXR: [Error] " + test + ": "), 1) << monitor_log();
        }
    }
}

// Table files that name one directory or entry twice, in two spellings of
// one number, and a PCIATB page size that is neither 0 nor 1: each was
// taken without a word (one of the two values lost; the window placed in
// pages of another size), and now fails its test with the file, the line
// and the key.
TEST_F(PxrunAsWritten, TableFileNumbersAreReadByValue)
{
    const struct {
        const char* list;       // the key that names the file
        std::string content;
        std::string error;      // "<line>: <what>" after the file's path
    } cases[] = {
        {"ATB_FILE", "1:\n  DATA: '0000_0000_4000_0003'\n01:\n  DATA: '0000_0000_4000_0003'\n",
         "3: ATB_FILE FT00001_t0.orv: key 01 is given twice (first at line 1, as 1)"},
        {"DMAATB_FILE", "02:\n  DATA: 3\n  PSPT:\n    00: 0c00\n    0: 0e00\n",
         "5: DMAATB_FILE FT00001_t1.orv: key 02.PSPT.0 is given twice (first at line 4, as 00)"},
        {"PCIATB_FILE", "page_size: '1'\n'1': '0000_0000_0800_0010'\n'01': '0000_0000_0000_0010'\n",
         "3: PCIATB_FILE FT00001_t2.orv: key 01 is given twice (first at line 2, as 1)"},
        {"PCIATB_FILE", "page_size: '2'\n'1': '0000_0000_0800_0010'\n",
         "1: PCIATB_FILE FT00001_t3.orv page_size \"2\": the page size is 0 (2 MiB) or 1 (64 MiB)"},
    };
    std::string yaml;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string file = "FT00001_t" + std::to_string(i) + ".orv";
        write_file(ft_ft_dir() + file, orvsig::pack({{"TQ_CONFIG", cases[i].content}}, 2847316059u));
        yaml += table_file_document("FT00001_U00" + std::to_string(i), cases[i].list, file);
    }
    const std::string log = run(yaml);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string test = "FT00001_U00" + std::to_string(i);
        SCOPED_TRACE(test);
        EXPECT_NE(log.find("Node0.Core0." + test + " <RESULT: NG>\n"), std::string::npos) << log;
        const std::string line = "PXR: [Error] " + test + ": " + ft_ft_dir() + "FT00001_t" + std::to_string(i) +
                                 ".orv:" + cases[i].error + "\n";
        for (const std::string& text : {output(), monitor_log(), log})
            EXPECT_EQ(count(text, line), 1) << line << text;
    }
}

}  // namespace
