// The performance counters PMC01..PMC13: what each completed instruction adds
// to them under the modes that PMMR selects.
//
// The counts depend on the instruction's class (vector, packed, fused
// multiply-add, branch), which is a fixed property of the opcode kept in a
// table, and on the element counts the instruction recorded (vl) or found at
// fetch (pvl, a copy of PVL32).
#include "kisim/ki_core.h"
#include "kisim/ki_inst.h"
#include "kisim/ki_inst_class.h"
#include "kisim/ki_pmc.h"

using namespace inst_class;

// PFCHV is a vector instruction only when cs2 makes it a load. The class table is indexed by
// opcode alone and cannot express that, so cs2 is tested here and every other opcode is settled by
// its VX bit.
bool Instruction::is_vx_inst() const
{
    return (op_class[op & 255] & VX) || (op == OPC_PFCHV && cs2);
}

// Tells only that the opcode has a packed form. Whether this instance uses it is a separate
// question, answered by is_packed_form() or pk, so the counts below test both.
bool Instruction::is_packed() const
{
    return op_class[op & 255] & PACKED;
}

bool Instruction::is_vfma() const
{
    return op_class[op & 255] & VFMA;
}

bool Instruction::is_branch() const
{
    return op_class[op & 255] & BRANCH;
}

// A vector instruction that ran with vl 0 adds nothing, but VEST adds 1 whatever vl is.
unsigned Instruction::count_vx() const
{
    if (is_vx_inst() && vl != 0)
        return 1;
    return op == OPC_VEST ? 1 : 0;
}

// VEST adds a fixed 256 elements without looking at vl.
unsigned Instruction::count_vec() const
{
    if (op == OPC_VEST)
        return 256;
    return is_vx_inst() ? unsigned(vl) : 0;
}

// Counts floating-point operations, not elements: a fused multiply-add is two per element. VFMAD
// in packed form with pvl 512 gives 1024, and unpacked with vl 256 gives 512.
unsigned Instruction::count_fpec() const
{
    const unsigned n = unsigned(vl);
    const unsigned packed_n = is_packed_form() ? unsigned(pvl) : n;
    switch (op) {
    case OPC_FCM: case OPC_FAD: case OPC_FMP: case OPC_FSB: case OPC_FDV:
    case OPC_FAQ: case OPC_FMQ: case OPC_FSQ: case OPC_FCQ: case OPC_FCP:
        return 1;
    case OPC_VFMAX: case OPC_VFIA: case OPC_VFIM: case OPC_VFDV: case OPC_VFIS:
    case OPC_VFSUM: case OPC_VFSQRT:
        return n;
    case OPC_VSC: case OPC_VSCU:
        // Only the vlfa variants of these two scatter opcodes do floating-point work; a plain
        // scatter adds 0.
        return vlfa ? n : 0;
    case OPC_VFCM: case OPC_VFAD: case OPC_VFMP: case OPC_VFSB: case OPC_VRCP:
    case OPC_VRSQRT: case OPC_VFCP:
        return packed_n;
    case OPC_VFMAD: case OPC_VFNMAD: case OPC_VFMSB: case OPC_VFNMSB:
        return 2 * packed_n;
    case OPC_VFIAM: case OPC_VFIMA: case OPC_VFISM: case OPC_VFIMS:
        return 2 * n;
    default:
        return 0;
    }
}

// Like count_vec, but a packed instance counts its packed items (pvl) in place of vl. The opcodes
// whose variant bit differs from the general rule are settled in the switch first, so the order of
// the tests matters.
unsigned Instruction::count_vec2() const
{
    if (!is_vx_inst())
        return 0;
    const unsigned n = unsigned(vl);
    const unsigned p = unsigned(pvl);
    // One per item here, where count_fpec takes two for the same instruction.
    if (is_vfma())
        return is_packed_form() ? p : n;
    switch (op) {
    case OPC_PFCHV: case OPC_VLDU: case OPC_VST2B: case OPC_VSTU:
        return pk ? p : n;
    case OPC_VBRD: case OPC_VADD: case OPC_VADS: case OPC_VSUB: case OPC_VSBS:
        return is_packed_form() ? p : n;
    case OPC_VCVS:
        return cs ? p : n;
    case OPC_VCVH:
        return p;
    case OPC_VMRG:
        return cx ? p : n;
    case OPC_VFIAM: case OPC_VFIMA: case OPC_VFISM: case OPC_VFIMS:
        return 2 * n;
    case OPC_VEST:
        // Fixed lengths, independent of vl and pvl.
        return cx ? 512 : 256;
    default:
        break;
    }
    if (is_packed() && is_packed_form()) {
        // For these two conversions the packed form alone is not enough: cs2 must be set too, or
        // the count stays at vl.
        if (op == OPC_VFIX || op == OPC_VFLT)
            return cs2 ? p : n;
        return p;
    }
    // Reached when is_packed_form() is false; pk can still select the packed length.
    if (is_packed())
        return pk ? p : n;
    return n;
}

