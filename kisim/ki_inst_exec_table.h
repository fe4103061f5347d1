// The execute function of each opcode: the one place that says what an
// opcode runs.
//
// The cache of decoded words keeps the function with each word, so that a
// step calls it without looking the table up; every change of an entry
// bumps the table's version, and a cache filled under another version is
// emptied when the next batch of steps begins (a single step is a batch of
// its own), so a changed entry takes effect at the next step.
//
// The step calls a plain function (run_fn) rather than the member function
// itself: a call through a member pointer first tests whether it names a
// virtual function. An entry installed from its family carries the plain
// function that runs its member; an entry assigned at run time has none,
// and the step then calls through the table (Instruction::execute_of).
#pragma once

#include "kisim/ki_exception.h"
#include "kisim/ki_types.h"

class Core;
class Instruction;

using exec_fn = exe_except_t (Instruction::*)(Core*);
using run_fn = exe_except_t (*)(Instruction&, Core*);

// The plain function that runs the member function FN.
template <exec_fn FN, typename I = Instruction>
exe_except_t run_member(I& inst, Core* core)
{
    return (inst.*FN)(core);
}

class exec_table_t {
public:
    // An entry that can be assigned: table[op] = fn.
    class entry_ref {
    public:
        entry_ref(exec_table_t& table, unsigned op) : table_(table), op_(op) {}
        operator exec_fn() const { return table_.fns_[op_]; }
        entry_ref& operator=(exec_fn fn)
        {
            table_.fns_[op_] = fn;
            table_.runs_[op_] = nullptr;
            ++table_.version_;
            return *this;
        }

    private:
        exec_table_t& table_;
        unsigned op_;
    };

    exec_fn operator[](unsigned op) const { return fns_[op & 255]; }
    entry_ref operator[](unsigned op) { return entry_ref(*this, op & 255); }

    // Sets the entry of op to the member function FN, with its plain form.
    template <exec_fn FN>
    void install(unsigned op)
    {
        fns_[op & 255] = FN;
        runs_[op & 255] = &run_member<FN>;
        ++version_;
    }

    // The plain form of the entry of op; null when the entry was assigned.
    run_fn run_of(unsigned op) const { return runs_[op & 255]; }
    // Changes with every assignment of an entry.
    data_t version() const { return version_; }

private:
    exec_fn fns_[256] = {};
    run_fn runs_[256] = {};
    data_t version_ = 0;
};
