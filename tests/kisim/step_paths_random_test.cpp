// The core thread's fast step against the careful one, on random scalar
// programs: the same final registers, counters, exception and data memory.
//
// The fast side is a running core: batches of the untraced step, with the
// decode cache, the remembered fetch page and the shortcuts of the default
// counter modes. The careful side steps the same program with a trace open
// and a fresh instruction object for every step, so that every word is
// fetched through the full translation and decoded afresh, and every step
// takes the traced path.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

#include "core_fixture.h"
#include "tests/support/inst_encoder.h"

namespace {

using namespace isa;

constexpr data_t CODE = 0x1000;
constexpr data_t DATA = 0x80000;
constexpr unsigned DATA_BYTES = 512;
constexpr unsigned BASE_REG = 50;    // holds DATA
constexpr unsigned PASS_REG = 60;    // counts the passes down

// Scalar integer and control instructions whose operands the generator may
// choose freely.
constexpr unsigned long long kOperations[] = {
    OPC_LEA,  OPC_ADDI, OPC_AND,  OPC_OR,   OPC_XOR,  OPC_EQV,  OPC_ADD,  OPC_MPY,
    OPC_ADS,  OPC_MPS,  OPC_NND,  OPC_CMP,  OPC_MRG,  OPC_SUB,  OPC_ADX,  OPC_SBS,
    OPC_SBX,  OPC_SLL,  OPC_SLA,  OPC_SRL,  OPC_SRA,  OPC_CPX,  OPC_CPS,  OPC_CMS,
    OPC_CMX,  OPC_MPX,  OPC_MPD,  OPC_DIV,  OPC_DVS,  OPC_DVX,  OPC_LDZ,  OPC_PCNT,
    OPC_BRV,  OPC_BSWP, OPC_CMOV, OPC_SLD,  OPC_SRD,  OPC_SLAX, OPC_SRAX, OPC_SMIR,
    OPC_LVIX, OPC_NOP,
};
constexpr unsigned long long kLoads[] = {OPC_LDS, OPC_LDU, OPC_LDL, OPC_LD2B, OPC_LD1B};
constexpr unsigned long long kStores[] = {OPC_STS, OPC_STU, OPC_STL, OPC_ST2B, OPC_ST1B};
constexpr unsigned long long kBranches[] = {OPC_BC, OPC_BCS, OPC_BCF, OPC_BCR};

class ProgramMaker {
public:
    explicit ProgramMaker(uint64_t seed) : rng_(seed) {}

    // A body of `length` words run `passes` times by a relative branch back,
    // then MONC. Branches inside the body only go forward.
    std::vector<data_t> make(unsigned length)
    {
        std::vector<data_t> p;
        for (unsigned i = 0; i < length; ++i)
            p.push_back(one(i, length));
        p.push_back(lea(PASS_REG, S(PASS_REG), I(0), -1));
        p.push_back(bc(OPC_BCR, NE, S(PASS_REG), I(0), -int32_t(8 * (length + 1))));
        p.push_back(monc());
        return p;
    }

    uint64_t next() { return rng_(); }
    unsigned below(unsigned n) { return unsigned(rng_() % n); }

private:
    std::mt19937_64 rng_;

    template <size_t N>
    unsigned long long pick(const unsigned long long (&ops)[N])
    {
        return ops[below(N)];
    }

    field y_operand() { return below(2) ? S(below(16)) : I(int(below(128)) - 64); }
    field z_operand() { return below(2) ? S(below(16)) : field{uint8_t(below(128))}; }

    // Displacements with and without 0xFF bytes, small and large.
    uint32_t displacement()
    {
        switch (below(4)) {
        case 0: return uint32_t(int32_t(below(64)) - 32);
        case 1: return uint32_t(next()) | 0xFF00u;
        default: return uint32_t(next());
        }
    }