// Elements read by vector loads. count_vlxc must list the same opcodes, since it counts the
// instructions whose elements are added up here.
unsigned Instruction::count_vlec() const
{
    const unsigned n = unsigned(vl);
    switch (op) {
    case OPC_VLD: case OPC_VLDL: case OPC_VGT: case OPC_VGTU: case OPC_VGTL:
    case OPC_VLD2D: case OPC_VLDU2D: case OPC_VLDL2D:
        return n;
    case OPC_VLDU:
        return pk ? unsigned(pvl) : n;
    case OPC_PFCHV:
        return cs2 ? (pk ? unsigned(pvl) : n) : 0;
    default:
        return 0;
    }
}

unsigned Instruction::count_vlxc() const
{
    if (vl == 0)
        return 0;
    switch (op) {
    case OPC_VLD: case OPC_VLDU: case OPC_VLDL: case OPC_VGT: case OPC_VGTU: case OPC_VGTL:
    case OPC_VLD2D: case OPC_VLDU2D: case OPC_VLDL2D:
        return 1;
    case OPC_PFCHV:
        return cs2 ? 1 : 0;
    default:
        return 0;
    }
}

// 4-byte units read.
unsigned Instruction::count_load() const
{
    // An 8-byte element is two units, so a VLD with vl 256 gives 512. The PFCHV load adds one unit
    // per element although its elements are 2 bytes.
    const unsigned n = unsigned(vl);
    switch (op) {
    case OPC_LDS: case OPC_DLDS:
        return 2;
    case OPC_LDU: case OPC_LDL: case OPC_LD2B: case OPC_LD1B: case OPC_DLDU: case OPC_DLDL:
        return 1;
    case OPC_VLD: case OPC_VGT: case OPC_VLD2D:
        return 2 * n;
    case OPC_VLDL: case OPC_VGTU: case OPC_VGTL: case OPC_VLDU2D: case OPC_VLDL2D:
        return n;
    case OPC_VLDU:
        return pk ? unsigned(pvl) : n;
    case OPC_PFCHV:
        return cs2 ? (pk ? unsigned(pvl) : n) : 0;
    default:
        return 0;
    }
}

// 4-byte units written.
unsigned Instruction::count_store() const
{
    const unsigned n = unsigned(vl);
    switch (op) {
    case OPC_STS:
        return 2;
    case OPC_STU: case OPC_STL: case OPC_ST2B: case OPC_ST1B:
        return 1;
    case OPC_VST: case OPC_VSC: case OPC_VST2D:
        return 2 * n;
    case OPC_VSTL: case OPC_VSCU: case OPC_VSCL: case OPC_VSTU2D: case OPC_VSTL2D:
        return n;
    case OPC_VST2B: case OPC_VSTU:
        return pk ? unsigned(pvl) : n;
    default:
        return 0;
    }
}

// Elements of fused multiply-adds, each taken once and not doubled as in count_fpec.
unsigned Instruction::count_fmaec() const
{
    if (!is_vfma())
        return 0;
    return is_packed_form() ? unsigned(pvl) : unsigned(vl);
}

unsigned Instruction::count_fmaxc() const
{
    return is_vfma() && vl != 0 ? 1 : 0;
}

// PMCR0 holds four patterns of 16 bits, an opcode over a don't-care mask,
// from the top; a mask bit 1 lets that opcode bit differ.
bool Instruction::matches_pmcr0(data_t pmcr0) const
{
    // With pattern 0xE203 the opcode is 0xE2 and the mask 0x03, so opcodes 0xE0 to 0xE3 match:
    // 0xE1 ^ 0xE2 is 0x03, which the mask removes. A pattern of 0 still matches opcode 0, and a
    // mask of 0xFF matches every opcode.
    for (int i = 0; i < 4; ++i) {
        const unsigned pattern = unsigned(pmcr0 >> (48 - 16 * i)) & 0xFFFF;
        const unsigned opcode = pattern >> 8;
        const unsigned dont_care = pattern & 0xFF;
        if (((unsigned(op) ^ opcode) & ~dont_care & 0xFF) == 0)
            return true;
    }
    return false;
}

