// The execution step: fetch faults, one-step mode, exception folding and the
// performance counters.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core_fixture.h"
#include "tests/support/inst_encoder.h"
#include "kisim/ki_pmc.h"

namespace {

using namespace isa;

// Every test prepares a StepCard, places instruction words in its memory and runs them with step()
// or exec1(), then compares the exception bits, IC, registers and counters with exact values. The
// control registers PSW, PMMR and PMCR have to be set before the step that they influence.
// Counters and IC carry over from one step to the next within a test, so later expectations depend
// on the earlier steps. The FetchPage tests change the mapping, the code or the memory bounds
// between two steps and check that the second fetch notices.
std::string file_text(FILE* f)
{
    // The stream still stands at its end after the writes, so ftell gives the length; it has to be
    // read before rewind moves the position.
    std::string text(size_t(std::ftell(f)), '\0');
    std::rewind(f);
    text.resize(std::fread(text.data(), 1, text.size(), f));
    return text;
}

TEST(Fetch, UntranslatedAddressStopsWithoutExecuting)
{
    StepCard c;
    FILE* trace = std::tmpfile();
    c.core.trace_file = trace;
    c.r.IC = IDENTITY_SPAN + 8;
    c.r.ICE = 0x11;
    c.r.PMMR = 0xF000000000000000;   // PMC00 counts a failed fetch whatever its mode
    EXPECT_EQ(c.step(), EXC_ILMS);
    // A failed fetch moves neither IC nor ICE, so both still hold the values set above.
    EXPECT_EQ(c.r.IC, IDENTITY_SPAN + 8);
    EXPECT_EQ(c.r.ICE, 0x11u);
    EXPECT_EQ(c.r.PMC[0], 1u);
    EXPECT_EQ(file_text(trace), "Exception  Missing Space, \n");
    // The core must let go of the stream before it is closed, because the step below would
    // otherwise write to a closed file.
    c.core.trace_file = nullptr;
    std::fclose(trace);

    // Here a directory covers the address but its entry is invalid, which gives ILMP instead of
    // the ILMS of an address without a directory. PMC00 is still in mode 15 and goes from 1 to 2.
    set_page_bits(c.core, 0x1000, ATB_INVALID);
    c.r.IC = 0x1000;
    EXPECT_EQ(c.step(), EXC_ILMP);
    EXPECT_EQ(c.r.PMC[0], 2u);
}

TEST(Fetch, BeyondTheMemoryLimit)
{
    StepCard c;
    // Memory now ends just below 0x1000, so the translation succeeds and the bounds check is what
    // refuses the fetch.
    c.card->mem->allocate_fixed_mem(0, 0x1000);
    c.r.IC = 0x1000;
    EXPECT_EQ(c.step(), EXC_ILSA);
    EXPECT_EQ(c.r.IC, 0x1000u);
}

TEST(Step, OneStepModeStopsAfterEveryInstruction)
{
    StepCard c;
    // Bit 62 of PSW switches one-step mode on. The instruction still completes before the stop: S1
    // is written and IC moves on by 8.
    c.r.PSW = 1ull << 62;
    c.r.TMP_ICE = 0x500;
    c.load(0x1000, {lea(1, I(1), I(0)), lea(2, I(2), I(0))});
    EXPECT_EQ(c.step(), EXC_STEP);
    EXPECT_EQ(c.S(1), 1u);
    EXPECT_EQ(c.r.IC, 0x1008u);
    EXPECT_EQ(c.r.ICE, 0x500u);        // a stop of a non-branch reports TMP_ICE
    EXPECT_EQ(c.step(), EXC_STEP);
    EXPECT_EQ(c.r.PMC[0], 2u);
    // An illegal instruction still stops on itself.
    c.load(0x2000, {word(0, 0, I(0), I(0))});
    // Both reasons are reported in one value, and IC stays on the illegal word instead of moving
    // to 0x2008.
    EXPECT_EQ(c.step(), EXC_ILOP | EXC_STEP);
    EXPECT_EQ(c.r.IC, 0x2000u);
}

TEST(Counters, Pmc00CountsCompletedStepsIn60Bits)
{
    StepCard c;
    // All 60 count bits are ones, so the next count wraps them to 0 and sets bit 63. Bit 63 then
    // stays set while the low bits go on to 1 and 2.
    c.r.PMC[0] = 0x0FFFFFFFFFFFFFFF;
    c.load(0x1000, {lea(1, I(1), I(0)), lea(1, I(1), I(0)), monc()});
    c.step();
    EXPECT_EQ(c.r.PMC[0], 0x8000000000000000u);
    c.step();
    EXPECT_EQ(c.r.PMC[0], 0x8000000000000001u);
    c.step();   // MONC completes too
    EXPECT_EQ(c.r.PMC[0], 0x8000000000000002u);

    c.r.PMC[0] = 5;
    c.r.PMMR = 0x1000000000000000;   // another mode: no count
    c.exec1(lea(1, I(1), I(0)));
    EXPECT_EQ(c.r.PMC[0], 5u);
}

TEST(Counters, ModeFieldsAndTheSixtyBitRule)
{
    // The mode of counter k is the four-bit field at bit 60 - 4k: counter 5 reads bits 43 to 40,
    // which hold 8 here, and counter 13 reads bits 11 to 8.
    EXPECT_EQ(pmc_mode(0x0000080000000000, 5), 8u);
    EXPECT_EQ(pmc_mode(0x0000000000000F00, 13), 15u);
    EXPECT_EQ(pmc_mode(0x1000000000000000, 0), 1u);
    data_t counter = 0x0FFFFFFFFFFFFFFE;
    // The sum is 2^60 + 1; the low 60 bits keep 1 and the carry shows up as bit 63.
    pmc_add60(counter, 3);
    EXPECT_EQ(counter, 0x8000000000000001u);
}

// One instruction run under one counter setup: only PMC[counter] may change, and by exactly added,
// which is 0 where the event must not count.
struct CountCase {
    const char* what;
    data_t pmmr;
    data_t pmcr0;
    data_t word;
    int counter;
    data_t added;
};

TEST(Counters, EventsByMode)
{
    // Each 16-bit quarter of PMCR00 is a pattern with the opcode in its upper byte and don't-care
    // bits in its lower byte. Thus 0x0007 accepts opcodes 0 to 7 and so matches LEA, 0x06, while
    // an unused quarter of 0 matches opcode 0 alone.
    const CountCase cases[] = {
        {"opcode match: any opcode", 0x0000080000000000, 0x48FF000000000000, lea(1, I(0), I(0)),
         5, 1},
        {"opcode match: LEA only", 0x0000080000000000, 0x0600000000000000, lea(1, I(0), I(0)),
         5, 1},
        {"opcode match: LEA only, STS", 0x0000080000000000, 0x0600000000000000,
         word(OPC_STS, X(1), I(0), I(0), 0x3000), 5, 0},
        {"opcode match: opcode 0 patterns", 0x0000080000000000, 0x4800000000000000,
         lea(1, I(0), I(0)), 5, 0},
        {"opcode match: fourth pattern", 0x0000080000000000, 0x0000000000000600,
         lea(1, I(0), I(0)), 5, 1},
        {"opcode match: don't-care bits", 0x0000080000000000, 0x0000000000000007,
         lea(1, I(0), I(0)), 5, 1},
        {"mode 0: no vector elements", 0, 0, lea(1, I(0), I(0)), 6, 0},
        {"loads in 4-byte units: LDS", 0x0000000001000000, 0, word(OPC_LDS, X(1), I(0), I(0), 0x3000),
         9, 2},
        {"loads: LD1B", 0x0000000001000000, 0, word(OPC_LD1B, X(1), I(0), I(0), 0x3000), 9, 1},
        {"loads: DLDL", 0x0000000001000000, 0, word(OPC_DLDL, X(1), I(0), I(0), 0x3000), 9, 1},
        {"loads: a store", 0x0000000001000000, 0, word(OPC_STS, X(1), I(0), I(0), 0x3000), 9, 0},
        {"branches", 0x0000000002000000, 0, bc(OPC_BC, NEVER, I(0), I(0), 0), 9, 1},
        {"branches: a load", 0x0000000002000000, 0, word(OPC_LDS, X(1), I(0), I(0), 0x3000), 9, 0},
        {"stores: STS", 0x0000000000100000, 0, word(OPC_STS, X(1), I(0), I(0), 0x3000), 10, 2},
        {"stores: ST2B", 0x0000000000100000, 0, word(OPC_ST2B, X(1), I(0), I(0), 0x3000), 10, 1},
        {"stores: CAS is not counted", 0x0000000000100000, 0,
         word(OPC_CAS, X(1), I(0), I(0), 0x3000), 10, 0},
    };
    for (const CountCase& t : cases) {
        SCOPED_TRACE(t.what);
        StepCard c;
        c.r.PMMR = t.pmmr;
        c.r.PMCR[0] = t.pmcr0;
        // A start value other than 0 tells adding from overwriting: LDS must leave 102 in PMC09,
        // not 2.
        for (data_t& p : c.r.PMC)
            p = 100;
        c.exec1(t.word);
        // PMC00 is left out because its mode 0 counts the completed step in every row.
        for (int k = 1; k < PMC_COUNT; ++k)
            EXPECT_EQ(c.r.PMC[k], k == t.counter ? 100 + t.added : 100u) << "PMC" << k;
    }
}

TEST(Counters, IllegalInstructionsAreNotCounted)
{
    StepCard c;
    c.r.PMMR = 0x0000080001000000;   // PMC05 every opcode, PMC09 loads
    // The first pattern is 0x00FF, which accepts any opcode, so only the missing execution can
    // keep PMC05 at 0.
    c.r.PMCR[0] = 0x00FF000000000000;
    c.exec1(word(61, 0, I(0), I(0)));   // FSQRT: a row without a function
    EXPECT_EQ(c.r.PMC[5], 0u);
    EXPECT_EQ(c.r.PMC[0], 0u);
}

}  // namespace

