// The instructions the step of a batch runs in its own body: the commonest
// scalar instructions of short loops. Run there, straight from the fields
// that the decode cache keeps for the word, they need neither the copy of
// those fields nor a call, and leave the trace slots alone (a batch's
// untraced step has no reader for them).
//
// A word gets the number of its unit (inline_unit) when it is decoded, and
// only while the dispatch table holds the instance its family installed for
// that opcode: an entry replaced at run time is called as before. A unit is
// the family's own body (alu, branch), so the two cannot differ.
#pragma once

#include <cstdint>
#include <iterator>
#include <utility>

#include "kisim/ki_inst.h"
#include "kisim/ki_inst_alu.h"
#include "kisim/ki_inst_class.h"
#include "kisim/ki_inst_jump.h"

namespace inline_units_detail {

using unit_fn = exe_except_t (Instruction::*)(const inst_fields_t&, data_t, Core*);

struct row_t {
    unsigned op;
    exec_fn installed;   // what the family installs for op
    unit_fn unit;        // the same body on kept fields, without the slots
};

// Row n is unit n; row 0 stands for none.
inline constexpr row_t ROWS[] = {
    {0, nullptr, nullptr},
    {OPC_LEA, &Instruction::execute_alu<OPC_LEA>, &Instruction::alu<OPC_LEA, false>},
    {OPC_ADD, &Instruction::execute_alu<OPC_ADD>, &Instruction::alu<OPC_ADD, false>},
    {OPC_SUB, &Instruction::execute_alu<OPC_SUB>, &Instruction::alu<OPC_SUB, false>},
    {OPC_AND, &Instruction::execute_alu<OPC_AND>, &Instruction::alu<OPC_AND, false>},
    {OPC_OR, &Instruction::execute_alu<OPC_OR>, &Instruction::alu<OPC_OR, false>},
    {OPC_XOR, &Instruction::execute_alu<OPC_XOR>, &Instruction::alu<OPC_XOR, false>},
    {OPC_SLL, &Instruction::execute_alu<OPC_SLL>, &Instruction::alu<OPC_SLL, false>},
    {OPC_BC, &Instruction::execute_jump<OPC_BC>, &Instruction::branch<OPC_BC, false>},
    {OPC_BCR, &Instruction::execute_jump<OPC_BCR>, &Instruction::branch<OPC_BCR, false>},
};
inline constexpr unsigned COUNT = std::size(ROWS);

// The step's common path after a unit counts it in the default modes only.
constexpr bool counted_by_pmc00_alone()
{
    for (unsigned n = 1; n < COUNT; ++n)
        if (inst_class::op_class[ROWS[n].op] & inst_class::COUNTS_BY_DEFAULT)
            return false;
    return true;
}
static_assert(counted_by_pmc00_alone());

// The row of op whose installed instance execute runs; 0 when none. I
// counts the rows from 1.
template <std::size_t... I>
uint8_t unit_of(unsigned op, run_fn execute, std::index_sequence<I...>)
{
    uint8_t unit = 0;
    ((unit = (ROWS[I + 1].op == op && execute == &run_member<ROWS[I + 1].installed>)
                 ? uint8_t(I + 1)
                 : unit),
     ...);
    return unit;
}

}  // namespace inline_units_detail

inline uint8_t Instruction::inline_unit_of(unsigned op, run_fn execute)
{
    using namespace inline_units_detail;
    return unit_of(op, execute, std::make_index_sequence<COUNT - 1>());
}

inline exe_except_t Instruction::run_inline_unit(const inst_decode_cache_t::entry_t& kept,
                                                 data_t at, Core* core)
{
    using inline_units_detail::ROWS;
    static_assert(inline_units_detail::COUNT == 10, "one case for each row");
    const inst_fields_t& f = kept.fields;
    switch (kept.inline_unit) {   // never 0
    case 1: return (this->*ROWS[1].unit)(f, at, core);
    case 2: return (this->*ROWS[2].unit)(f, at, core);
    case 3: return (this->*ROWS[3].unit)(f, at, core);
    case 4: return (this->*ROWS[4].unit)(f, at, core);
    case 5: return (this->*ROWS[5].unit)(f, at, core);
    case 6: return (this->*ROWS[6].unit)(f, at, core);
    case 7: return (this->*ROWS[7].unit)(f, at, core);
    case 8: return (this->*ROWS[8].unit)(f, at, core);
    default: return (this->*ROWS[9].unit)(f, at, core);
    }
}
