// The opcodes that have an execute function: one line per opcode with its
// mnemonic, its opcode byte and the execute family that serves it. This list
// is the single source of the OPC_* constants, the mnemonics of the
// instruction table and the dispatch table.
#pragma once

// Holds the instruction set as two lists of macro calls and turns them into one integer constant
// per opcode. Each list applies the macro it is given to its entries, with mnemonic, opcode and
// family as the three arguments, so one expansion can make constants and another strings or table
// slots from the same data. KI_OPCODES joins the lists, and KI_DEFINE_OPC is the use made here. In
// this half the opcodes rise from 1 to 128, then come 175 and 191, which lie within the vector
// range but go to execute_ctrl.
#define KI_SCALAR_OPCODES(X)                                            \
    X(LDS, 1, execute_load)       X(LDU, 2, execute_load)               \
    X(LDL, 3, execute_load)       X(LD2B, 4, execute_load)              \
    X(LD1B, 5, execute_load)      X(LEA, 6, execute_alu)                \
    X(ADDI, 7, execute_alu)       X(BSIC, 8, execute_jump)              \
    X(DLDS, 9, execute_load)      X(DLDU, 10, execute_load)             \
    X(DLDL, 11, execute_load)     X(PFCH, 12, execute_ctrl)             \
    X(CVD, 15, execute_fpu)       X(STS, 17, execute_store)             \
    X(STU, 18, execute_store)     X(STL, 19, execute_store)             \
    X(ST2B, 20, execute_store)    X(ST1B, 21, execute_store)            \
    X(BCR, 24, execute_jump)      X(BC, 25, execute_jump)               \
    X(BCS, 27, execute_jump)      X(BCF, 28, execute_jump)              \
    X(CVH, 30, execute_fpu)       X(CVS, 31, execute_fpu)               \
    X(FENCE, 32, execute_ctrl)    X(LHM, 33, execute_load)              \
    X(SMIR, 34, execute_ctrl)     X(SIC, 40, execute_ctrl)              \
    X(SFR, 41, execute_ctrl)      X(SPM, 42, execute_ctrl)              \
    X(BSWP, 43, execute_alu)      X(CVQ, 45, execute_fpu)               \
    X(SMVL, 46, execute_ctrl)     X(SVL, 47, execute_ctrl)              \
    X(SVOB, 48, execute_ctrl)     X(SHM, 49, execute_store)             \
    X(PCNT, 56, execute_alu)      X(BRV, 57, execute_alu)               \
    X(LPM, 58, execute_ctrl)      X(CMOV, 59, execute_alu)              \
    X(FCM, 62, execute_fpu)       X(MONC, 63, execute_ctrl)             \
    X(LCR, 64, execute_ctrl)      X(TSCR, 65, execute_ctrl)             \
    X(TS1AM, 66, execute_ts)      X(TS2AM, 67, execute_ts)              \
    X(AND, 68, execute_alu)       X(OR, 69, execute_alu)                \
    X(XOR, 70, execute_alu)       X(EQV, 71, execute_alu)               \
    X(ADD, 72, execute_alu)       X(MPY, 73, execute_alu)               \
    X(ADS, 74, execute_alu)       X(MPS, 75, execute_alu)               \
    X(FAD, 76, execute_fpu)       X(FMP, 77, execute_fpu)               \
    X(FIX, 78, execute_fpu)       X(FIXX, 79, execute_fpu)              \
    X(SCR, 80, execute_ctrl)      X(FIDCR, 81, execute_ctrl)            \
    X(TS3AM, 82, execute_ts)      X(ATMAM, 83, execute_ts)              \
    X(NND, 84, execute_alu)       X(CMP, 85, execute_alu)               \
    X(MRG, 86, execute_alu)       X(SLAX, 87, execute_alu)              \
    X(SUB, 88, execute_alu)       X(ADX, 89, execute_alu)               \
    X(SBS, 90, execute_alu)       X(SBX, 91, execute_alu)               \
    X(FSB, 92, execute_fpu)       X(FDV, 93, execute_fpu)               \
    X(FLT, 94, execute_fpu)       X(FLTX, 95, execute_fpu)              \
    X(CAS, 98, execute_ts)        X(SLD, 100, execute_alu)              \
    X(SLL, 101, execute_alu)      X(SLA, 102, execute_alu)              \
    X(LDZ, 103, execute_alu)      X(CMX, 104, execute_alu)              \
    X(LFR, 105, execute_ctrl)     X(CPX, 106, execute_alu)              \
    X(MPD, 107, execute_alu)      X(FAQ, 108, execute_fpu)              \
    X(FMQ, 109, execute_fpu)      X(MPX, 110, execute_alu)              \
    X(DIV, 111, execute_alu)      X(SRD, 116, execute_alu)              \
    X(SRL, 117, execute_alu)      X(SRA, 118, execute_alu)              \
    X(SRAX, 119, execute_alu)     X(CMS, 120, execute_alu)              \
    X(NOP, 121, execute_ctrl)     X(CPS, 122, execute_alu)              \
    X(DVS, 123, execute_alu)      X(FSQ, 124, execute_fpu)              \
    X(FCQ, 125, execute_fpu)      X(FCP, 126, execute_fpu)              \
    X(DVX, 127, execute_alu)      X(PFCHV, 128, execute_ctrl)           \
    X(LVIX, 175, execute_ctrl)    X(LVL, 191, execute_ctrl)

