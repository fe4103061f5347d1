// Puts the branches (ki_inst_jump.h) into the dispatch table.
#include "kisim/ki_inst_jump.h"
#include "kisim/ki_inst_install.h"

void Instruction::install_jump()
{
    install_family<inst_family_t::execute_jump>(func_table);
}
