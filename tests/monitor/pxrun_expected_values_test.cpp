// What a test expects is never loaded into the card, end to end on emulated
// cards: a register that only "EXPD" names starts the run as the card's
// clear leaves it, whatever the test before set it to, and the comparison
// masks of "PSW" and "EXS" count from "EXPD" as from "INIT". The verdicts
// are the same with the registers moved by DMA and with -p, with the
// reference run or without.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ft_test_root.h"
#include "pxrun_sandbox.h"
#include "monitor/ft_paths.h"

namespace {

// Card registers in BAR2 (a communication register) and BAR4 (STM and a
// user DMA descriptor, whose state 0xe says it has finished), and core
// registers: values that a lone monitor call leaves in none of them.
const std::string CARD_REGISTERS = "{P_CR0005: '1234', STM: '777', "
                                   "DMA_DSCR_H00_005: ['e', '5000', '100000', '200000']}";
const std::string CORE_REGISTERS = "{SR05: '1234', PSW: '100', VL: '7'}";

// A test of logical core 0, started at 0x1000 on a program that stops at
// once; card and core its "NODE_SVR" and "CORE_SVR" maps.
std::string stopping_test(const std::string& name, const char* core_mode, const std::string& card,
                          const std::string& core)
{
    return node_document(name, core_mode,
                         (card.empty() ? "" : "      NODE_SVR: " + card + "\n") +
                             "      L_CORE0:\n"
                             "        CORE_SVR: " + core + "\n"
                             "        L_TQMEM_INST: ['" + STOP_AT_ONCE + "']\n");
}

class PxrunExpectedValues : public Sandbox {
protected:
    // Runs the catalog's tests on card 0 with the options, from a working
    // directory that takes the reference run's trace files; the card log.
    std::string run(const std::string& catalog_text, const std::vector<std::string>& options)
    {
        const std::string work = root_ + "/work";
        EXPECT_EQ(run_program({"mkdir", "-p", work}), 0);
        return run_on_card0(catalog_text, options, work);
    }
};

// The first test sets the registers and expects them; every later one only
// expects them, and fails, in each core mode and on every core the mode
// runs. The masks of "PSW" and "EXS" given in "EXPD", or in both sections
// (where "INIT"'s counts), hide the bits they clear.
TEST_F(PxrunExpectedValues, WhatATestExpectsIsNeverLoadedIntoTheCard)
{
    sandbox("1", "0x3", "1");
    const std::string only_ic = "{INIT: {IC: '1000'}}";
    const std::string expected = "{INIT: {IC: '1000'}, EXPD: ";
    const std::string all_ones = "ffff_ffff_ffff_ffff";
    const std::string masked_out = "EXS: '" + all_ones + "', PSW: '" + all_ones + "'";
    const std::string masks = "EXS_MASK: '0', PSW_MASK: '0'";
    const struct {
        const char* core_mode;
        std::string card;
        std::string core;
        const char* verdict;
        int cores;
    } cases[] = {
        {"SINGLE_CORE_ONCE", "{INIT: " + CARD_REGISTERS + ", EXPD: " + CARD_REGISTERS + "}",
         "{INIT: {IC: '1000', SR05: '1234', PSW: '100', VL: '7'}, EXPD: " + CORE_REGISTERS + "}", "OK", 1},
        {"SINGLE_CORE_ONCE", "{EXPD: " + CARD_REGISTERS + "}", only_ic, "NG", 1},
        {"SINGLE_CORE_ONCE", "", expected + CORE_REGISTERS + "}", "NG", 1},
        {"SINGLE_CORE_PARA", "{EXPD: " + CARD_REGISTERS + "}", expected + CORE_REGISTERS + "}", "NG", 2},
        {"SINGLE_CORE_SERI", "{EXPD: " + CARD_REGISTERS + "}", only_ic, "NG", 2},
        {"SINGLE_CORE_SERI", "", expected + CORE_REGISTERS + "}", "NG", 2},
        {"SINGLE_CORE_ONCE", "", expected + "{" + masks + ", " + masked_out + "}}", "OK", 1},
        {"SINGLE_CORE_SERI", "", expected + "{" + masks + ", " + masked_out + "}}", "OK", 2},
        {"SINGLE_CORE_ONCE", "",
         "{INIT: {IC: '1000', " + masks + "}, EXPD: {EXS_MASK: '" + all_ones + "', PSW_MASK: '" + all_ones + "', " +
             masked_out + "}}",
         "OK", 1},
        // Without a mask the same values fail.
        {"SINGLE_CORE_ONCE", "", expected + "{" + masked_out + "}}", "NG", 1},
    };
    std::string yaml, cata;
    std::vector<std::string> names;
    for (size_t i = 0; i < std::size(cases); ++i) {
        names.push_back("FT00050_U0" + std::string(i < 10 ? "0" : "") + std::to_string(i));
        yaml += stopping_test(names.back(), cases[i].core_mode, cases[i].card, cases[i].core);
        cata += names.back() + "\n";
    }
    install_ft("FT00050", yaml);
    // The reference run changes nothing of the card's: it rides along with -p.
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, std::vector<std::string>{"-p", "-A"}}) {
        SCOPED_TRACE(options.empty() ? "DMA" : "-p -A");
        const std::string log = run(cata, options);
        for (size_t i = 0; i < std::size(cases); ++i)
            for (int core = 0; core < cases[i].cores; ++core) {
                const std::string line = "Node0.Core" + std::to_string(core) + "." + names[i] +
                                         " <RESULT: " + cases[i].verdict + ">\n";
                EXPECT_NE(log.find(line), std::string::npos) << line << log;
            }
    }
}

}  // namespace