// Opcodes rise from 129 to 255 with gaps such as 150, 151 and 160. 175 and 191 are absent because
// the scalar list has them. Opcodes that share a family must be told apart inside its function:
// VLD is 129 and VLD2D is 193, 64 higher, yet both go to execute_vld. Every line but the last
// needs its backslash, and a // comment inside the list would swallow the entries after it, since
// the lines are joined first.
#define KI_VECTOR_OPCODES(X)                                            \
    X(VLD, 129, execute_vld)      X(VLDU, 130, execute_vld)             \
    X(VLDL, 131, execute_vld)     X(ANDM, 132, execute_vmop)            \
    X(ORM, 133, execute_vmop)     X(XORM, 134, execute_vmop)            \
    X(EQVM, 135, execute_vmop)    X(VRAND, 136, vector_reduction)       \
    X(VRXOR, 137, vector_reduction) X(VCMS, 138, vector_fix_point)      \
    X(VADX, 139, vector_fix_point) X(VBRD, 140, execute_valu)           \
    X(VCP, 141, execute_vmrg)     X(LSV, 142, execute_lvs)              \
    X(VCVD, 143, vector_floating_point) X(VST2B, 144, execute_vst)      \
    X(VST, 145, execute_vst)      X(VSTU, 146, execute_vst)             \
    X(VSTL, 147, execute_vst)     X(NNDM, 148, execute_vmop)            \
    X(NEGM, 149, execute_vmop)    X(VROR, 152, vector_reduction)        \
    X(VSEQ, 153, execute_valu)    X(VCMX, 154, vector_fix_point)        \
    X(VSBX, 155, vector_fix_point) X(VMV, 156, execute_vmv)             \
    X(VEX, 157, execute_vmrg)     X(LVS, 158, execute_lvs)              \
    X(VCVS, 159, vector_floating_point) X(VGT, 161, execute_vgt)        \
    X(VGTU, 162, execute_vgt)     X(VGTL, 163, execute_vgt)             \
    X(PCVM, 164, execute_vmop)    X(LZVM, 165, execute_vmop)            \
    X(TOVM, 166, execute_vmop)    X(SVM, 167, execute_lvm)              \
    X(VFIXX, 168, vector_floating_point) X(VRSC, 169, execute_valu)     \
    X(VSUMX, 170, vector_reduction) X(VMAXX, 171, vector_reduction)     \
    X(VPCNT, 172, execute_valu)   X(VFMAX, 173, vector_reduction)       \
    X(VCVH, 174, vector_floating_point) X(VSC, 177, execute_vsc)        \
    X(VSCU, 178, execute_vsc)     X(VSCL, 179, execute_vsc)             \
    X(VFMK, 180, execute_vfmk)    X(VFMS, 181, execute_vfmk)            \
    X(VFMF, 182, execute_vfmk)    X(LVM, 183, execute_lvm)              \
    X(VFLTX, 184, vector_floating_point) X(VCMP, 185, vector_fix_point) \
    X(VCPX, 186, vector_fix_point) X(VMAXS, 187, vector_reduction)      \
    X(VSHF, 188, execute_vmrg)    X(VFCM, 189, vector_floating_point)   \
    X(VLD2D, 193, execute_vld)    X(VLDU2D, 194, execute_vld)           \
    X(VLDL2D, 195, execute_vld)   X(VAND, 196, execute_valu)            \
    X(VOR, 197, execute_valu)     X(VXOR, 198, execute_valu)            \
    X(VEQV, 199, execute_valu)    X(VADD, 200, vector_fix_point)        \
    X(VMPY, 201, vector_fix_point) X(VADS, 202, vector_fix_point)       \
    X(VMPS, 203, vector_fix_point) X(VFAD, 204, vector_floating_point)  \
    X(VFMP, 205, vector_floating_point) X(VFIA, 206, vector_iteration)  \
    X(VFIM, 207, vector_iteration) X(VST2D, 209, execute_vst)           \
    X(VSTU2D, 210, execute_vst)   X(VSTL2D, 211, execute_vst)           \
    X(VSLAX, 212, execute_valu)   X(VSRAX, 213, execute_valu)           \
    X(VMRG, 214, execute_vmrg)    X(VSFA, 215, execute_valu)            \
    X(VSUB, 216, vector_fix_point) X(VMPD, 217, vector_fix_point)       \
    X(VSBS, 218, vector_fix_point) X(VMPX, 219, vector_fix_point)       \
    X(VFSB, 220, vector_floating_point) X(VFDV, 221, vector_floating_point) \
    X(VFIS, 222, vector_iteration) X(VRCP, 225, vector_floating_point)  \
    X(VFMAD, 226, vector_floating_point) X(VFNMAD, 227, vector_floating_point) \
    X(VSLD, 228, execute_valu)    X(VSLL, 229, execute_valu)            \
    X(VSLA, 230, execute_valu)    X(VLDZ, 231, execute_valu)            \
    X(VFIX, 232, vector_floating_point) X(VDIV, 233, vector_fix_point)  \
    X(VSUMS, 234, vector_reduction) X(VDVS, 235, vector_fix_point)      \
    X(VFSUM, 236, vector_reduction) X(VFSQRT, 237, vector_floating_point) \
    X(VFIAM, 238, vector_iteration) X(VFIMA, 239, vector_iteration)     \
    X(VRSQRT, 241, vector_floating_point) X(VFMSB, 242, vector_floating_point) \
    X(VFNMSB, 243, vector_floating_point) X(VSRD, 244, execute_valu)    \
    X(VSRL, 245, execute_valu)    X(VSRA, 246, execute_valu)            \
    X(VBRV, 247, execute_valu)    X(VFLT, 248, vector_floating_point)   \
    X(VEST, 249, execute_valu)    X(VCPS, 250, vector_fix_point)        \
    X(VDVX, 251, vector_fix_point) X(VFCP, 252, vector_floating_point)  \
    X(VFISM, 254, vector_iteration) X(VFIMS, 255, vector_iteration)