// Must run after the instruction has executed, because the counts read the vl it recorded.
void Instruction::update_pmc(Core* core)
{
    user_reg_pre_t& r = *core->user_pre;
    const data_t pmmr = r.PMMR;
    data_t* pmc = r.PMC;

    // Every counter in mode 0 and an instruction that adds 0 to each of them:
    // only the 60-bit rule of PMC02 remains to be applied.
    if (pmmr == 0 && !(op_class[op & 255] & COUNTS_BY_DEFAULT)) {
        // The shortcut holds only while no counter gains a mode 0 count for an opcode without
        // COUNTS_BY_DEFAULT; adding such a count means marking the opcode in the table.
        pmc_add60(pmc[2], 0);
        return;
    }
    if (pmc_mode(pmmr, 1) == 0)
        pmc[1] += count_vx();
    if (pmc_mode(pmmr, 2) == 0)
        pmc_add60(pmc[2], count_fpec());
    if (pmc_mode(pmmr, 3) == 0)
        pmc[3] += count_vec();
    if (pmc_mode(pmmr, 6) == 0)
        pmc[6] += count_vec2();
    // Mode 0 adds elements and mode 2 adds instructions; the same split applies to PMC13 below.
    switch (pmc_mode(pmmr, 11)) {
    case 0: pmc[11] += count_vlec(); break;
    case 2: pmc[11] += count_vlxc(); break;
    default: break;
    }
    switch (pmc_mode(pmmr, 13)) {
    case 0: pmc[13] += count_fmaec(); break;
    case 2: pmc[13] += count_fmaxc(); break;
    default: break;
    }
    const bool mode8_5 = pmc_mode(pmmr, 5) == 8;
    const bool mode8_6 = pmc_mode(pmmr, 6) == 8;
    // Both counters share one match: PMC05 takes the number of matching instructions, PMC06 their
    // vector elements by the rule of count_vec. PMC06 cannot be added to twice, as its mode is
    // either 0 or 8.
    if ((mode8_5 || mode8_6) && matches_pmcr0(r.PMCR[0])) {
        if (mode8_5)
            pmc[5] += 1;
        if (mode8_6)
            pmc[6] += op == OPC_VEST ? 256 : (is_vx_inst() ? vl : 0);
    }
    // PMC09 and PMC10 have no mode 0 case, which is why loads, stores and branches can take the
    // early return above.
    switch (pmc_mode(pmmr, 9)) {
    case 1: pmc[9] += count_load(); break;
    case 2: pmc[9] += is_branch() ? 1 : 0; break;
    default: break;
    }
    if (pmc_mode(pmmr, 10) == 1)
        pmc[10] += count_store();
}

// Rewrites the variant bits of a decoded vector instruction.
void Instruction::convert_para(unsigned long long value, int mode)
{
    // Only mode 0 takes cs and cs2 from bits 5 and 6 of value: 0x40 gives cs 0 and cs2 1. Other
    // modes keep the decoded bits.
    if (mode == 0) {
        cs = (value >> 5) & 1;
        cs2 = (value >> 6) & 1;
    }
    switch (op) {
    case 138: case 181: case 185: case 187: case 200: case 201: case 202: case 203:
    case 216: case 218: case 230: case 233: case 234: case 235: case 246: case 250:
        // cx moves into cx2 before it is cleared; in the other order its value would be lost.
        // Outside mode 0, cx2 keeps what decode gave it.
        if (mode == 0)
            cx2 = cx;
        cx = 0;
        break;
    case 140: case 153: case 172: case 196: case 197: case 198: case 199: case 214:
    case 229: case 245: case 247:
        cx = 0;
        cx2 = 0;
        break;
    case 180: case 189: case 204: case 205: case 220: case 225: case 226: case 227:
    case 241: case 242: case 243: case 252:
        cx2 = 0;
        break;
    case 232: case 248:
        // Also undoes the cs2 just taken from value in mode 0.
        cs2 = 0;
        break;
    default:
        break;
    }
}
