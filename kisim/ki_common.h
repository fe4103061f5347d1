// The simulator's common header: words and sizes, register records and
// their masks, the exception word and the instruction table.
#pragma once

#include "kisim/ki_exception.h"
#include "kisim/ki_inst_table.h"
#include "kisim/ki_opcodes.h"
#include "kisim/ki_reg_mask.h"
#include "kisim/ki_regs.h"
#include "kisim/ki_types.h"
#include "kisim/ki_util.h"
