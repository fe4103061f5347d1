// The shortcuts of the common execution step: words decoded through the cache
// of decoded words, and the counters of a step with every counter in its
// default mode. Each must give what the full path gives.
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "core_fixture.h"
#include "tests/support/inst_encoder.h"
#include "kisim/ki_inst_table.h"

namespace {

using namespace isa;

// Every decoded field, and where and with which PVL32 the word was fetched.
std::vector<data_t> fields(const Instruction& i)
{
    return {i.word, i.d,   i.op,  i.x,   i.y,    i.z,   i.sx,   i.sy,  i.sz,
            i.cx,   i.cy,  i.cz,  i.cx2, i.cs,   i.cs2, i.bcf,  i.vm,  i.rz,
            i.z0,   i.ycp, i.vx,  i.vy,  i.vz,   i.vw,  i.sd,   i.pk,  i.d2,
            i.cw,   i.cw2, i.cfw, i.vlfa, i.vixr_regs, i.addr, i.pvl};
}

// The fields a hit takes from VIXR: those of the bytes of d that are 0xFF.
TEST(DecodeCache, VixrRegistersAreThe0xFFBytesOfD)
{
    const data_t words[] = {0,          0xFF,       0xFF00,     0xFF0000,   0xFF000000,
                            0xFFFFFFFF, 0xFE7F80FE, 0x7FFEFDFC, 0x01FF0001, 0xFF00000000000000,
                            0xFFFFFFFF00000000, 0x0000000100000100};
    StepCard c;
    for (data_t w : words) {
        unsigned oracle = 0;
        for (int b = 0; b < 4; ++b)
            oracle |= unsigned(((w >> (8 * b)) & 0xFF) == 0xFF) << b;
        Instruction i;
        i.decode(w, &c.core);
        EXPECT_EQ(i.vixr_regs, oracle) << std::hex << w;
    }
}

// Fetches from the page of the previous fetch go through the cache. A word
// fetched twice comes from it the second time, after VIXR and PVL32 have
// changed; another word whose address shares its entry must not. Word 0 is
// what an unused entry holds.
TEST(DecodeCache, FetchedFieldsAreAFreshDecode)
{
    const data_t words[] = {
        0,
        ~0ull,
        0x48B3C5FE12345678,
        0x0150234101FF80C3,
        0xB14F7F3D00000102,
        word(OPC_VAND, 0, I(0), I(0), 0x3F010203),
        word(OPC_VAND, 0, I(0), I(0), 0xFF3F0102),   // vx from VIXR
        word(OPC_VAND, 0, I(0), I(0), 0x010203FF),   // vw from VIXR
    };
    // Same entry: 256 words further on.
    constexpr data_t AT = 0x1008, SAME_ENTRY = AT + 256 * 8;
    for (data_t w : words) {
        SCOPED_TRACE(testing::Message() << std::hex << w);
        const data_t other = w ^ 0x0102030405060708;
        StepCard c;
        c.load(0x1000, {lea(1, I(1), I(0)), w});
        poke(*c.card, SAME_ENTRY, other);
        c.r.VIXR = 9;
        c.r.PVL32 = 7;
        auto fetch_at = [&](data_t ic) {
            c.r.IC = ic;
            return c.inst->fetch(&c.core);
        };
        ASSERT_EQ(fetch_at(0x1000), EXC_NOML);
        ASSERT_EQ(fetch_at(AT), EXC_NOML);
        c.r.VIXR = 44;
        c.r.PVL32 = 300;
        for (data_t ic : {AT, SAME_ENTRY, AT}) {
            ASSERT_EQ(fetch_at(ic), EXC_NOML);
            Instruction fresh;
            fresh.decode(ic == AT ? w : other, &c.core);
            fresh.addr = ic;
            fresh.pvl = 300;
            EXPECT_EQ(fields(*c.inst), fields(fresh)) << "at " << ic;
        }
    }
}

// The cache keeps each word's execute function, yet the dispatch table stays
// what decides: a word already decoded runs what its opcode's entry holds at
// the time of the step, an emptied entry stopping the core with EXC_ILOP.
// So in a single step and in a batch's step, which runs LEA as an inline
// unit while the entry is the one its family installed.
TEST(DecodeCache, ChangedTableEntryTakesEffectOnDecodedWords)
{
    for (const bool in_batch : {false, true}) {
        SCOPED_TRACE(in_batch ? "step of a batch" : "single step");
        StepCard c;
        const auto run1 = [&](data_t w) {
            if (!in_batch)
                return c.exec1(w);
            c.load(0x1000, {w});
            c.inst->begin_batch();
            const exe_except_t exc = c.inst->exec_in_batch(&c.core);
            c.inst->end_batch(&c.core);
            return exc;
        };
        const Instruction::exec_fn lea_fn = c.inst->func_table[OPC_LEA];
        const data_t add5 = lea(1, S(1), I(0), 5);
        c.S(1) = 0;
        ASSERT_EQ(run1(add5), EXC_NOML);
        ASSERT_EQ(run1(add5), EXC_NOML);
        EXPECT_EQ(c.S(1), 10u);

        c.inst->func_table[OPC_LEA] = nullptr;
        EXPECT_EQ(run1(add5), EXC_ILOP);
        EXPECT_EQ(c.S(1), 10u);

        c.inst->func_table[OPC_LEA] = &Instruction::execute_alu<OPC_XOR>;   // S1 ^ 0
        EXPECT_EQ(run1(add5), EXC_NOML);
        EXPECT_EQ(run1(add5), EXC_NOML);
        EXPECT_EQ(c.S(1), 10u);

        c.inst->func_table[OPC_LEA] = lea_fn;
        EXPECT_EQ(run1(add5), EXC_NOML);
        EXPECT_EQ(run1(add5), EXC_NOML);
        EXPECT_EQ(c.S(1), 20u);
    }
}

// A loop over more distinct words than the cache has entries, run twice with
// the words changed in between: every pass computes from the words in
// memory. Each LEA adds its own number to S1.
TEST(DecodeCache, ManyWordsAndRewrittenWords)
{
    constexpr int N = 600;
    StepCard c;
    std::vector<data_t> program;
    for (int i = 1; i <= N; ++i)
        program.push_back(lea(1, S(1), I(0), i));
    program.push_back(monc());
    for (data_t pass = 1; pass <= 2; ++pass) {
        c.load(0x1000, program);
        c.S(1) = 0;
        ASSERT_EQ(c.run(), EXC_MONC);
        EXPECT_EQ(c.S(1), pass * N * (N + 1) / 2) << "pass " << pass;
        for (int i = 0; i < N; ++i)
            program[i] = lea(1, S(1), I(0), 2 * (i + 1));
    }
}

// A batch's step runs the commonest scalar words straight from the decode
// cache (inline units). Where the counters in another mode or an exception
// read the decoded fields, it takes them from the cache first: a word's
// second run in a batch (from the cache, after another word) ends as its
// first (decoded afresh) and as a single step with every slot filled.
TEST(InlineUnits, CachedRunEndsAsTheFullStep)
{
    constexpr data_t BRANCH_TRAP = 1ull << 59;
    // PMC05 counts the opcodes that PMCR0 names (mode 8: PMCR0 names the
    // tested word's), PMC09 the branches (mode 2).
    constexpr data_t OTHER_MODES = 8ull << 40 | 2ull << 24;
    struct Case {
        const char* what;
        data_t word;
        data_t psw;
        data_t pmmr;
    };
    const Case cases[] = {
        {"LEA, default counters", lea(1, S(1), I(0), -1), 0, 0},
        {"LEA, counters in other modes", lea(1, S(1), I(0), -1), 0, OTHER_MODES},
        {"ADD, counters in other modes", word(OPC_ADD, X(3), S(1), S(2)), 0, OTHER_MODES},
        {"SLL, counters in other modes", word(OPC_SLL, X(3), S(1), S(2)), 0, OTHER_MODES},
        {"BC taken under the branch trap", bc(OPC_BC, GT, S(1), I(0), 0x2000), BRANCH_TRAP, 0},
        {"BCR not taken under the branch trap", bc(OPC_BCR, EQ, S(1), S(2), 16), BRANCH_TRAP, 0},
        {"BCR to a misaligned target", bc(OPC_BCR, NE, S(1), S(2), 12), 0, 0},
        {"BCR taken, counters in other modes", bc(OPC_BCR, NE, S(1), S(2), -8), 0, OTHER_MODES},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        StepCard c;
        // Another word in between, so that the fields of the instruction
        // object are not the tested word's.
        c.load(0x1000, {t.word, word(OPC_MPY, X(4), S(2), S(2))});
        const auto start = [&] {
            c.r.IC = 0x1000;
            c.S(1) = 5;
            c.S(2) = 3;
            c.S(3) = 0;
            c.r.PSW = t.psw;
            c.r.PMMR = t.pmmr;
            c.r.PMCR[0] = t.word >> 56 << 56;
            c.r.ICE = c.r.TMP_ICE = 0;
            for (data_t& n : c.r.PMC)
                n = 0;
        };
        const auto outcome = [&](exe_except_t exc) {
            std::vector<data_t> o{exc, c.r.IC, c.r.PSW, c.r.ICE, c.r.TMP_ICE, c.S(1), c.S(3)};
            o.insert(o.end(), std::begin(c.r.PMC), std::end(c.r.PMC));
            return o;
        };
        const auto batch_step = [&] {
            c.inst->begin_batch();
            const exe_except_t exc = c.inst->exec_in_batch(&c.core);
            c.inst->end_batch(&c.core);
            return exc;
        };
        start();
        const std::vector<data_t> single = outcome(c.step());
        start();
        const std::vector<data_t> decoded = outcome(batch_step());
        EXPECT_NE(c.inst->inline_unit, 0) << "the second run comes from the cache";
        c.r.IC = 0x1008;
        ASSERT_EQ(batch_step(), EXC_NOML);
        start();
        const std::vector<data_t> cached = outcome(batch_step());
        EXPECT_EQ(decoded, single);
        EXPECT_EQ(cached, single);
    }
}

// The remembered fetch page compares the words of the core it was filled
// for: the translating directory's own word, and another core's mapping.
TEST(FetchPageWords, TranslatingDirectoryWordAndOtherCore)
{
    StepCard c;
    c.load(0x1000, {lea(1, I(1), I(0)), lea(1, I(1), I(0)), lea(1, I(1), I(0))});
    c.step();
    c.core.system_protect_pre->ATBD[0] = 0;   // directory 0 no longer valid
    EXPECT_EQ(c.step(), EXC_ILMS);

    // One instruction object stepping two cores in turn: S1 := 1 at 0x1000
    // for core 0, S1 := 2 there for core 1, whose page 0 is the second 2 MiB.
    Node card(2, "Exp", 0, 0);
    Core& a = *card.cores[0];
    Core& b = *card.cores[1];
    map_identity(a);
    map_identity(b);
    b.system_protect_pre->ATB[0][0] = 1ull << DENT_BITS;
    load_program(card, 0x1000, {lea(1, I(1), I(0)), lea(1, I(1), I(0))});
    load_program(card, 0x201000, {lea(1, I(2), I(0)), lea(1, I(2), I(0))});
    a.user_pre->IC = b.user_pre->IC = 0x1000;
    Instruction inst;
    inst.init_func();
    for (Core* k : {&a, &b, &a, &b}) {
        inst.opc_clear();
        ASSERT_EQ(inst.exec(k), EXC_NOML);
    }
    EXPECT_EQ(a.user_pre->SR[1], 1u);
    EXPECT_EQ(b.user_pre->SR[1], 2u);
}

// Every counter in its default mode and an instruction that only PMC00
// counts: PMC02 still obeys the 60-bit rule, as in the full count.
TEST(PlainStep, Pmc02SixtyBitRuleWithDefaultModes)
{
    StepCard c;
    c.r.PMC[2] = 0x1000000000000005;
    c.exec1(lea(1, I(1), I(0)));
    EXPECT_EQ(c.r.PMC[2], 0x8000000000000005u);
    EXPECT_EQ(c.r.PMC[0], 1u);
}

// The step tells branches by the counters' opcode classes; they must be the
// branches of the instruction table.
TEST(PlainStep, BranchClassIsTheTablesBranches)
{
    StepCard c;
    for (unsigned op = 0; op < 256; ++op) {
        c.inst->op = uint8_t(op);
        EXPECT_EQ(c.inst->is_branch(), inst_type[op].is_branch != 0) << "opcode " << op;
    }
}

}  // namespace
