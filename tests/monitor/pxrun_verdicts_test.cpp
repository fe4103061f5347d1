// Verdicts of well-formed test files, end to end on emulated cards: expected
// memory images (a last word the size cuts short, entries that overlap,
// the images of a core named physically), the state a test finds that the
// one before it left, and card-memory images beside the test's own PCIATB.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ft_test_root.h"
#include "pxrun_sandbox.h"
#include "monitor/ft_paths.h"

namespace {

class PxrunVerdicts : public Sandbox {
protected:
    static void expect_verdict(const std::string& log, const std::string& test, const char* verdict)
    {
        const std::string line = "Node0.Core0." + test + " <RESULT: " + verdict + ">\n";
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
    }
};

// A test of card-memory images on core 0, which stops at once.
std::string image_test(const std::string& name, const std::string& init, const std::string& expd)
{
    return node_document(name, "SINGLE_CORE_ONCE",
                         "      P_TQMEM:\n"
                         "        INIT: [" + init + "]\n"
                         "        EXPD: [" + expd + "]\n" +
                         core_zero(STOP_AT_ONCE));
}

// The last word of an expected image that its size cuts short is compared
// in the bytes that the size covers, whatever the unit: the bytes beyond it
// were never read back. The card holds 88 77 66 55 44 33 from 0x100000 on
// (units of 2 bytes), and bytes never written (01) after them.
TEST_F(PxrunVerdicts, LastWordIsComparedInTheBytesTheSizeCovers)
{
    sandbox("1", "0x1", "1");
    const std::string init = "{addr: '100000', size: '6', byte: '2', data: ['7788', '5566', '3344']}";
    const struct {
        const char* expd;
        const char* verdict;
    } cases[] = {
        {"{addr: '100000', size: '4', byte: '8', data: ['0000_0000_5566_7788']}", "OK"},
        {"{addr: '100000', size: '1', byte: '8', data: ['0000_0000_0000_0088']}", "OK"},
        {"{addr: '100000', size: '6', byte: '4', data: ['5566_7788', '0000_3344']}", "OK"},
        {"{addr: '100000', size: '3', byte: '2', data: ['7788', '0066']}", "OK"},
        {"{addr: '100002', size: '5', byte: '1', data: ['66', '55', '44', '33', '01', '00']}", "OK"},
        // A byte that the size covers still counts.
        {"{addr: '100000', size: '4', byte: '8', data: ['0000_0000_5566_7789']}", "NG"},
        {"{addr: '100000', size: '6', byte: '4', data: ['5566_7788', '0000_3345']}", "NG"},
    };
    std::string yaml, cata;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string name = "FT00031_U00" + std::to_string(i);
        yaml += image_test(name, init, cases[i].expd);
        cata += name + "\n";
    }
    install_ft("FT00031", yaml);
    const std::string log = run_on_card0(cata);
    for (size_t i = 0; i < std::size(cases); ++i)
        expect_verdict(log, "FT00031_U00" + std::to_string(i), cases[i].verdict);
    // Shown as compared: the bytes beyond the size as 0.
    EXPECT_NE(log.find("<TEST_NAME> FT00031_U005 \n\n"
                       "   TQ MEM DATA   : ADDRESS 100000\n"
                       "     ACTUAL(0000): 0000000055667788*    BAD\n"
                       "     EXPECT(0000): 0000000055667789 \n"),
              std::string::npos)
        << log;
}

// Entries of one expected list that cover the same memory are each compared
// with their own data: one that expects a word wrongly fails, though a
// later entry expects it rightly, and its report shows its own value.
TEST_F(PxrunVerdicts, OverlappingEntriesAreEachComparedWithTheirOwnData)
{
    sandbox("1", "0x1", "1");
    install_ft("FT00017_dmaatb", read_file(std::string(EXAMPLES_DIR) + "/FT00017_dmaatb.yaml"));
    const std::string word_64 = "{addr: '100000', size: '8', byte: '8', data: ['0000_0000_0000_0064']}";
    const std::string host_image = "      DMAATB_FILE: ['FT00017_dmaatb.orv']\n"
                                   "      L_GXMEM:\n"
                                   "        INIT: [{addr: '50000000', size: '8', byte: '8', data: ['1111']}]\n"
                                   "        EXPD: [{addr: '50000000', size: '8', byte: '8', data: ['2222']},\n"
                                   "               {addr: '50000000', size: '8', byte: '8', data: ['1111']}]\n";
    install_ft("FT00032",
               image_test("FT00032_U000", word_64,
                          "{addr: '100000', size: '8', byte: '8', data: ['0000_0000_0000_0065']}, " + word_64) +
                   image_test("FT00032_U001",
                              "{addr: '100000', size: '10', byte: '8', data: ['64', '7d']}",
                              "{addr: '100000', size: '10', byte: '8', data: ['64', '7d']}, "
                              "{addr: '100008', size: '8', byte: '8', data: ['7d']}, " + word_64) +
                   node_document("FT00032_U002", "SINGLE_CORE_ONCE", host_image + core_zero(STOP_AT_ONCE)));
    const std::string log = run_on_card0("FT00032_U*\n");
    expect_verdict(log, "FT00032_U000", "NG");
    expect_verdict(log, "FT00032_U001", "OK");
    expect_verdict(log, "FT00032_U002", "NG");
    EXPECT_NE(log.find("   TQ MEM DATA   : ADDRESS 100000\n"
                       "     ACTUAL(0000): 0000000000000064*    BAD\n"
                       "     EXPECT(0000): 0000000000000065 \n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("   GX MEM DATA   : ADDRESS 50000000\n"
                       "     ACTUAL(0000): 0000000000001111*    BAD\n"
                       "     EXPECT(0000): 0000000000002222 \n"),
              std::string::npos)
        << log;
    EXPECT_EQ(count(log, "BAD"), 2) << log;
}

