// With VL = 1 the 64-bit form of a vector member gives what the scalar
// instruction with the same unit gives, and their 32-bit forms agree: same
// element value, same exception word out of the execution step.
#include <gtest/gtest.h>

#include <random>

#include "tests/vector/vec_card.h"

namespace {

using namespace isa;

enum class shape {
    plain,         // S3 = op(S1, S2)        V3[0] = op(V1[0], V2[0])
    double_word,   // S3 = op(S1, S2, S3)    V3[0] = op(S1, V1[0], V2[0])
};

struct Pair {
    const char* what;
    unsigned long long vop, sop;
    unsigned vflags, sflags;   // x flags of the vector and the scalar word
    uint32_t vd, sd;           // low bits of d: remainder, minimum
    shape kind = shape::plain;
};

constexpr unsigned W32 = CX2;   // the vector's 32-bit selector
constexpr unsigned REM = 1;     // d bit 0 of both: the remainder
constexpr uint32_t SMIN = 0x80; // scalar minimum: d bit 7

const Pair kPairs[] = {
    {"VADD", OPC_VADD, OPC_ADD, 0, 0, 0, 0},
    {"VADD 32", OPC_VADD, OPC_ADD, W32, CX, 0, 0},
    {"VADS", OPC_VADS, OPC_ADS, 0, 0, 0, 0},
    {"VADS 32", OPC_VADS, OPC_ADS, W32, CX, 0, 0},
    {"VADX", OPC_VADX, OPC_ADX, 0, 0, 0, 0},
    {"VSUB", OPC_VSUB, OPC_SUB, 0, 0, 0, 0},
    {"VSUB 32", OPC_VSUB, OPC_SUB, W32, CX, 0, 0},
    {"VSBS", OPC_VSBS, OPC_SBS, 0, 0, 0, 0},
    {"VSBS 32", OPC_VSBS, OPC_SBS, W32, CX, 0, 0},
    {"VSBX", OPC_VSBX, OPC_SBX, 0, 0, 0, 0},
    {"VMPY", OPC_VMPY, OPC_MPY, 0, 0, 0, 0},
    {"VMPY 32", OPC_VMPY, OPC_MPY, W32, CX, 0, 0},
    {"VMPS", OPC_VMPS, OPC_MPS, 0, 0, 0, 0},
    {"VMPS 32", OPC_VMPS, OPC_MPS, W32, CX, 0, 0},
    {"VMPX", OPC_VMPX, OPC_MPX, 0, 0, 0, 0},
    {"VMPD", OPC_VMPD, OPC_MPD, 0, 0, 0, 0},
    {"VDIV", OPC_VDIV, OPC_DIV, 0, 0, 0, 0},
    {"VDIV 32 remainder", OPC_VDIV, OPC_DIV, W32, CX, REM, REM},
    {"VDVS", OPC_VDVS, OPC_DVS, 0, 0, 0, 0},
    {"VDVS 32 remainder", OPC_VDVS, OPC_DVS, W32, CX, REM, REM},
    {"VDVX", OPC_VDVX, OPC_DVX, 0, 0, 0, 0},
    {"VDVX remainder", OPC_VDVX, OPC_DVX, 0, 0, REM, REM},
    {"VCMP", OPC_VCMP, OPC_CMP, 0, 0, 0, 0},
    {"VCMP 32", OPC_VCMP, OPC_CMP, W32, CX, 0, 0},
    {"VCPS", OPC_VCPS, OPC_CPS, 0, 0, 0, 0},
    {"VCPS 32", OPC_VCPS, OPC_CPS, W32, CX, 0, 0},
    {"VCPX", OPC_VCPX, OPC_CPX, 0, 0, 0, 0},
    {"VCMS maximum", OPC_VCMS, OPC_CMS, 0, 0, 0, 0},
    {"VCMS 32 minimum", OPC_VCMS, OPC_CMS, W32 | CS2, CX, 0, SMIN},
    {"VCMX maximum", OPC_VCMX, OPC_CMX, 0, 0, 0, 0},
    {"VCMX minimum", OPC_VCMX, OPC_CMX, CS2, 0, 0, SMIN},
    {"VAND", OPC_VAND, OPC_AND, 0, 0, 0, 0},
    {"VOR", OPC_VOR, OPC_OR, 0, 0, 0, 0},
    {"VXOR", OPC_VXOR, OPC_XOR, 0, 0, 0, 0},
    {"VEQV", OPC_VEQV, OPC_EQV, 0, 0, 0, 0},
    {"VLDZ", OPC_VLDZ, OPC_LDZ, 0, 0, 0, 0},
    {"VPCNT", OPC_VPCNT, OPC_PCNT, 0, 0, 0, 0},
    {"VBRV", OPC_VBRV, OPC_BRV, 0, 0, 0, 0},
    {"VSLL", OPC_VSLL, OPC_SLL, 0, 0, 0, 0},
    {"VSRL", OPC_VSRL, OPC_SRL, 0, 0, 0, 0},
    {"VSLA", OPC_VSLA, OPC_SLA, 0, 0, 0, 0},
    {"VSLA 32", OPC_VSLA, OPC_SLA, W32, CX, 0, 0},
    {"VSRA", OPC_VSRA, OPC_SRA, 0, 0, 0, 0},
    {"VSRA 32", OPC_VSRA, OPC_SRA, W32, CX, 0, 0},
    {"VSLAX", OPC_VSLAX, OPC_SLAX, 0, 0, 0, 0},
    {"VSRAX", OPC_VSRAX, OPC_SRAX, 0, 0, 0, 0},
    {"VSLD", OPC_VSLD, OPC_SLD, 0, 0, 0, 0, shape::double_word},
    {"VSRD", OPC_VSRD, OPC_SRD, 0, 0, 0, 0, shape::double_word},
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
    for (const Pair& p : kPairs) {
        SCOPED_TRACE(p.what);
        const data_t sword = word(p.sop, X(3, p.sflags), S(1), S(2), p.sd);
        const data_t vword_ = word(p.vop, VM(0, p.vflags), S(1), I(0),
                                   vbytes(3, 1, 2) | p.vd);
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
