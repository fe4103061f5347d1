// With VL = 1 the 64-bit form of a vector member gives what the scalar
// instruction with the same unit gives, and their 32-bit forms agree: same
// element value, same exception word out of the execution step.
#include <gtest/gtest.h>

#include <random>

#include "tests/support/vec_card.h"

namespace {

using namespace isa;

enum class shape {
    plain,         // S3 = op(S1, S2)        V3[0] = op(V1[0], V2[0])
    double_word,   // S3 = op(S1, S2, S3)    V3[0] = op(S1, V1[0], V2[0])
};

// Which forms a row stands for: the 64-bit form, the 32-bit form (the
// vector's CX2 beside the scalar's CX), or both.
enum form_bits : unsigned { F64 = 1, F32 = 2, BOTH = F64 | F32 };

struct Pair {
    const char* what;
    unsigned long long vop, sop;
    unsigned forms = BOTH;
    unsigned vflags = 0, sflags = 0;   // further x flags of the vector and the scalar word
    uint32_t vd = 0, sd = 0;           // low bits of d: remainder, minimum
    shape kind = shape::plain;
};

constexpr unsigned REM = 1;     // d bit 0 of both: the remainder
constexpr uint32_t SMIN = 0x80; // scalar minimum: d bit 7

const Pair kPairs[] = {
    {"VADD", OPC_VADD, OPC_ADD},
    {"VADS", OPC_VADS, OPC_ADS},
    {"VADX", OPC_VADX, OPC_ADX, F64},
    {"VSUB", OPC_VSUB, OPC_SUB},
    {"VSBS", OPC_VSBS, OPC_SBS},
    {"VSBX", OPC_VSBX, OPC_SBX, F64},
    {"VMPY", OPC_VMPY, OPC_MPY},
    {"VMPS", OPC_VMPS, OPC_MPS},
    {"VMPX", OPC_VMPX, OPC_MPX, F64},
    {"VMPD", OPC_VMPD, OPC_MPD, F64},
    {"VDIV", OPC_VDIV, OPC_DIV, F64},
    {"VDIV remainder", OPC_VDIV, OPC_DIV, F32, 0, 0, REM, REM},
    {"VDVS", OPC_VDVS, OPC_DVS, F64},
    {"VDVS remainder", OPC_VDVS, OPC_DVS, F32, 0, 0, REM, REM},
    {"VDVX", OPC_VDVX, OPC_DVX, F64},
    {"VDVX remainder", OPC_VDVX, OPC_DVX, F64, 0, 0, REM, REM},
    {"VCMP", OPC_VCMP, OPC_CMP},
    {"VCPS", OPC_VCPS, OPC_CPS},
    {"VCPX", OPC_VCPX, OPC_CPX, F64},
    {"VCMS maximum", OPC_VCMS, OPC_CMS, F64},
    {"VCMS minimum", OPC_VCMS, OPC_CMS, F32, CS2, 0, 0, SMIN},
    {"VCMX maximum", OPC_VCMX, OPC_CMX, F64},
    {"VCMX minimum", OPC_VCMX, OPC_CMX, F64, CS2, 0, 0, SMIN},
    {"VAND", OPC_VAND, OPC_AND, F64},
    {"VOR", OPC_VOR, OPC_OR, F64},
    {"VXOR", OPC_VXOR, OPC_XOR, F64},
    {"VEQV", OPC_VEQV, OPC_EQV, F64},
    {"VLDZ", OPC_VLDZ, OPC_LDZ, F64},
    {"VPCNT", OPC_VPCNT, OPC_PCNT, F64},
    {"VBRV", OPC_VBRV, OPC_BRV, F64},
    {"VSLL", OPC_VSLL, OPC_SLL, F64},
    {"VSRL", OPC_VSRL, OPC_SRL, F64},
    {"VSLA", OPC_VSLA, OPC_SLA},
    {"VSRA", OPC_VSRA, OPC_SRA},
    {"VSLAX", OPC_VSLAX, OPC_SLAX, F64},
    {"VSRAX", OPC_VSRAX, OPC_SRAX, F64},
    {"VSLD", OPC_VSLD, OPC_SLD, F64, 0, 0, 0, 0, shape::double_word},
    {"VSRD", OPC_VSRD, OPC_SRD, F64, 0, 0, 0, 0, shape::double_word},
};

std::vector<data_t> operands()
{
    std::vector<data_t> v = {0, 1, 2, 31, 32, 63, 64, 127, ~0ull, 0x7FFFFFFF, 0x80000000,
                             0xFFFFFFFF, 0x100000000, 0x7FFFFFFFFFFFFFFF, 0x8000000000000000,
                             0xFFFFFFFF80000000, 0x40000000, 0x4000000000000000};
    std::mt19937_64 rng(1);
    for (int i = 0; i < 10; ++i)
        v.push_back(rng() >> (rng() % 64));
    return v;
}

TEST(VecScalarPair, OneElementMatchesTheScalarInstruction)
{
    VecCard c;
    c.r.VL = 1;
    const std::vector<data_t> ops = operands();
    for (const Pair& p : kPairs)
        for (const unsigned form : {F64, F32}) {
            if (!(p.forms & form))
                continue;
            SCOPED_TRACE(testing::Message() << p.what << (form == F32 ? " 32" : ""));
            const unsigned vflags = p.vflags | (form == F32 ? CX2 : 0);
            const unsigned sflags = p.sflags | (form == F32 ? CX : 0);
            const data_t sword = word(p.sop, X(3, sflags), S(1), S(2), p.sd);
            const data_t vword_ = word(p.vop, VM(0, vflags), S(1), I(0), vbytes(3, 1, 2) | p.vd);
            for (data_t y : ops)
                for (data_t z : ops) {
                    const data_t old = 0x0123456789ABCDEF ^ y;
                    c.S(1) = y;
                    c.S(2) = z;
                    c.S(3) = old;
                    const exe_except_t sexc = c.exec1(sword);
                    const data_t expected = c.S(3);

                    if (p.kind == shape::double_word) {
                        c.V(1, 0) = old;   // the word shifted
                        c.V(2, 0) = z;     // the word shifted in
                    } else {
                        c.V(1, 0) = y;
                        c.V(2, 0) = z;
                    }
                    c.V(3, 0) = ~expected;
                    const exe_except_t vexc = c.exec1(vword_);
                    ASSERT_EQ(c.V(3, 0), expected) << std::hex << "y " << y << " z " << z;
                    ASSERT_EQ(vexc, sexc) << std::hex << "y " << y << " z " << z;
                }
        }
}

}  // namespace
