// Invariants of the instruction table and the opcode list.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "kisim/ki_inst_table.h"

namespace {

// Checks the 256-row decode table inst_type against the scalar and vector opcode lists and against
// literal expectations. The list macros are expanded into two local arrays, which supply the
// mnemonic each listed opcode must have in its row. For the flag tests, rows_where turns a
// predicate into the set of matching row numbers, so a failure shows exactly which rows differ.
// The tests only read the table and can run in any order.
struct Opcode {
    const char* name;
    unsigned op;
    bool vector_family;
};

// ROW stringizes the mnemonic, so the expected text comes from the same list entry as its opcode
// number.
const Opcode kScalar[] = {
#define ROW(name, op, family) {#name, op, false},
    KI_SCALAR_OPCODES(ROW)
#undef ROW
};
const Opcode kVector[] = {
#define ROW(name, op, family) {#name, op, true},
    KI_VECTOR_OPCODES(ROW)
#undef ROW
};

// Takes a plain function pointer, so callers can pass only lambdas without captures. The result is
// ordered and free of duplicates, ready to compare with a literal set.
std::set<unsigned> rows_where(bool (*pred)(const Decode&))
{
    std::set<unsigned> rows;
    for (unsigned op = 0; op < 256; ++op)
        if (pred(inst_type[op]))
            rows.insert(op);
    return rows;
}

TEST(InstTable, OpcodeListCounts)
{
    EXPECT_EQ(std::size(kScalar), 102u);
    EXPECT_EQ(std::size(kVector), 114u);
    std::set<unsigned> ops;
    for (const Opcode& o : kScalar)
        ops.insert(o.op);
    for (const Opcode& o : kVector)
        ops.insert(o.op);
    // 102 + 114 = 216, so a number repeated within one list or across both would leave the set
    // smaller.
    EXPECT_EQ(ops.size(), 216u) << "two mnemonics share an opcode";
    // Counts alone would miss a renumbering that keeps values distinct; these fixed values catch
    // some of those.
    EXPECT_EQ(OPC_LDS, 0x01u);
    EXPECT_EQ(OPC_ADD, 0x48u);
    EXPECT_EQ(OPC_VFIMS, 0xFFu);
}

TEST(InstTable, EveryOpcodeRowCarriesItsMnemonic)
{
    for (const auto* list : {std::begin(kScalar), std::begin(kVector)}) {
        // The outer loop sees only start pointers, so the matching end is found by comparing with
        // the start of kScalar.
        const Opcode* end = list == std::begin(kScalar) ? std::end(kScalar) : std::end(kVector);
        for (const Opcode* o = list; o != end; ++o) {
            const char* expected = o->op == 7 ? "" : o->name;   // ADDI's row is nameless
            EXPECT_STREQ(inst_type[o->op].mnemonic, expected) << o->name;
        }
    }
}

TEST(InstTable, NamedAndNamelessRows)
{
    const std::set<unsigned> nameless = rows_where([](const Decode& d) { return d.mnemonic[0] == 0; });
    // Of the 216 listed opcodes, 215 have a named row because ADDI's is empty, so 219 means four
    // named rows lie outside the lists.
    EXPECT_EQ(256 - nameless.size(), 219u);
    const std::set<unsigned> expected_nameless = {
        0,   7,   13,  14,  22,  23,  26,  29,  35,  36,  37,  38,  39,  44,  50,  51,  52,  53, 54,
        55,  60,  97,  99,  112, 113, 114, 115, 150, 151, 160, 176, 190, 208, 223, 224, 240, 253};
    EXPECT_EQ(nameless, expected_nameless);
    EXPECT_STREQ(inst_type[16].mnemonic, "FENCE");
    EXPECT_STREQ(inst_type[61].mnemonic, "FSQRT");
    EXPECT_STREQ(inst_type[96].mnemonic, "FIDCR");
    EXPECT_STREQ(inst_type[192].mnemonic, "VSTX");
    for (const Decode& d : inst_type) {
        ASSERT_NE(d.mnemonic, nullptr);
        EXPECT_EQ(d.size, 8u);
        EXPECT_EQ(d.reserved, 0u);
    }
}

TEST(InstTable, DerivedFlags)
{
    EXPECT_EQ(rows_where([](const Decode& d) { return d.is_branch != 0; }),
              (std::set<unsigned>{8, 24, 25, 27, 28}));
    // Tested for exactly 1, not merely nonzero, because the next check separately rules out the
    // value 2.
    EXPECT_EQ(rows_where([](const Decode& d) { return d.is_vector_float == 1; }),
              (std::set<unsigned>{173, 204, 205, 206, 207, 220, 221, 222, 236, 252}));
    EXPECT_TRUE(rows_where([](const Decode& d) { return d.is_vector_float == 2; }).empty());
    EXPECT_EQ(rows_where([](const Decode& d) { return d.is_store != 0; }),
              (std::set<unsigned>{17, 18, 19, 20, 21, 145, 146, 147, 177, 178, 179, 192}));
    EXPECT_EQ(rows_where([](const Decode& d) { return d.is_scalar_float != 0; }),
              (std::set<unsigned>{76, 77, 92, 93, 108, 109, 124, 125, 126}));

    const std::set<unsigned> vector_rows = rows_where([](const Decode& d) { return d.is_vector != 0; });
    // Smaller than the 114 entries of the vector list, so being listed there does not imply this
    // flag.
    EXPECT_EQ(vector_rows.size(), 102u);
    for (unsigned op : vector_rows)
        EXPECT_EQ(inst_type[op].mnemonic[0], 'V') << op;
    EXPECT_TRUE(vector_rows.count(192)) << "VSTX is a vector row without a function";
}

TEST(InstTable, ClassAndImmediateKinds)
{
    // Class cannot be deduced from a missing name: rows 44 and 60 are nameless yet class 2, while
    // 65 and 249 are named and class 3.
    const struct {
        unsigned op;
        inst_type_t cls;
        imm_type_t imm1, imm2;
    } cases[] = {
        {0, INST_CLASS_3, IMM_KIND_0, IMM_KIND_0},   {7, INST_CLASS_3, IMM_KIND_0, IMM_KIND_0},
        {13, INST_CLASS_3, IMM_KIND_0, IMM_KIND_0},  {44, INST_CLASS_2, IMM_KIND_1, IMM_KIND_3},
        {60, INST_CLASS_2, IMM_KIND_1, IMM_KIND_3},  {65, INST_CLASS_3, IMM_KIND_0, IMM_KIND_0},
        {249, INST_CLASS_3, IMM_KIND_0, IMM_KIND_0}, {43, INST_CLASS_0, IMM_KIND_1, IMM_KIND_3},
        {61, INST_CLASS_0, IMM_KIND_1, IMM_KIND_3},  {123, INST_CLASS_0, IMM_KIND_1, IMM_KIND_3},
        {56, INST_CLASS_1, IMM_KIND_1, IMM_KIND_3},  {57, INST_CLASS_1, IMM_KIND_1, IMM_KIND_3},
        {194, INST_CLASS_2, IMM_KIND_0, IMM_KIND_0}, {191, INST_CLASS_2, IMM_KIND_2, IMM_KIND_0},
        {255, INST_CLASS_2, IMM_KIND_2, IMM_KIND_0}, {1, INST_CLASS_2, IMM_KIND_1, IMM_KIND_0},
        {16, INST_CLASS_2, IMM_KIND_1, IMM_KIND_0},  {33, INST_CLASS_2, IMM_KIND_1, IMM_KIND_0},
        {49, INST_CLASS_2, IMM_KIND_1, IMM_KIND_0},  {175, INST_CLASS_2, IMM_KIND_1, IMM_KIND_0},
        {243, INST_CLASS_2, IMM_KIND_1, IMM_KIND_0}, {195, INST_CLASS_2, IMM_KIND_1, IMM_KIND_0},
        {32, INST_CLASS_2, IMM_KIND_1, IMM_KIND_3},  {192, INST_CLASS_2, IMM_KIND_1, IMM_KIND_3},
        {72, INST_CLASS_2, IMM_KIND_1, IMM_KIND_3},
    };
    // Non-fatal checks tagged with the opcode let one run report every mismatching row.
    for (const auto& c : cases) {
        EXPECT_EQ(inst_type[c.op].cls, c.cls) << c.op;
        EXPECT_EQ(inst_type[c.op].imm1, c.imm1) << c.op;
        EXPECT_EQ(inst_type[c.op].imm2, c.imm2) << c.op;
    }
}

}  // namespace