    data_t one(unsigned at, unsigned length)
    {
        const unsigned kind = below(10);
        const unsigned flags = below(4) == 0 ? unsigned(next() & 0xC0) : 0;
        if (kind < 6) {
            const unsigned long long op = pick(kOperations);
            field y = y_operand();
            // SMIR's selector 38 reads EXS, which tells a running core from
            // a stepped one. Half of the SMIRs read PMC00 or PMC02, which
            // must show every instruction run before them.
            if (op == OPC_SMIR && (y.bits & 63) == 38)
                y = I(0);
            if (op == OPC_SMIR && below(2))
                y = I(below(2) ? 16 : 18);
            return word(op, X(below(16), flags), y, z_operand(), displacement());
        }
        if (kind < 8) {
            // A word of the data area, now and then a misaligned one.
            const uint32_t offset = below(DATA_BYTES / 8) * 8 + (below(16) == 0 ? below(8) : 0);
            const bool load = kind == 6;
            return word(load ? pick(kLoads) : pick(kStores), X(below(16), flags), I(0),
                        S(BASE_REG), offset);
        }
        // A branch forward, inside the body or to the loop's end.
        const unsigned target = at + 1 + below(length - at);
        const unsigned long long op = pick(kBranches);
        if (op == OPC_BCR)
            return bc(op, below(16), y_operand(), z_operand().bits & 0x80 ? S(below(16)) : I(0),
                      int32_t(8 * (target - at)), flags);
        return bc(op, below(16), y_operand(), I(0), int32_t(CODE + 8 * target), flags);
    }
};

// What both runs start from, and what they are compared on.
struct Start {
    data_t sr[16];
    data_t pmmr;
    data_t psw;
    data_t vixr;
    data_t passes;
    std::vector<data_t> data;
};

void set_up(Node& card, Core& core, const std::vector<data_t>& program, const Start& s)
{
    user_reg_pre_t& r = *core.user_pre;
    load_program(card, CODE, program);
    load_program(card, DATA, s.data);
    for (unsigned n = 0; n < 64; ++n)
        r.SR[n] = n < 16 ? s.sr[n] : 0;
    r.SR[BASE_REG] = DATA;
    r.SR[PASS_REG] = s.passes;
    for (data_t& c : r.PMC)
        c = 0;
    r.PMMR = s.pmmr;
    r.PSW = s.psw;
    r.VIXR = s.vixr;
    r.ICE = r.TMP_ICE = 0;
    r.IC = CODE;
}

// Registers, counters, the exception bits and the data area after a run.
std::vector<data_t> outcome(Node& card, const Core& core, exe_except_t exc)
{
    const user_reg_pre_t& r = *core.user_pre;
    std::vector<data_t> o(std::begin(r.SR), std::end(r.SR));
    o.insert(o.end(), std::begin(r.PMC), std::end(r.PMC));
    o.insert(o.end(), {r.IC, r.PSW, r.ICE, r.TMP_ICE, r.VIXR, exc & ~data_t(0xFF)});
    for (data_t a = DATA; a < DATA + DATA_BYTES; a += 8)
        o.push_back(peek(card, a));
    return o;
}

// Steps until an exception, traced, with a new instruction object each time.
std::vector<data_t> careful_run(const std::vector<data_t>& program, const Start& s)
{
    StepCard c;
    set_up(*c.card, c.core, program, s);
    c.core.trace_file = std::fopen("/dev/null", "w");
    exe_except_t exc = EXC_NOML;
    for (int steps = 0; steps < 100000 && !exc; ++steps) {
        c.inst = std::make_unique<Instruction>();
        c.inst->init_func();
        exc = c.step();
    }
    std::fclose(c.core.trace_file);
    c.core.trace_file = nullptr;
    return outcome(*c.card, c.core, exc);
}

TEST(StepPaths, CoreThreadMatchesTracedFreshStepsOnRandomPrograms)
{
    ProgramMaker maker(0x5eed12);
    RunningCard card(1);
    Core& core = card.core(0);
    for (int n = 0; n < 40; ++n) {
        SCOPED_TRACE(testing::Message() << "program " << n);
        const std::vector<data_t> program = maker.make(8 + maker.below(40));
        Start s;
        for (data_t& v : s.sr)
            v = maker.below(4) == 0 ? maker.below(64) : maker.next();
        // The default counter modes half of the time, others otherwise.
        s.pmmr = maker.below(2) ? 0 : maker.next() & 0xFFFFFFFFFFFFull;
        // Arithmetic flags and enables only: no branch trap, no one-step mode.
        s.psw = maker.next() & 0xFFF;
        s.vixr = maker.next();
        s.passes = 1 + maker.below(6);
        for (unsigned i = 0; i < DATA_BYTES / 8; ++i)
            s.data.push_back(maker.next());

        {
            const auto lock = core.lock_from_outside();
            set_up(*card.card, core, program, s);
        }
        card.start(0, CODE);
        card.wait_stops(0, n + 1);
        std::vector<data_t> fast;
        {
            const auto lock = core.lock_from_outside();
            fast = outcome(*card.card, core, core.user_nonpre->EXS);
        }
        EXPECT_EQ(fast, careful_run(program, s));
    }
}

}  // namespace
