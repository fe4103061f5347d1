// The card-memory window that the host PIO lists see, end to end on an
// emulated card: without a PCIATB file it shows card memory from address 0,
// so that a window offset is the card address, whatever the memory images
// placed the window over while they were loaded; with a file it shows what
// the file says.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pxrun_sandbox.h"
#include "monitor/ft_paths.h"

namespace {

class PxrunHostWindow : public Sandbox {};

// A card-memory test of core 0 (which stops at once unless without_program):
// its P_TQMEM images, then its HOST lists.
std::string window_test(const std::string& name, const char* core_mode, const std::string& node,
                        const std::string& host, bool without_program = false)
{
    const std::string core = without_program ? "      L_CORE0:\n        CORE_SVR: {INIT: {IC: '1000'}}\n"
                                             : core_zero(STOP_AT_ONCE);
    return node_document(name, core_mode, node + core) + "    HOST:\n" + host;
}

// Without a PCIATB file the lists reach card address n at window offset n,
// in the upper 64 MiB page of the window as in the lower, by text lines and
// by maps, with every operation, in the serial run (one core, once) and the
// parallel run (every core at once, on a card of one core), with a program
// and without. Each test uses words of its own, so a word that landed
// elsewhere is found missing, and the 01 bytes expected where a stray
// access would land show it did not. Images above the window
// (0x1000_0100, 0x1000_0400) move the window while they are loaded, which
// the lists must not see. A file of 64 MiB pages that names only entry 0
// leaves entry 1 showing card address 0, as a file's unnamed entries do;
// one of 2 MiB pages shows what its entries say.
TEST_F(PxrunHostWindow, WithoutAPciatbFileAWindowOffsetIsTheCardAddress)
{
    sandbox("1", "0x1", "1");
    const std::string expect_01 = "data: ['0101_0101_0101_0101']";
    install_ft("FT00037_64m_entry0", "page_size: '1'\n'0': '0000_0000_0000_0010'\n");
    install_ft("FT00037_2m", "page_size: '0'\n'0': '0000_0000_0000_0010'\n'22': '0000_0000_0a40_0010'\n");
    const std::string serial_text = window_test(
        "FT00037_U000", "SINGLE_CORE_ONCE",
        "      P_TQMEM:\n"
        "        INIT: [{addr: '4000100', size: '28', byte: '8', data: ['0', '42', '1', '2', '3']},\n"
        "               {addr: '7fffff8', size: '8', byte: '8', data: ['77']}]\n"
        "        EXPD: [{addr: '4000100', size: '28', byte: '8', data: ['dcba', '42', '6', '7', '9']},\n"
        "               {addr: '7fffff8', size: '8', byte: '8', data: ['77']},\n"
        "               {addr: '100', size: '8', byte: '8', " + expect_01 + "},\n"
        "               {addr: '3fffff8', size: '8', byte: '8', " + expect_01 + "}]\n",
        "      UIO: ['r 01 8 4000108 8 0000000000000042', 'fad 01 8 4000110 8 5 1', 'swp 01 8 4000118 8 7 2',\n"
        "            'cas 01 8 4000120 8 9 3 3', 'r 01 8 7fffff8 8 0000000000000077',\n"
        "            'w 01 8 4000100 8 000000000000dcba']\n");
    const std::string parallel_map = window_test(
        "FT00037_U001", "SINGLE_CORE_PARA",
        "      P_TQMEM:\n"
        "        INIT: [{addr: '300100', size: '20', byte: '8', data: ['11', '1', '2', '3']},\n"
        "               {addr: '10000100', size: '8', byte: '8', data: ['5']}]\n"
        "        EXPD: [{addr: '300100', size: '20', byte: '8', data: ['11', '5', '8', '9']},\n"
        "               {addr: '6000000', size: '8', byte: '8', data: ['abcd']},\n"
        "               {addr: '10000100', size: '8', byte: '8', data: ['5']},\n"
        "               {addr: '2000000', size: '8', byte: '8', " + expect_01 + "}]\n",
        "      UIO_EXT: [{addr: '300100', operation: read, data: ['11']},\n"
        "                {addr: '300108', operation: fad, data: ['4'], expd: ['1']},\n"
        "                {addr: '300110', operation: swp, data: ['8'], expd: ['2']},\n"
        "                {addr: '300118', operation: cas, data: ['9'], comp: ['3'], expd: ['3']},\n"
        "                {addr: '6000000', data: ['abcd']}]\n");
    const std::string parallel_text_without_program = window_test(
        "FT00037_U002", "SINGLE_CORE_PARA",
        "      P_TQMEM:\n"
        "        INIT: [{addr: '10000400', size: '8', byte: '8', data: ['5']}]\n"
        "        EXPD: [{addr: '400', size: '8', byte: '8', data: ['99']},\n"
        "               {addr: '10000400', size: '8', byte: '8', data: ['5']},\n"
        "               {addr: '5000100', size: '8', byte: '8', data: ['dcba']},\n"
        "               {addr: '1000100', size: '8', byte: '8', " + expect_01 + "}]\n",
        "      UIO: ['w 01 8 400 8 0000000000000099', 'w 01 8 5000100 8 000000000000dcba',\n"
        "            'r 01 8 5000100 8 000000000000dcba']\n",
        true);
    const std::string serial_map = window_test(
        "FT00037_U003", "SINGLE_CORE_ONCE",
        "      P_TQMEM:\n"
        "        INIT: [{addr: '10000100', size: '8', byte: '8', data: ['5']}]\n"
        "        EXPD: [{addr: '6000100', size: '8', byte: '8', data: ['ef']},\n"
        "               {addr: '10000100', size: '8', byte: '8', data: ['5']},\n"
        "               {addr: '2000100', size: '8', byte: '8', " + expect_01 + "}]\n",
        "      UIO_EXT: [{addr: '6000100', data: ['ef']}, {addr: '6000100', operation: read, data: ['ef']}]\n");
    const std::string file_without_entry_1 = window_test(
        "FT00037_U004", "SINGLE_CORE_ONCE",
        "      PCIATB_FILE: ['FT00037_64m_entry0.orv']\n"
        "      P_TQMEM:\n"
        "        EXPD: [{addr: '200', size: '8', byte: '8', data: ['cd']},\n"
        "               {addr: '4000200', size: '8', byte: '8', " + expect_01 + "}]\n",
        "      UIO: ['w 01 8 4000200 8 00000000000000cd']\n");
    const std::string file_of_2m_pages = window_test(
        "FT00037_U005", "SINGLE_CORE_PARA",
        "      PCIATB_FILE: ['FT00037_2m.orv']\n"
        "      P_TQMEM:\n"
        "        EXPD: [{addr: 'a400100', size: '8', byte: '8', data: ['ab']},\n"
        "               {addr: '4400100', size: '8', byte: '8', " + expect_01 + "}]\n",
        "      UIO_EXT: [{addr: '4400100', data: ['ab']}]\n");
    install_ft("FT00037", serial_text + parallel_map + parallel_text_without_program + serial_map +
                              file_without_entry_1 + file_of_2m_pages);
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, std::vector<std::string>{"-p"}}) {
        SCOPED_TRACE(options.empty() ? "DMA" : "-p");
        const std::string log = run_on_card0("FT00037_U*\n", options);
        for (int i = 0; i <= 5; ++i) {
            const std::string line = "Node0.Core0.FT00037_U00" + std::to_string(i) + " <RESULT: OK>\n";
            EXPECT_NE(log.find(line), std::string::npos) << line << log;
        }
    }
}

}  // namespace
