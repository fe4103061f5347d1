#include "kisim/ki_inst_table.h"

namespace {

struct NamedRow {
    unsigned op;
    const char* mnemonic;
};

// Every row that has an execute function carries its mnemonic, except ADDI,
// whose row is nameless.
constexpr NamedRow kFunctionRows[] = {
#define KI_NAMED_ROW(name, op, family) {op, #name},
    KI_OPCODES(KI_NAMED_ROW)
#undef KI_NAMED_ROW
};

// Rows that carry a mnemonic but have no execute function: executing them is
// an unimplemented opcode.
constexpr NamedRow kNameOnlyRows[] = {
    {16, "FENCE"}, {61, "FSQRT"}, {96, "FIDCR"}, {192, "VSTX"},
};

constexpr bool in(unsigned op, std::initializer_list<unsigned> ops)
{
    for (unsigned o : ops)
        if (o == op)
            return true;
    return false;
}

struct RowClass {
    inst_type_t cls;
    imm_type_t imm1;
    imm_type_t imm2;
};

// Class and immediate kinds of a row, by opcode ranges and exceptions to them.
constexpr RowClass row_class(unsigned op, bool named)
{
    if ((!named && op != 44 && op != 60) || op == 7 ||
        in(op, {45, 65, 80, 81, 144, 152, 169, 174, 188, 193, 209, 210, 225, 241, 249}))
        return {INST_CLASS_3, IMM_KIND_0, IMM_KIND_0};
    if (in(op, {43, 59, 61, 62, 104, 120, 123}))
        return {INST_CLASS_0, IMM_KIND_1, IMM_KIND_3};
    if (in(op, {56, 57}))
        return {INST_CLASS_1, IMM_KIND_1, IMM_KIND_3};
    if (op == 194)
        return {INST_CLASS_2, IMM_KIND_0, IMM_KIND_0};
    if (in(op, {191, 244, 245, 246, 247, 248, 250, 251, 252, 254, 255}))
        return {INST_CLASS_2, IMM_KIND_2, IMM_KIND_0};
    if ((op >= 1 && op <= 31) || op == 33 || op == 49 || op == 175 || (op >= 195 && op <= 243))
        return {INST_CLASS_2, IMM_KIND_1, IMM_KIND_0};
    return {INST_CLASS_2, IMM_KIND_1, IMM_KIND_3};   // the rest of 32..192
}

constexpr std::array<Decode, 256> build_inst_table()
{
    std::array<const char*, 256> names{};
    for (const NamedRow& r : kFunctionRows)
        names[r.op] = r.op == 7 ? "" : r.mnemonic;
    for (const NamedRow& r : kNameOnlyRows)
        names[r.op] = r.mnemonic;

    std::array<Decode, 256> table{};
    for (unsigned op = 0; op < 256; ++op) {
        const char* name = names[op] ? names[op] : "";
        const RowClass c = row_class(op, name[0] != '\0');
        table[op] = Decode(name, c.cls, c.imm1, c.imm2, 8);
    }
    return table;
}

}  // namespace

constinit const std::array<Decode, 256> inst_type = build_inst_table();