// A core section named physically ("P_CORE0") has its expected images
// read back from the card like one named logically, in the serial and the
// parallel run: a right value passes, a value the card does not hold (here
// that of memory never written) fails.
TEST_F(PxrunVerdicts, ImagesOfACoreNamedPhysicallyAreReadBack)
{
    sandbox("1", "0x1", "1");
    const auto physical_core = [](const std::string& name, const char* core_mode, const std::string& expected) {
        return node_document(name, core_mode,
                             "      P_CORE0:\n"
                             "        CORE_SVR: {INIT: {IC: '1000'}}\n"
                             "        L_TQMEM:\n"
                             "          INIT: [{addr: '100000', size: '8', byte: '8', data: ['64']}]\n"
                             "          EXPD: [{addr: '100000', size: '8', byte: '8', data: ['" + expected + "']}]\n"
                             "        L_TQMEM_INST: ['" + STOP_AT_ONCE + "']\n");
    };
    install_ft("FT00033", physical_core("FT00033_U000", "SINGLE_CORE_ONCE", "64") +
                              physical_core("FT00033_U001", "SINGLE_CORE_PARA", "64") +
                              physical_core("FT00033_U002", "SINGLE_CORE_ONCE", "0101_0101_0101_0101"));
    const std::string log = run_on_card0("FT00033_U*\n");
    expect_verdict(log, "FT00033_U000", "OK");
    expect_verdict(log, "FT00033_U001", "OK");
    expect_verdict(log, "FT00033_U002", "NG");
}

// A test finds the card as the register load leaves it, whatever the test
// before it set: the registers it does not name are cleared, privileged DMA
// descriptors included (one the test before ran, one the register load by
// DMA uses), with the registers moved by DMA and with -p alike. The example
// FT00018 places the host's window over card memory from 0x800_0000 and
// writes 0xff at 0x800_0100 through it; the first test of FT00034 sets
// registers of the core and of the card, the second expects them cleared
// and writes through the window, which no longer shows 0x800_0100: that
// word reads as never written; the example FT00017 then reaches host memory
// under job id 0.
TEST_F(PxrunVerdicts, ATestFindsNoRegisterTheTestBeforeSet)
{
    sandbox("1", "0x1", "1");
    for (const char* name : {"FT00017", "FT00017_dmaatb", "FT00018", "FT00018_pciatb"})
        install_ft(name, read_file(std::string(EXAMPLES_DIR) + "/" + name + ".yaml"));
    const std::string core_registers = "JIDR: '5', DIDR: '7', CRD00: '8000_0000_0000_0001', SR05: '5', VL: '10', "
                                       "PMMR: '1', PSW: '3000'";
    const std::string cleared_core = "JIDR: '0', DIDR: '0', CRD00: '0', SR05: '0', VL: '0', PMMR: '0', PSW: '0'";
    install_ft("FT00034",
               node_document("FT00034_U000", "SINGLE_CORE_ONCE",
                             "      NODE_SVR:\n"
                             "        INIT: {P_CR0005: '1', STM: '3', TPHBP: '5', P_DMA_CTL: ['1', '5'],\n"
                             "               P_DMA_DSCR_005: ['1', '0000066000000020', '300000', '300100']}\n"
                             "        EXPD: {P_DMA_DSCR_005: ['e', '0000066000000020', '300000', '300100']}\n"
                             "      L_CORE0:\n"
                             "        CORE_SVR:\n"
                             "          INIT: {IC: '1000', " + core_registers + "}\n"
                             "          EXPD: {" + core_registers + "}\n"
                             "        L_TQMEM_INST: ['" + STOP_AT_ONCE + "']\n") +
                   node_document("FT00034_U001", "SINGLE_CORE_ONCE",
                                 "      NODE_SVR: {EXPD: {P_CR0005: '0', STM: '0', TPHBP: '0',\n"
                                 "                         P_DMA_DSCR_000: ['0', '0', '0', '0'],\n"
                                 "                         P_DMA_DSCR_005: ['0', '0', '0', '0']}}\n"
                                 "      P_TQMEM:\n"
                                 "        EXPD: [{addr: '8000100', size: '8', byte: '8', data: ['0101_0101_0101_0101']}]\n"
                                 "      L_CORE0:\n"
                                 "        CORE_SVR:\n"
                                 "          INIT: {IC: '1000'}\n"
                                 "          EXPD: {" + cleared_core + "}\n"
                                 "        L_TQMEM_INST: ['" + STOP_AT_ONCE + "']\n"
                                 "    HOST: {UIO: ['w 01 8 4000100 8 00000000000000ab']}\n"));
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, std::vector<std::string>{"-p"}}) {
        SCOPED_TRACE(options.empty() ? "DMA" : "-p");
        const std::string log = run_on_card0("FT00018_U000\nFT00034_U000\nFT00034_U001\nFT00017_U000\n", options);
        for (const char* test : {"FT00018_U000", "FT00034_U000", "FT00034_U001", "FT00017_U000"})
            expect_verdict(log, test, "OK");
    }
}

