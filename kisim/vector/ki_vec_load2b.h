// The 2-byte vector load that PFCHV performs when cs2 is set (traced as
// VLD2B): one 16-bit item per element from base + i * stride.
#pragma once

#include "kisim/ki_exception.h"

class Core;
class Instruction;

exe_except_t vector_load_2byte(Instruction& inst, Core* core);
