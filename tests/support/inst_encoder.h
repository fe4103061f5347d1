// Building instruction words for test programs.
//
//   word: op (63..56) | x (55..48) | y (47..40) | z (39..32) | d (31..0)
//
// A y or z field is a register when its bit 7 is set (S(n)), otherwise a
// 7-bit immediate (I(v)): signed -64..63 for y, an M-immediate code for z
// (M(m, 0): m leading ones; M(m, 1): m leading zeros then ones).
#pragma once

#include <cstdint>

#include "kisim/ki_opcodes.h"
#include "kisim/ki_types.h"

namespace isa {

struct field {
    uint8_t bits;
};

// Scalar register n.
constexpr field S(unsigned n)
{
    return {uint8_t(0x80 | (n & 63))};
}

// A 7-bit immediate, two's complement.
constexpr field I(int v)
{
    return {uint8_t(v & 0x7F)};
}

// M-immediate: m leading ones (low_ones 0) or m leading zeros then ones (1).
constexpr field M(unsigned m, unsigned low_ones)
{
    return {uint8_t((m & 63) | (low_ones ? 64 : 0))};
}

// Flag bits of the x field.
constexpr unsigned CX = 0x80;
constexpr unsigned CX2 = 0x40;
constexpr unsigned CS = 0x20;
constexpr unsigned CS2 = 0x10;

// The x field: destination (or condition) in the low bits, flags above.
constexpr unsigned X(unsigned n, unsigned flags = 0)
{
    return (flags | n) & 0xFF;
}

constexpr data_t word(unsigned long long op, unsigned x, field y, field z, uint32_t d = 0)
{
    return (op & 0xFF) << 56 | data_t(x & 0xFF) << 48 | data_t(y.bits) << 40 |
           data_t(z.bits) << 32 | d;
}

// ---- Vector instructions ------------------------------------------------------
//
//   word(OPC_VLD, VM(0), S(1), S(2), vbytes(3, 0, 0, 0))   V3 := [S2 + i * S1]
//
// x holds the mask register and the flags; d the register bytes (0xFF: the
// register in VIXR) with the further bits below ORed in.

// The x field of a vector instruction: mask register m and flags.
constexpr unsigned VM(unsigned m, unsigned flags = 0)
{
    return (flags | (m & 15)) & 0xFF;
}

// The four vector-register bytes of d (the mask instructions take their
// mask registers from the same bytes).
constexpr uint32_t vbytes(unsigned vx, unsigned vy, unsigned vz, unsigned vw = 0)
{
    return (vx & 0xFF) << 24 | (vy & 0xFF) << 16 | (vz & 0xFF) << 8 | (vw & 0xFF);
}

constexpr unsigned VIXR_REG = 0xFF;  // a register byte naming the register in VIXR

// Further bits of d.
constexpr uint32_t PK = 1;          // packed memory forms; divide: remainder
constexpr uint32_t D2 = 2;          // VST2B and VLD2B: the upper 16-bit item
constexpr uint32_t VLFA = 0x100;    // scatters: add to memory

// A z field whose scalar y operand has one half copied into both (ycp).
constexpr field YCP(field z)
{
    return {uint8_t(z.bits | 0x40)};
}

// ---- A few forms that programs use often ------------------------------------

// S[x] := Y + Zm + sext(d)
constexpr data_t lea(unsigned sx, field y, field z, int32_t d = 0)
{
    return word(OPC_LEA, X(sx), y, z, uint32_t(d));
}

// Branch on condition cond of Y (BC/BCS/BCF) to Zm + sext(d).
constexpr data_t bc(unsigned long long op, unsigned cond, field y, field z, int32_t d,
                    unsigned flags = 0)
{
    return word(op, X(cond, flags), y, z, uint32_t(d));
}

constexpr data_t monc()
{
    return word(OPC_MONC, 0, I(0), I(0));
}

// Conditions of the branch and move instructions.
enum cond : unsigned {
    NEVER = 0, GT = 1, LT = 2, NE = 3, EQ = 4, GE = 5, LE = 6, NUM = 7, NAN_ = 8,
    GTNAN = 9, LTNAN = 10, NENAN = 11, EQNAN = 12, GENAN = 13, LENAN = 14, ALWAYS = 15,
};

}  // namespace isa