// The joined order is not numeric, as 191 from the scalar list is followed by 129, so a table must
// be filled by opcode and not by position. The opcodes lie between 1 and 255, so 256 slots hold
// them all, but slots without an entry, 0 among them, need a default. Nothing separates the
// entries: the macro passed in has to bring its own comma or semicolon.
#define KI_OPCODES(X) KI_SCALAR_OPCODES(X) KI_VECTOR_OPCODES(X)

// Pastes the mnemonic onto OPC_, so X(LDS, 1, execute_load) becomes the constant OPC_LDS with
// value 1. The family is dropped, which lets the header be included where no execute function is
// declared. The wide unsigned type lets an opcode be shifted to the top byte of a 64-bit word: 255
// shifted left by 56 still fits, where an int would overflow. Being constexpr at namespace scope,
// the constants have internal linkage, so many source files can include them without duplicate
// symbols.
#define KI_DEFINE_OPC(name, op, family) constexpr unsigned long long OPC_##name = op;
// No semicolon follows because each expansion ends with its own. A mnemonic listed twice stops the
// build as a redefinition, but an opcode number listed twice does not: both constants would simply
// get the same value, so the number of a new entry has to be checked against both lists. The
// helper is undefined after use, while the lists stay defined for other expansions.
KI_OPCODES(KI_DEFINE_OPC)
#undef KI_DEFINE_OPC
