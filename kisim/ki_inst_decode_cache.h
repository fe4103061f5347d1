// Words decoded lately, so that the words of a loop are split into their
// fields once rather than at every pass.
//
// An entry is placed by the word's address but matched by the word itself:
// a word changed in memory (a store into the code being run) no longer
// matches, and nothing ever needs invalidating. A vector register field of a
// byte 0xFF names the register in VIXR: a hit takes just those numbers from
// the VIXR of the moment (vixr_regs).
//
// An entry is the fields of one word exactly as decode leaves them. A zeroed
// entry is the decode of word 0 (no field of it is nonzero, no byte of d is
// 0xFF), so the empty cache needs no mark of its own.
#pragma once

#include "kisim/ki_inst_fields.h"
#include "kisim/ki_types.h"

class inst_decode_cache_t {
public:
    // Where the word fetched from address ic is kept, or would be: the caller
    // compares the entry's word. Consecutive words of a loop fall into
    // consecutive entries.
    inst_fields_t& slot(data_t ic) { return entries_[(ic >> 3) & (ENTRIES - 1)].fields; }

private:
    static constexpr unsigned ENTRIES = 256;

    // One cache line each: an entry is read with one line.
    struct alignas(64) entry_t {
        inst_fields_t fields;
    };
    entry_t entries_[ENTRIES] = {};
};
