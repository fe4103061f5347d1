// A one-core card for vector instruction tests: the vector and mask
// registers at hand, and an instruction run either through the execution
// step or straight through its execute function (which keeps EXC_VIST).
#pragma once

#include "tests/kisim/core_fixture.h"
#include "tests/support/inst_encoder.h"

struct VecCard : StepCard {
    VecCard()
    {
        r.PSW = 0x3F << 6;   // every arithmetic exception enabled
    }

    data_t& V(unsigned v, unsigned i) { return r.VR[v][i]; }
    data_t* V(unsigned v) { return r.VR[v]; }

    void fill_mask(unsigned m, data_t w)
    {
        for (data_t& word : r.VM[m])
            word = w;
    }

    void set_mask_bit(unsigned m, unsigned i, bool on)
    {
        const data_t bit = 1ull << (63 - i % 64);
        r.VM[m][i / 64] = on ? r.VM[m][i / 64] | bit : r.VM[m][i / 64] & ~bit;
    }

    // The word decoded and its execute function called: the family's own
    // result, EXC_VIST included.
    exe_except_t raw(data_t w)
    {
        inst->opc_clear();
        inst->decode(w, &core);
        const Instruction::exec_fn fn = inst->func_table[inst->op];
        return fn ? (inst.get()->*fn)(&core) : EXC_ILOP;
    }
};

// A vector instruction: destination vx, sources vy and vz, mask m.
constexpr data_t vword(unsigned long long op, unsigned vx, unsigned vy, unsigned vz,
                       unsigned m = 0, unsigned flags = 0, isa::field y = isa::I(0),
                       isa::field z = isa::I(0), uint32_t d_low = 0)
{
    return isa::word(op, isa::VM(m, flags), y, z, isa::vbytes(vx, vy, vz) | d_low);
}
