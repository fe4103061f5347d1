// The debugger's register commands: printing and setting core 0's registers
// by name and index.
#include <boost/format.hpp>
#include <iostream>
#include <string>

#include "kisim/ki_debug.h"
#include "kisim/ki_node.h"

namespace {

// Prints and overwrites the registers of core 0 for the debugger. Both entry points give up with 0
// when the card has no core 0 or the name is null, then compare the name, case-sensitively, with
// the indexed files and last with the registers known by name alone. Those last ones go through
// one lookup that yields a pointer, which printing reads and updating writes through. An index of
// -1 selects everything when printing, but updating has no such form and refuses it as out of
// range.
constexpr int ALL = -1;

bool in_range(int i, int first, int last)
{
    return i >= first && i <= last;
}

// The registers printed and set by name alone.
data_t* named_register(Core& c, const std::string& name)
{
    user_reg_pre_t& r = *c.user_pre;
    if (name == "IC") return &r.IC;
    if (name == "PSW") return &r.PSW;
    // EXS is held in user_nonpre, unlike the other registers here, so it cannot be reached through
    // r.
    if (name == "EXS") return &c.user_nonpre->EXS;
    if (name == "VIXR") return &r.VIXR;
    if (name == "PMMR") return &r.PMMR;
    if (name == "SAR") return &r.SAR;
    if (name == "VL") return &r.VL;
    return nullptr;
}

void print_vr(std::ostream& out, const Core& c, int i, int j)
{
    out << boost::format("    VR%02d_%03d: %016llx\n") % i % j % c.user_pre->VR[i][j];
}

void print_vm(std::ostream& out, const Core& c, int i, int j)
{
    out << boost::format("    VM%02d_%03d: %d\n") % i % j % c.get_vmr(i, j);
}

// A register file indexed by i, then by j: one element, one register (j
// all) or everything (i all). `first_j` is the lowest element that can be
// named alone.
template <typename Print>
int print_file(std::ostream& out, const Core& c, int regs, int first_j, int i, int j, Print print)
{
    // With i at -1, j is never looked at, and the loops start at element 0 even for masks, whose
    // first_j is 1.
    if (i == ALL) {
        for (int a = 0; a < regs; ++a)
            for (int b = 0; b < VECTOR_ELEMENTS; ++b)
                print(out, c, a, b);
        return 1;
    }
    // The debugger's marker for a non-numeric index, INT_MIN, differs from ALL and so is refused
    // here.
    if (!in_range(i, 0, regs - 1))
        return 0;
    if (j == ALL) {
        for (int b = 0; b < VECTOR_ELEMENTS; ++b)
            print(out, c, i, b);
        return 1;
    }
    // For example, VR 3 0 passes with first_j 0, while VM 3 0 fails with first_j 1 and prints
    // nothing.
    if (!in_range(j, first_j, VECTOR_ELEMENTS - 1))
        return 0;
    print(out, c, i, j);
    return 1;
}

}  // namespace

int dbg_print_svr(Node* node, const char* name, int i, int j)
{
    return dbg_print_svr(node, name, i, j, std::cout);
}

int dbg_print_svr(Node* node, const char* name_text, int i, int j, std::ostream& out)
{
    Core* const c = node->core_at(0);
    if (!c || !name_text)
        return 0;
    const std::string name = name_text;
    const user_reg_pre_t& r = *c->user_pre;

    if (name == "SR") {
        if (i == ALL) {
            for (int a = 0; a < SCALAR_REGS; ++a)
                out << boost::format("    SR%02d: %016llx\n") % a % r.SR[a];
            return 1;
        }
        if (!in_range(i, 0, SCALAR_REGS - 1))
            return 0;
        out << boost::format("    SR%02d: %016llx\n") % i % r.SR[i];
        return 1;
    }
    if (name == "VR")
        return print_file(out, *c, VECTOR_REGS, 0, i, j, print_vr);
    // Mask element 0 cannot be named alone: j = 0 is refused.
    if (name == "VM")
        return print_file(out, *c, MASK_REGS, 1, i, j, print_vm);
    if (name == "PMC") {
        // There is no branch for ALL, so -1, which the session passes for a missing index, returns
        // 0.
        if (!in_range(i, 0, PMC_COUNT - 1))
            return 0;
        out << boost::format("    PMC%02d: %016llx\n") % i % r.PMC[i];
        return 1;
    }
    // Indices are ignored for these registers.
    if (const data_t* reg = named_register(*c, name)) {
        out << boost::format("    %s: %016llx\n") % name % *reg;
        return 1;
    }
    return 0;
}

int dbg_update_svr(Node* node, const char* name_text, int i, int j, unsigned long long value)
{
    Core* const c = node->core_at(0);
    if (!c || !name_text)
        return 0;
    const std::string name = name_text;
    user_reg_pre_t& r = *c->user_pre;

    if (name == "SR") {
        // A missing index arrives as -1 and fails here, so nothing is stored.
        if (!in_range(i, 0, SCALAR_REGS - 1))
            return 0;
        r.SR[i] = value;
        return 1;
    }
    if (name == "VR") {
        if (!in_range(i, 0, VECTOR_REGS - 1) || !in_range(j, 0, VECTOR_ELEMENTS - 1))
            return 0;
        r.VR[i][j] = value;
        return 1;
    }
    // A whole 64-bit word of a mask, VM00 included.
    if (name == "VM") {
        // Here j picks a word, whereas printing takes j as a single mask element.
        if (!in_range(i, 0, MASK_REGS - 1) || !in_range(j, 0, MASK_WORDS - 1))
            return 0;
        r.VM[i][j] = value;
        return 1;
    }
    // PMC has no branch above and is not in the lookup, so setting it ends in 0.
    if (data_t* reg = named_register(*c, name)) {
        *reg = value;
        return 1;
    }
    return 0;
}
