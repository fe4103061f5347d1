// Writable-bit masks: one image per register record, same layout, where a
// set bit may be changed by a write from outside the core (the register
// window, the translation-table loaders, Core::set_sreg for PSW and SAR).
// The masks never change, so every card shares one immutable set.
#pragma once

#include "kisim/ki_regs.h"

struct reg_masks_t {
    user_reg_pre_t user_pre;
    user_reg_nonpre_t user_nonpre;
    system_protect_reg_pre_t system_protect_pre;
    system_protect_reg_nonpre_t system_protect_nonpre;
    system_common_reg_pre_t system_common_pre;
    system_common_reg_nonpre_t system_common_nonpre;
};

// The shared mask set, built on first use (thread-safe).
const reg_masks_t& shared_reg_masks();