// A card-memory image takes card addresses beside a PCIATB file, which
// places the host's window elsewhere, in every core mode, the registers
// moved by DMA or with -p: the core loads the word of the "INIT" image from
// its card address, and the "EXPD" image finds it there. The host PIO list
// still writes through the file's window: at window offset 0x100, card
// address 0x4000100. The first test of the run loads card memory before
// the file's page size reaches the card.
TEST_F(PxrunVerdicts, CardMemoryImagesTakeCardAddressesBesideAPciatbFile)
{
    sandbox("1", "0x1", "1");
    install_ft("FT00035_2m", "page_size: '0'\n'0': '0000_0000_0400_0010'\n'2': '0000_0000_0420_0010'\n");
    install_ft("FT00035_64m", "page_size: '1'\n'0': '0000_0000_0400_0010'\n'1': '0000_0000_0800_0010'\n");
    // Where the image lies; the program's first word sets S2 to that card
    // address, the second loads S3 := [S2].
    struct Image {
        const char* address;
        const char* load;
    };
    const Image low = {"200100", "0602_0000_0020_0100"};
    const Image above_64m = {"4300100", "0602_0000_0430_0100"};
    const auto test = [](const std::string& name, const char* core_mode, const std::string& pciatb, Image image) {
        const std::string address = image.address;
        return node_document(name, core_mode,
                             "      PCIATB_FILE: ['" + pciatb + ".orv']\n"
                             "      P_TQMEM:\n"
                             "        INIT: [{addr: '" + address + "', size: '8', byte: '8', data: ['64']}]\n"
                             "        EXPD: [{addr: '" + address + "', size: '8', byte: '8', data: ['64']},\n"
                             "               {addr: '4000100', size: '8', byte: '8', data: ['ab']}]\n"
                             "      L_CORE0:\n"
                             "        CORE_SVR: {INIT: {IC: '1000'}, EXPD: {SR03: '64'}}\n"
                             "        L_TQMEM_INST: ['" + image.load + "', '0103_0082_0000_0000', '" + STOP_AT_ONCE +
                                 "']\n") +
               "    HOST:\n"
               "      UIO: ['w 01 8 100 8 00000000000000ab']\n";
    };
    install_ft("FT00035", test("FT00035_U000", "SINGLE_CORE_ONCE", "FT00035_2m", above_64m) +
                              test("FT00035_U001", "SINGLE_CORE_PARA", "FT00035_64m", low) +
                              test("FT00035_U002", "SINGLE_CORE_ONCE", "FT00035_64m", low) +
                              test("FT00035_U003", "SINGLE_CORE_SERI", "FT00035_64m", above_64m) +
                              test("FT00035_U004", "SINGLE_CORE_PARA", "FT00035_2m", above_64m));
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, std::vector<std::string>{"-p"}}) {
        SCOPED_TRACE(options.empty() ? "DMA" : "-p");
        const std::string log = run_on_card0("FT00035_U*\n", options);
        for (int i = 0; i < 5; ++i)
            expect_verdict(log, "FT00035_U00" + std::to_string(i), "OK");
    }
}

}  // namespace
