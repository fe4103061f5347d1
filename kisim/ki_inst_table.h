// The instruction table: one row per opcode byte with the mnemonic that trace
// lines print and a few class fields carried as data.
#pragma once

#include <array>
#include <string_view>

#include "kisim/ki_opcodes.h"

// Instruction class and immediate kinds. The table fixes the value per row;
// nothing in the simulator interprets them.
enum inst_type_t : unsigned { INST_CLASS_0, INST_CLASS_1, INST_CLASS_2, INST_CLASS_3 };
enum imm_type_t : unsigned { IMM_KIND_0, IMM_KIND_1, IMM_KIND_2, IMM_KIND_3 };

struct Decode {
    const char* mnemonic = "";      // empty for rows without a name
    inst_type_t cls = INST_CLASS_3;
    imm_type_t imm1 = IMM_KIND_0;
    imm_type_t imm2 = IMM_KIND_0;
    unsigned long long size = 8;
    unsigned long long is_branch = 0;
    unsigned long long reserved = 0;
    unsigned long long is_scalar_float = 0;
    unsigned long long is_vector_float = 0;   // 1, or 2 for the multiply-add iterations
    unsigned long long is_vector = 0;         // mnemonic begins with "V"
    unsigned long long is_store = 0;

    constexpr Decode() = default;
    // Keeps the text (a literal) and derives the flags from it.
    constexpr Decode(const char* name, inst_type_t c, imm_type_t i1, imm_type_t i2,
                     unsigned long long sz);
};

namespace inst_table_detail {

constexpr bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names)
{
    for (std::string_view n : names)
        if (name == n)
            return true;
    return false;
}

}  // namespace inst_table_detail

constexpr Decode::Decode(const char* name, inst_type_t c, imm_type_t i1, imm_type_t i2,
                         unsigned long long sz)
    : mnemonic(name), cls(c), imm1(i1), imm2(i2), size(sz)
{
    using inst_table_detail::is_one_of;
    const std::string_view n = name;
    is_branch = is_one_of(n, {"BCR", "BSIC", "BC", "BCS", "BCF"});
    is_scalar_float = is_one_of(n, {"FAD", "FSB", "FCP", "FMP", "FDV", "FAQ", "FSQ", "FCQ", "FMQ"});
    if (is_one_of(n, {"VFAD", "VFSB", "VFCP", "VFMP", "VFDV", "VFDR", "VFSQ", "VFSUM", "VFMAX",
                      "VFMIN", "VFDB", "VFHF", "VFIA", "VFIS", "VFIM", "VSQRT"}))
        is_vector_float = 1;
    else if (is_one_of(n, {"VIAM", "VISM", "VIMA", "VIMS"}))
        is_vector_float = 2;
    is_vector = n.starts_with("V");
    is_store = is_one_of(n, {"STS", "STL", "STU", "ST2B", "ST1B", "STM", "VST", "VSTU", "VSTL",
                             "VSTX", "VSTUX", "VSTLX", "VSC", "VSCU", "VSCL"});
}

// Rows indexed by the opcode byte; built at compile time.
extern const std::array<Decode, 256> inst_type;
