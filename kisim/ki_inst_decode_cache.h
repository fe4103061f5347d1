// Words decoded lately, so that the words of a loop are split into their
// fields once rather than at every pass.
//
// An entry is placed by the word's address but matched by the word itself:
// a word changed in memory (a store into the code being run) no longer
// matches, and nothing ever needs invalidating. A vector register field of a
// byte 0xFF names the register in VIXR: a hit takes just those numbers from
// the VIXR of the moment (vixr_regs).
//
// An entry is the fields of one word exactly as decode leaves them, with
// the execute function of its opcode and the number of its inline unit
// (ki_inst_inline_units.h). The table of execute functions can be changed
// (a test may replace an entry): the cache remembers the table's version it
// was filled under and is emptied when that changes. An empty entry is the
// decode of word 0 (no field of it is nonzero, no byte of d is 0xFF) with
// the function of opcode 0 and no inline unit, so it needs no mark of its
// own.
#pragma once

#include "kisim/ki_inst_exec_table.h"
#include "kisim/ki_inst_fields.h"
#include "kisim/ki_types.h"

class inst_decode_cache_t {
public:
    // One cache line each: an entry is read with one line.
    struct alignas(64) entry_t {
        inst_fields_t fields;
        run_fn execute = nullptr;
        uint8_t inline_unit = 0;   // Instruction::inline_unit of the word
    };

    // Whether the cache was filled under this version of the table.
    bool follows(data_t table_version) const { return version_ == table_version; }
    // Empties the cache for filling under this version of the table, whose
    // function of opcode 0 is fn0.
    void empty(data_t table_version, run_fn fn0)
    {
        for (entry_t& e : entries_)
            e = entry_t{inst_fields_t{}, fn0};
        version_ = table_version;
    }

    // Where the word fetched from address ic is kept, or would be: the caller
    // compares the entry's word. Consecutive words of a loop fall into
    // consecutive entries.
    entry_t& slot(data_t ic) { return entries_[(ic >> 3) & (ENTRIES - 1)]; }

private:
    static constexpr unsigned ENTRIES = 256;

    entry_t entries_[ENTRIES] = {};
    data_t version_ = ~0ull;   // no table has this version
};
