// Splitting an instruction word into its fields, and the trace line.
#include "kisim/ki_core.h"
#include "kisim/ki_inst.h"
#include "kisim/ki_inst_table.h"

namespace {

// A byte of d names a vector register; 0xFF names the one in VIXR. Only the
// low six bits of VIXR count: there are 64 vector registers.
data_t vreg_number(data_t byte, data_t vixr)
{
    // Register 63 can still be named directly, by byte 0x3F.
    return byte == 0xFF ? (vixr & 63) : (byte & 63);
}

}  // namespace

void Instruction::clear_decoded()
{
    // Assigns the field part of the object only; members outside inst_fields_t keep their values,
    // so the ones that belong to the word are reset one by one below.
    static_cast<inst_fields_t&>(*this) = inst_fields_t{};
    execute = execute_of(0);
    inline_unit = 0;
    addr = pvl = 0;
}

// Needs d already set, and uses the VIXR of the moment.
void Instruction::get_v_field(const Core* core)
{
    const data_t vixr = core->user_pre->VIXR;
    vx = vreg_number((d >> 24) & 0xFF, vixr);
    vy = vreg_number((d >> 16) & 0xFF, vixr);
    vz = vreg_number((d >> 8) & 0xFF, vixr);
    vw = vreg_number(d & 0xFF, vixr);
    vixr_regs = 0;
    // Bit b is set when byte b of d is 0xFF: bit 0 for vw up to bit 3 for vx. With d 0xFF0203FF
    // the result is 9, so vx and vw came from VIXR.
    for (unsigned b = 0; b < 4; ++b)
        vixr_regs |= unsigned(((d >> (8 * b)) & 0xFF) == 0xFF) << b;
}


// Several fields overlap, such as bcf and vm; all are filled whatever the opcode. execute, addr
// and pvl are not touched here.
void Instruction::decode(data_t w, const Core* core)
{
    word = w;
    op = w >> 56;
    x = (w >> 48) & 0xFF;
    y = (w >> 40) & 0xFF;
    z = (w >> 32) & 0xFF;
    d = w & 0xFFFFFFFF;

    sx = x & 63;
    sy = y & 127;
    sz = z & 127;
    cx = x >> 7;
    cy = y >> 7;
    cz = z >> 7;
    cx2 = (x >> 6) & 1;
    cs = (x >> 5) & 1;
    cs2 = (x >> 4) & 1;
    bcf = x & 15;
    vm = x & 15;
    rz = z & 15;
    z0 = z & 1;
    ycp = (z >> 6) & 1;
    sd = d & 63;
    pk = d & 1;
    // Not shifted down like its neighbours, so test it for nonzero.
    d2 = d & 2;
    cw = (d >> 7) & 1;
    cw2 = (d >> 6) & 1;
    cfw = d & 15;
    vlfa = (d >> 8) & 1;
    get_v_field(core);
}

// Variants that share an opcode get their own names before the table lookup.
const char* Instruction::trace_name() const
{
    if (op == OPC_VSC && vlfa)
        return "VLFA";
    if (op == OPC_VSCU && vlfa)
        return "VLFAU";
    if (op == OPC_PFCHV && cs2)
        return "VLD2B";
    return inst_type[op].mnemonic;
}

// Three calls build one line, and only the last ends it.
void Instruction::dump(FILE* f) const
{
    std::fprintf(f, "%5s %02llx %02llx %02llx %02llx d:%08llx ", trace_name(),
                 data_t(op), data_t(x), data_t(y), data_t(z), d);
    std::fprintf(f, "ic:%012llx y:%016llx z:%016llx -> x:%016llx vl:%03x", addr, yval, zval,
                 result, unsigned(vl));
    std::fprintf(f, " cx:%d cx2:%d cs:%d cs2:%d ycp:%d vx:%d vy:%d vz:%d pk:%d\n", int(cx),
                 int(cx2), int(cs), int(cs2), int(ycp), int(vx), int(vy), int(vz), int(pk));
}
