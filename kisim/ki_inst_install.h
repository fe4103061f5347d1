// How a family file puts its execute functions into the dispatch table.
//
// A family is described by a small traits struct:
//
//   struct alu_family {
//       static constexpr inst_family_t id = inst_family_t::execute_alu;
//       static constexpr bool built(unsigned long long op) { return true; }
//       template <unsigned long long OP>
//       static constexpr Instruction::exec_fn fn() { return &Instruction::execute_alu<OP>; }
//   };
//
// install_family<alu_family>(table) walks the opcode list and stores fn<OP>()
// at every opcode of that family for which built(OP) holds. Only those
// instances are instantiated, so a family file need not (and must not) define
// functions for opcodes it leaves empty. Include this header only from the
// file that defines the family's template.
#pragma once

#include "kisim/ki_inst.h"
#include "kisim/ki_opcodes.h"

namespace inst_install_detail {

template <typename Family, inst_family_t OF, unsigned long long OP>
void install_one(Instruction::exec_fn* table)
{
    if constexpr (OF == Family::id && Family::built(OP))
        table[OP] = Family::template fn<OP>();
}

}  // namespace inst_install_detail

template <typename Family>
void install_family(Instruction::exec_fn* table)
{
#define KI_INSTALL_ONE(name, op, family) \
    inst_install_detail::install_one<Family, inst_family_t::family, op>(table);
    KI_OPCODES(KI_INSTALL_ONE)
#undef KI_INSTALL_ONE
}

// The load and store families share their opcodes between two files (the
// card-memory and the host-memory instructions); Filter::built says which
// opcodes a file provides.
template <typename Filter>
struct load_family_of : Filter {
    static constexpr inst_family_t id = inst_family_t::execute_load;
    template <unsigned long long OP>
    static constexpr Instruction::exec_fn fn() { return &Instruction::execute_load<OP>; }
};

template <typename Filter>
struct store_family_of : Filter {
    static constexpr inst_family_t id = inst_family_t::execute_store;
    template <unsigned long long OP>
    static constexpr Instruction::exec_fn fn() { return &Instruction::execute_store<OP>; }
};
