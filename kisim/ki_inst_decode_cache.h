// Words decoded lately, so that the words of a loop are split into their
// fields once rather than at every pass.
//
// An entry is found by the word itself, not by its address: a word changed in
// memory (a store into the code being run) simply looks for another entry,
// and nothing ever needs invalidating. A word with a byte 0xFF in d is never
// kept: its vector register fields name the register in VIXR, so they are
// not a function of the word alone (reads_vixr).
//
// An entry is the fields of one word exactly as decode leaves them. A zeroed
// entry is the decode of word 0 (no field of it is nonzero, no byte of d is
// 0xFF), so the empty cache needs no mark of its own.
#pragma once

#include "kisim/ki_inst_fields.h"
#include "kisim/ki_types.h"

class inst_decode_cache_t {
public:
    // Where word is kept, or would be: the caller compares the entry's word.
    inst_fields_t& slot(data_t word) { return entries_[index(word)].fields; }

    // Whether a byte of d (the low half of word) is 0xFF, so that a vector
    // register field names the register in VIXR.
    static constexpr bool reads_vixr(data_t word)
    {
        const data_t inverted = ~word & 0xFFFFFFFFull;
        // A zero byte of inverted is a 0xFF byte of d.
        return ((inverted - 0x01010101ull) & ~inverted & 0x80808080ull) != 0;
    }

private:
    static constexpr unsigned INDEX_BITS = 8;

    // Multiplicative hashing spreads words that differ in any field.
    static constexpr unsigned index(data_t word)
    {
        return unsigned((word * 0x9E3779B97F4A7C15ull) >> (64 - INDEX_BITS));
    }

    // One cache line each: an entry is read with one line, and found with
    // a shift.
    struct alignas(64) entry_t {
        inst_fields_t fields;
    };
    entry_t entries_[1u << INDEX_BITS] = {};
};
