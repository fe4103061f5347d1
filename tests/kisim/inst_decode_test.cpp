// Decoding an instruction word, the dispatch table and the trace line.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <string_view>

#include "core_fixture.h"
#include "tests/support/inst_encoder.h"
#include "kisim/ki_inst_table.h"

namespace {

using namespace isa;

struct Fields {
    data_t op, x, y, z, d, sx, sy, sz, cx, cy, cz, cx2, cs, cs2, bcf, rz, z0, ycp, sd, pk, d2, cw, cw2,
        cfw, vlfa;
};

struct DecodeCase {
    data_t word;
    Fields f;
};

// Each row sets a different pattern of bits, so that a field taken from the
// wrong bits shows.
const DecodeCase kDecode[] = {
    {0x48B3C5FE12345678,
     {0x48, 0xB3, 0xC5, 0xFE, 0x12345678, 0x33, 0x45, 0x7E, 1, 1, 1, 0, 1, 1, 3, 14, 0, 1, 0x38, 0,
      0, 0, 1, 8, 0}},
    {0x0150234101FF80C3,
     {0x01, 0x50, 0x23, 0x41, 0x01FF80C3, 0x10, 0x23, 0x41, 0, 0, 0, 1, 0, 1, 0, 1, 1, 1, 0x03, 1,
      2, 1, 1, 3, 0}},
    {0xB14F7F3D00000102,
     {0xB1, 0x4F, 0x7F, 0x3D, 0x00000102, 0x0F, 0x7F, 0x3D, 0, 0, 0, 1, 0, 0, 15, 13, 1, 0, 0x02,
      0, 2, 0, 0, 2, 1}},
};

TEST(InstDecode, SplitsEveryField)
{
    StepCard c;
    for (const DecodeCase& t : kDecode) {
        SCOPED_TRACE(testing::Message() << std::hex << t.word);
        Instruction& i = *c.inst;
        i.decode(t.word, &c.core);
        const Fields& f = t.f;
        EXPECT_EQ(i.word, t.word);
        EXPECT_EQ(i.op, f.op);
        EXPECT_EQ(i.x, f.x);
        EXPECT_EQ(i.y, f.y);
        EXPECT_EQ(i.z, f.z);
        EXPECT_EQ(i.d, f.d);
        EXPECT_EQ(i.sx, f.sx);
        EXPECT_EQ(i.sy, f.sy);
        EXPECT_EQ(i.sz, f.sz);
        EXPECT_EQ(i.cx, f.cx);
        EXPECT_EQ(i.cy, f.cy);
        EXPECT_EQ(i.cz, f.cz);
        EXPECT_EQ(i.cx2, f.cx2);
        EXPECT_EQ(i.cs, f.cs);
        EXPECT_EQ(i.cs2, f.cs2);
        EXPECT_EQ(i.bcf, f.bcf);
        EXPECT_EQ(i.vm, f.bcf);
        EXPECT_EQ(i.rz, f.rz);
        EXPECT_EQ(i.z0, f.z0);
        EXPECT_EQ(i.ycp, f.ycp);
        EXPECT_EQ(i.sd, f.sd);
        EXPECT_EQ(i.pk, f.pk);
        EXPECT_EQ(i.d2, f.d2);
        EXPECT_EQ(i.cw, f.cw);
        EXPECT_EQ(i.cw2, f.cw2);
        EXPECT_EQ(i.cfw, f.cfw);
        EXPECT_EQ(i.vlfa, f.vlfa);
    }
}

TEST(InstDecode, VectorRegisterBytesAndVixr)
{
    struct Case {
        data_t vixr;
        uint32_t d;
        data_t vx, vy, vz, vw;
    };
    const Case cases[] = {
        {9, 0xFF3F0102, 9, 63, 1, 2},
        {0, 0x40C17FFF, 0, 1, 63, 0},
        // Only the low six bits of VIXR name a register: there are 64.
        {200, 0xFFFFFFFF, 8, 8, 8, 8},
        {~0ull, 0xFF000000, 63, 0, 0, 0},
    };
    StepCard c;
    for (const Case& t : cases) {
        c.r.VIXR = t.vixr;
        c.inst->decode(word(OPC_VAND, 0, I(0), I(0), t.d), &c.core);
        EXPECT_EQ(c.inst->vx, t.vx);
        EXPECT_EQ(c.inst->vy, t.vy);
        EXPECT_EQ(c.inst->vz, t.vz);
        EXPECT_EQ(c.inst->vw, t.vw);
    }
}

TEST(InstDecode, ClearingBeforeAStep)
{
    StepCard c;
    Instruction& i = *c.inst;
    i.decode(0xFFFFFFFFFFFFFFFF, &c.core);
    i.result = i.yval = i.zval = i.vaddr = i.paddr = i.stride = i.vl = i.pvl = i.addr = 7;
    i.opc_clear();
    for (data_t v : {i.result, i.yval, i.zval, i.vaddr, i.paddr, i.stride, i.vl})
        EXPECT_EQ(v, 0u);
    EXPECT_NE(i.func_table[OPC_LEA], nullptr);
    // A fetch that cannot translate leaves no field of an earlier word.
    c.r.IC = IDENTITY_SPAN;
    c.r.PVL32 = 3;
    EXPECT_EQ(i.fetch(&c.core), EXC_ILMS);
    const data_t after_fault[] = {i.word, i.op, i.x, i.d, i.sx, i.cw, i.vlfa, i.vx, i.vw};
    for (data_t v : after_fault)
        EXPECT_EQ(v, 0u);
    EXPECT_EQ(i.addr, IDENTITY_SPAN);
    EXPECT_EQ(i.pvl, 3u);
}

// The family an opcode row names, or null for an opcode without a row.
const char* family_of(unsigned op)
{
#define FAMILY_OF(name, code, family) \
    if (op == code)                   \
        return #family;
    KI_OPCODES(FAMILY_OF)
#undef FAMILY_OF
    return nullptr;
}

// Opcodes whose families are built here; every other opcode stays empty.
bool built(unsigned op)
{
    static const std::set<std::string_view> kBuilt = {
        "execute_alu", "execute_load", "execute_store", "execute_ts", "execute_jump", "execute_fpu",
        "execute_ctrl", "execute_vmv", "execute_lvs", "execute_vmrg", "execute_vmop", "execute_lvm",
        "execute_vfmk", "execute_vld", "execute_vst", "execute_vgt", "execute_vsc", "execute_valu",
        "vector_fix_point", "vector_floating_point", "vector_iteration", "vector_reduction",
    };
    const char* family = family_of(op);
    return family && kBuilt.count(family);
}

TEST(InstDispatch, TableHoldsExactlyTheBuiltFamilies)
{
    Instruction i;
    i.init_func();
    int filled = 0;
    for (unsigned op = 0; op < 256; ++op) {
        EXPECT_EQ(i.func_table[op] != nullptr, built(op)) << "opcode " << op;
        filled += i.func_table[op] != nullptr;
    }
    EXPECT_EQ(filled, 39 + 8 + 5 + 5 + 5 + 2 + 18 + 20 + /* moves */ 1 + 2 + 4 + /* masks */ 9 + 2 + 3 +
                          /* memory */ 6 + 7 + 3 + 3 + /* integer, fixed point */ 20 + 18 +
                          /* floating point, iteration, reduction */ 20 + 7 + 9);
    // Named rows without a function, and the nameless ADDI row with one.
    for (unsigned op : {16u, 61u, 96u, 192u})
        EXPECT_EQ(i.func_table[op], nullptr);
    EXPECT_NE(i.func_table[OPC_ADDI], nullptr);
}

// Every scalar opcode of the list executes: its family is switched on and
// the instance does not fall to the illegal-instruction path.
TEST(InstDispatch, NoScalarFamilyIsLeftEmpty)
{
    const struct {
        const char* name;
        unsigned op;
    } scalar[] = {
#define SCALAR_ROW(name, code, family) {#name, code},
        KI_SCALAR_OPCODES(SCALAR_ROW)
#undef SCALAR_ROW
    };
    for (const auto& o : scalar) {
        SCOPED_TRACE(o.name);
        StepCard c;
        ASSERT_NE(c.inst->func_table[o.op], nullptr);
        EXPECT_EQ(c.exec1(word(o.op, X(2), S(4), S(6))) & EXC_ILOP, 0u);
    }
}

TEST(InstDispatch, OpcodesWithoutFunctionStopOnThemselvesUncounted)
{
    for (unsigned op : {0u, 16u, 61u, 96u, 150u, 151u, 192u}) {
        SCOPED_TRACE(op);
        StepCard c;
        EXPECT_EQ(c.exec1(word(op, 0, I(0), I(0))), EXC_ILOP);
        EXPECT_EQ(c.r.IC, 0x1000u);
        EXPECT_EQ(c.r.PMC[0], 0u);
    }
}

std::string trace_of(StepCard& c, data_t w, data_t at = 0x1000)
{
    FILE* f = std::tmpfile();
    c.core.trace_file = f;
    c.exec1(w, at);
    c.core.trace_file = nullptr;
    std::string text(size_t(std::ftell(f)), '\0');
    std::rewind(f);
    text.resize(std::fread(text.data(), 1, text.size(), f));
    std::fclose(f);
    return text;
}

TEST(InstTrace, LineIsByteExact)
{
    StepCard c;
    c.S(3) = 0x10;
    c.r.VIXR = 5;
    EXPECT_EQ(trace_of(c, lea(2, S(3), I(1), 0x20)),
              "  LEA 06 02 83 01 d:00000020 ic:000000001000 y:0000000000000010 "
              "z:0000000000000000 -> x:0000000000000030 vl:000"
              " cx:0 cx2:0 cs:0 cs2:0 ycp:0 vx:0 vy:0 vz:0 pk:0\n");
    // The nameless ADDI row prints five blanks; the result slot shows S[x]
    // after execution for every instruction.
    EXPECT_EQ(trace_of(c, word(OPC_ADDI, X(4, CX | CX2 | CS | CS2), S(2), M(1, 1), 0xFFFF02FF)),
              "      07 f4 82 41 d:ffff02ff ic:000000001000 y:0000000000000030 "
              "z:0000000000000000 -> x:00000000ffff032f vl:000"
              " cx:1 cx2:1 cs:1 cs2:1 ycp:1 vx:5 vy:5 vz:2 pk:1\n");
}

TEST(InstTrace, VariantNames)
{
    StepCard c;
    Instruction& i = *c.inst;
    struct Case {
        data_t word;
        const char* name;
    };
    const Case cases[] = {
        {word(OPC_VSC, 0, I(0), I(0), 0x100), "VLFA"},
        {word(OPC_VSC, 0, I(0), I(0), 0x0FF), "VSC"},
        {word(OPC_VSCU, 0, I(0), I(0), 0x100), "VLFAU"},
        {word(OPC_PFCHV, X(0, CS2), I(0), I(0)), "VLD2B"},
        {word(OPC_PFCHV, 0, I(0), I(0)), "PFCHV"},
        {word(OPC_ADDI, 0, I(0), I(0)), ""},
    };
    for (const Case& t : cases) {
        i.decode(t.word, &c.core);
        EXPECT_STREQ(i.trace_name(), t.name);
    }
}

TEST(InstTrace, ScalarCheckWarnsOfAnUnchangedDestination)
{
    StepCard c;
    c.S(7) = 0xABCD;
    // AND with x = y = z leaves the register as it was.
    EXPECT_EQ(trace_of(c, word(OPC_AND, X(7), S(7), S(7))),
              "  AND 44 07 87 87 d:00000000 ic:000000001000 y:000000000000abcd "
              "z:000000000000abcd -> x:000000000000abcd vl:000"
              " cx:0 cx2:0 cs:0 cs2:0 ycp:0 vx:0 vy:0 vz:0 pk:0\n"
              "   WARNING:   AND SR[7] was not changed 000000000000abcd <=> 000000000000abcd\n");
    // LEA is not checked.
    const std::string lea_trace = trace_of(c, lea(7, S(7), I(0)));
    EXPECT_EQ(lea_trace.find("WARNING"), std::string::npos);
}

// A vector instruction leaves its register unchanged: the check lists the
// unchanged elements as runs. A stand-in that writes no vector register
// takes the slot of VAND (a vector-checked opcode with a packed form).
struct VectorCheck : testing::Test {
    StepCard c;
    VectorCheck()
    {
        c.inst->func_table[OPC_VAND] = &Instruction::execute_jump<OPC_BC>;
        for (int i = 0; i < 256; ++i)
            c.r.VR[3][i] = i < 4 ? 0x1111111122222222 : data_t(i) << 32 | 7;
    }
    std::string warnings(unsigned x, data_t vl)
    {
        c.r.VL = vl;
        const std::string t = trace_of(c, word(OPC_VAND, x, I(0), I(0), vbytes(3, 0, 0, 0)));
        return t.substr(t.find('\n') + 1);
    }
};

TEST_F(VectorCheck, WholeElementsInRunsUnderTheMask)
{
    // VM1 selects elements 0..2 and 5; VM0 (all ones) selects all.
    c.r.VM[1][0] = 0xE400000000000000;
    EXPECT_EQ(warnings(X(1), 6),
              "   WARNING:   VAND VR[3]<<0-2>> was not changed 1111111122222222\n"
              "   WARNING:   VAND VR[3][5] was not changed 0000000500000007\n");
    // VL above the 256 elements of a register stops at element 255.
    const std::string all = warnings(X(0), 1000);
    EXPECT_EQ(all, "   WARNING:   VAND VR[3]<<0-255>> was not changed 000000ff00000007\n");
}

TEST_F(VectorCheck, PackedHalvesUseTwoMasksAndRunsOfOneValue)
{
    c.r.VM[2][0] = 0xC000000000000000;   // upper halves of elements 0, 1
    c.r.VM[3][0] = 0x3000000000000000;   // lower halves of elements 2, 3
    EXPECT_EQ(warnings(X(2, CX | CX2), 8),
              "   WARNING:   VAND Upper VR[3]<<0-1>> was not changed 11111111\n"
              "   WARNING:   VAND Lower VR[3]<<2-3>> was not changed 22222222\n");
    // VM15 is the last mask register: the lower halves of the packed form of
    // vm 15 are selected by none.
    c.r.VM[15][0] = 0x8000000000000000;
    EXPECT_EQ(warnings(X(15, CX | CX2), 8),
              "   WARNING:   VAND Upper VR[3][0] was not changed 11111111\n");
}

}  // namespace