// A fetch from the page of the previous fetch sees every change that the
// full translation would see.
struct FetchPage : testing::Test {
    StepCard c;
    // Two copies of a two-instruction program at different physical places:
    // S1 := 1 or S1 := 2.
    FetchPage()
    {
        load_program(*c.card, 0x1000, {lea(1, I(1), I(0)), lea(1, I(1), I(0))});
        // 0x201000 has the same offset in the second 2 MiB page as 0x1000 has in the first.
        // Pointing entry 0 at frame 1 therefore moves the fetch to this copy without touching IC.
        load_program(*c.card, 0x201000, {lea(1, I(2), I(0)), lea(1, I(2), I(0))});
        c.r.IC = 0x1000;
    }
};

TEST_F(FetchPage, SeesStoresIntoTheCode)
{
    c.step();
    // The first step has already used this page, but the word at 0x1008 is not yet executed and
    // must be read anew.
    poke(*c.card, 0x1008, lea(1, I(5), I(0)));
    c.step();
    EXPECT_EQ(c.S(1), 5u);
}

TEST_F(FetchPage, SeesANewEntryWord)
{
    c.step();
    c.core.system_protect_pre->ATB[0][0] = 1ull << DENT_BITS;   // now onto the second copy
    c.step();
    EXPECT_EQ(c.S(1), 2u);
    c.core.system_protect_pre->ATB[0][0] |= ATB_INVALID;
    EXPECT_EQ(c.step(), EXC_ILMP);
}

