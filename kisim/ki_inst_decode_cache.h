// Words decoded lately, so that the words of a loop are split into their
// fields once rather than at every pass.
//
// An entry is placed by the word's address but matched by the word itself:
// a word changed in memory (a store into the code being run) no longer
// matches, and nothing ever needs invalidating. A word with a byte 0xFF in d
// is never kept: its vector register fields name the register in VIXR, so
// they are not a function of the word alone (reads_vixr).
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

    // Whether a byte of d (the low half of word) is 0xFF, so that a vector
    // register field names the register in VIXR.
    static constexpr bool reads_vixr(data_t word)
    {
        const data_t inverted = ~word & 0xFFFFFFFFull;
        // A zero byte of inverted is a 0xFF byte of d.
        return ((inverted - 0x01010101ull) & ~inverted & 0x80808080ull) != 0;
    }

private:
    static constexpr unsigned ENTRIES = 256;

    // One cache line each: an entry is read with one line.
    struct alignas(64) entry_t {
        inst_fields_t fields;
    };
    entry_t entries_[ENTRIES] = {};
};
