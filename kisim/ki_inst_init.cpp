// The dispatch table. Each init_func_* fills the entries of its group of
// families; a family that is not built yet leaves its opcodes empty, and the
// execution step stops the core with EXC_ILOP on them. Switching a family on
// is one call of its installer below.
#include "kisim/ki_inst.h"

void Instruction::init_func()
{
    init_func_arith();
    init_func_mem();
    init_func_jump();
    init_func_ctrl();
    init_func_vector();
}

void Instruction::init_func_arith()
{
    install_alu();
    install_fpu();
}

void Instruction::init_func_mem()
{
    install_load_store();
    install_hostmem();
    install_ts();
    install_vector_memory();
    install_vector_gathers();
}

void Instruction::init_func_jump()
{
    install_jump();
}

void Instruction::init_func_ctrl()
{
    install_ctrl();
}

void Instruction::init_func_vector()
{
    install_vector_moves();
    install_vector_masks();
    install_vector_int();
    install_vector_floating_point();
    install_vector_iteration();
    install_vector_reduction();
}