TEST_F(FetchPage, SeesAnEarlierDirectory)
{
    // The program runs through directory 1; then directory 0 starts to cover
    // the same addresses and, being first, translates them.
    c.core.system_protect_pre->ATBD[1] = c.core.system_protect_pre->ATBD[0];
    // The entries must be copied before entry 0 of directory 0 is redirected below, or directory 1
    // would lead to the second copy as well.
    for (int e = 0; e < ATB_ENTRIES; ++e)
        c.core.system_protect_pre->ATB[1][e] = c.core.system_protect_pre->ATB[0][e];
    c.core.system_protect_pre->ATBD[0] = 0;
    c.core.system_protect_pre->ATB[0][0] = 1ull << DENT_BITS;
    c.step();
    EXPECT_EQ(c.S(1), 1u);
    // Bit 0 makes the directory valid and the page size sits above it; its entry was prepared
    // while it was off.
    c.core.system_protect_pre->ATBD[0] = (ATB_PAGE_2M << 1) | 1;
    c.step();
    EXPECT_EQ(c.S(1), 2u);
}

TEST_F(FetchPage, SeesTheMemoryLimitAndRegion)
{
    c.step();
    // IC is 0x1008 after the first step, the first address that this limit excludes.
    c.card->mem_limit = 0x1008;
    EXPECT_EQ(c.step(), EXC_ILSA);
    c.card->mem_limit = DEFAULT_MEM_LIMIT;
    // The region begins one byte above the instruction, so a fetch that only starts outside is
    // refused too. Neither fault moved IC, and the last step runs the same word once the region
    // covers it.
    c.card->mem->allocate_fixed_mem(0x1009, 0x10000);
    EXPECT_EQ(c.step(), EXC_ILSA);
    c.card->mem->allocate_fixed_mem(0, 0x10000);
    EXPECT_EQ(c.step(), EXC_NOML);
}
