// How a family file puts its execute functions into the dispatch table.
//
//   install_family<inst_family_t::execute_alu>(func_table);
//
// walks the opcode list and stores &Instruction::execute_alu<OP> at every
// opcode of that family. A second argument, a constexpr predicate on the
// opcode, keeps only the opcodes a file provides (the load and store
// families share their opcodes between the card-memory and the host-memory
// files; a vector family may be switched on member by member):
//
//   constexpr bool card_memory_opcode(unsigned long long op) { return op != OPC_LHM; }
//   install_family<inst_family_t::execute_load, card_memory_opcode>(func_table);
//
// Only the instances stored are instantiated, so a family file need not (and
// must not) define functions for opcodes it leaves empty. Include this header
// only from the file that defines the family's template, after the template.
#pragma once

#include "kisim/ki_inst.h"
#include "kisim/ki_opcodes.h"

namespace inst_install_detail {

constexpr bool every_opcode(unsigned long long)
{
    return true;
}

// The family's member template at opcode OP.
template <inst_family_t F, unsigned long long OP>
constexpr Instruction::exec_fn family_fn()
{
    using enum inst_family_t;
    if constexpr (F == execute_alu) return &Instruction::execute_alu<OP>;
    else if constexpr (F == execute_fpu) return &Instruction::execute_fpu<OP>;
    else if constexpr (F == execute_load) return &Instruction::execute_load<OP>;
    else if constexpr (F == execute_store) return &Instruction::execute_store<OP>;
    else if constexpr (F == execute_ts) return &Instruction::execute_ts<OP>;
    else if constexpr (F == execute_jump) return &Instruction::execute_jump<OP>;
    else if constexpr (F == execute_ctrl) return &Instruction::execute_ctrl<OP>;
    else if constexpr (F == execute_vld) return &Instruction::execute_vld<OP>;
    else if constexpr (F == execute_vst) return &Instruction::execute_vst<OP>;
    else if constexpr (F == execute_vgt) return &Instruction::execute_vgt<OP>;
    else if constexpr (F == execute_vsc) return &Instruction::execute_vsc<OP>;
    else if constexpr (F == execute_vmop) return &Instruction::execute_vmop<OP>;
    else if constexpr (F == execute_lvm) return &Instruction::execute_lvm<OP>;
    else if constexpr (F == execute_vfmk) return &Instruction::execute_vfmk<OP>;
    else if constexpr (F == execute_vmv) return &Instruction::execute_vmv<OP>;
    else if constexpr (F == execute_lvs) return &Instruction::execute_lvs<OP>;
    else if constexpr (F == execute_vmrg) return &Instruction::execute_vmrg<OP>;
    else if constexpr (F == execute_valu) return &Instruction::execute_valu<OP>;
    else if constexpr (F == vector_fix_point) return &Instruction::vector_fix_point<OP>;
    else if constexpr (F == vector_floating_point) return &Instruction::vector_floating_point<OP>;
    else if constexpr (F == vector_iteration) return &Instruction::vector_iteration<OP>;
    else return &Instruction::vector_reduction<OP>;
}

template <inst_family_t F, bool (*BUILT)(unsigned long long), inst_family_t OF,
          unsigned long long OP>
void install_one(exec_table_t& table)
{
    if constexpr (OF == F && BUILT(OP))
        table.template install<family_fn<F, OP>()>(unsigned(OP));
}

}  // namespace inst_install_detail

template <inst_family_t F, bool (*BUILT)(unsigned long long) = inst_install_detail::every_opcode>
void install_family(exec_table_t& table)
{
#define KI_INSTALL_ONE(name, op, family) \
    inst_install_detail::install_one<F, BUILT, inst_family_t::family, op>(table);
    KI_OPCODES(KI_INSTALL_ONE)
#undef KI_INSTALL_ONE
}
