// Registers loaded into the card and read back register by register (-p)
// or by the privileged DMA engine: both ways load the card with what INIT
// gives, read back what EXPD names, and so give every test the same
// verdict and report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pxrun_sandbox.h"

namespace {

using namespace pxrun_test;

std::string core_registers(const std::string& init, const std::string& expd)
{
    return "      L_CORE0:\n"
           "        CORE_SVR:\n"
           "          INIT: {IC: '1000'" + init + "}\n"
           "          EXPD: {" + expd + "}\n"
           "        L_TQMEM_INST: ['" + STOP_AT_ONCE + "']\n";
}

std::string card_registers(const std::string& init, const std::string& expd)
{
    std::string text = "      NODE_SVR:\n";
    if (!init.empty())
        text += "        INIT: {" + init + "}\n";
    return text + "        EXPD: {" + expd + "}\n";
}

const std::string ALL_ONES = "'ffff_ffff_ffff_ffff'";
const std::string PATTERN = "'5a5a_5a5a_5a5a_5a5a'";
const std::string DESCRIPTOR_PER_CORE = "DMA_DSCR_H$0$_000: ['0', '0', '0000_0000_0040_00$0$0', '0']";

struct Case {
    std::string name;
    std::string core_mode;
    std::string node;       // below L_NODE0
    bool passes;
};

// Each case but the last two gave one verdict with -p and another without,
// or, where both agreed, the wrong one.
std::vector<Case> cases()
{
    return {
        // PMCR1-3 and PCIRCVSYC are loaded and read back as the other
        // registers are; a comparison mask that EXPD gives applies; a user
        // DMA engine's control word 1 is the test's own.
        {"FT00070_U000", "SINGLE_CORE_ONCE",
         card_registers("PCIRCVSYC: " + ALL_ONES + ", DMA_CTL_H00: ['0', '5']",
                        "PCIRCVSYC: " + ALL_ONES + ", DMA_CTL_H00: ['2', '5']") +
             core_registers(", PMCR1: '1', PMCR2: " + PATTERN + ", PMCR3: " + ALL_ONES,
                            "PMCR1: '1', PMCR2: " + PATTERN + ", PMCR3: " + ALL_ONES + ", PSW: '5', PSW_MASK: '0'"),
         true},
        // ... not what the test before left.
        {"FT00070_U001", "SINGLE_CORE_ONCE", card_registers("", "DMA_CTL_H00: ['2', '0']") + core_zero(STOP_AT_ONCE),
         true},
        // Wrong expectations fail, each with the value the card holds: what
        // INIT loaded, and where only EXPD names the register, what the card
        // is cleared to (the test's expected value is not loaded).
        {"FT00070_U002", "SINGLE_CORE_ONCE",
         card_registers("PCIRCVSYC: '1'", "PCIRCVSYC: '2', SYNC: '5', P_CR0003: '77'") +
             core_registers(", PMCR3: '1'", "PMCR3: '2', SR05: '1234', CRD01: '8000_0000_0000_0003'"),
         false},
        // Every core's descriptor takes the keyword for that core, in INIT
        // as in EXPD: core 1's holds 0x40_0010.
        {"FT00070_U003", "SINGLE_CORE_PARA",
         card_registers(DESCRIPTOR_PER_CORE, DESCRIPTOR_PER_CORE) + core_zero(STOP_AT_ONCE), true},
        {"FT00070_U004", "SINGLE_CORE_PARA",
         card_registers(DESCRIPTOR_PER_CORE, "DMA_DSCR_H$0$_000: ['0', '0', '0000_0000_0040_0000', '0']") +
             core_zero(STOP_AT_ONCE),
         false},
    };
}

// The failing blocks of FT00070_U002, each with the value read back.
const struct {
    const char* name;
    const char* actual;
} FAILED_BLOCKS[] = {
    {"PCIRCVSYC", "0000 0000 0000 0001"}, {"SYNC", "0000 0000 0000 0000"},  {"P_CR[0003]", "0000 0000 0000 0000"},
    {"PMCR[3]", "0000 0000 0000 0001"},   {"SR[05]", "0000 0000 0000 0000"}, {"CRD[1]", "0000 0000 0000 0000"},
};

// The part of a card log that a test's report takes.
std::string report_of(const std::string& log, const std::string& test)
{
    const size_t from = log.find("<TEST_NAME> " + test);
    if (from == std::string::npos)
        return "";
    return log.substr(from, log.find("<TEST_NAME>", from + 1) - from);
}

class PxrunRegisterPaths : public Sandbox {};

TEST_F(PxrunRegisterPaths, PioAndDmaGiveTheSameVerdicts)
{
    sandbox("1", "0x3", "1");
    std::string file;
    for (const Case& c : cases())
        file += node_document(c.name, c.core_mode, c.node);
    install_ft("FT00070", file);
    for (const std::string option : {"-A", "-p"}) {
        const std::string how = option == "-p" ? "by PIO" : "by DMA, with the reference run";
        const size_t logged_before = card_log(0).size();
        ASSERT_EQ(finish(start({option, "-a", catalog("FT00070_U*\n")})), 0) << how;
        EXPECT_EQ(monitor_log().find("[Error]"), std::string::npos) << how << "\n" << monitor_log();
        const std::string log = card_log(0).substr(logged_before);
        for (const Case& c : cases())
            for (int core : {0, 1}) {
                if (core == 1 && c.core_mode != "SINGLE_CORE_PARA")
                    continue;
                const std::string line = "Node0.Core" + std::to_string(core) + "." + c.name + " <RESULT: " +
                                         (c.passes ? "OK" : "NG") + ">\n";
                EXPECT_NE(log.find(line), std::string::npos) << how << ": " << line << log;
            }
        const std::string report = report_of(log, "FT00070_U002");
        for (const auto& block : FAILED_BLOCKS) {
            const std::string lines = std::string("REG NAME      : ") + block.name + "                   : BAD\n" +
                                      "     ACTUAL      : " + block.actual + "\n";
            EXPECT_NE(report.find(lines), std::string::npos) << how << ": " << block.name << "\n" << report;
        }
    }
}

}  // namespace
