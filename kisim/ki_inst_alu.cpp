// Puts the scalar integer instructions (ki_inst_alu.h) into the dispatch
// table.
#include "kisim/ki_inst_alu.h"
#include "kisim/ki_inst_install.h"

void Instruction::install_alu()
{
    install_family<inst_family_t::execute_alu>(func_table);
}
