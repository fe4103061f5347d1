// The read-modify-write instructions.
#include <gtest/gtest.h>

#include "core_fixture.h"
#include "tests/support/inst_encoder.h"

namespace {

using namespace isa;

constexpr data_t DATA = 0x200000;

// The before and after fields hold the whole 8-byte word even for the 4-byte forms, so such a row
// also proves that the other half is kept.
struct AtomicCase {
    const char* what;
    unsigned long long op;
    unsigned flags;        // CX selects the 4-byte forms
    data_t y;              // S3, the y operand
    data_t v;              // S5, the data (and destination)
    int32_t d;             // address = S2 (DATA) + d
    data_t before;         // memory word at DATA
    data_t after;
    // This is the old memory value, zero-extended from 4 bytes with CX, or 0 when the access
    // faults.
    data_t dest;           // S5 afterwards
    exe_except_t exc;
};

// In TS1AM bit k of y selects byte k, so 0x81 replaces bytes 7 and 0. The 4-byte form uses the low
// four bits alone: 0xF3 counts as 3 and puts EEFF into 0x11223344, giving 0x1122EEFF. TS3AM stores
// the upper half of S5 while bit 63 of the old word is clear, and otherwise the lower half if bit
// 0 of y is set.
const AtomicCase kCases[] = {
    {"TS1AM no byte", OPC_TS1AM, 0, 0, 0xAAAAAAAAAAAAAAAA, 0, 0x1122334455667788,
     0x1122334455667788, 0x1122334455667788, 0},
    {"TS1AM all bytes", OPC_TS1AM, 0, ~0ull, 0xAAAAAAAAAAAAAAAA, 0, 0x1122334455667788,
     0xAAAAAAAAAAAAAAAA, 0x1122334455667788, 0},
    {"TS1AM bytes 0 and 7", OPC_TS1AM, 0, 0x81, 0xAAAAAAAAAAAAAAAA, 0, 0x1122334455667788,
     0xAA223344556677AA, 0x1122334455667788, 0},
    {"TS1AM 4 bytes at +4", OPC_TS1AM, CX, 0xF3, 0xBBBBBBBBCCDDEEFF, 4, 0x1122334455667788,
     0x1122EEFF55667788, 0x11223344, 0},
    {"TS2AM selected bytes zero", OPC_TS2AM, 0, 0x0F, 0x9999999988776655, 0, 0xFFFFFFFF00000000,
     0xFFFFFFFF88776655, 0xFFFFFFFF00000000, 0},
    {"TS2AM a selected byte set", OPC_TS2AM, 0, 0x0F, 0x9999999988776655, 0, 0x0000000000000100,
     0x0000000000000100, 0x0000000000000100, 0},
    {"TS3AM old positive: upper half", OPC_TS3AM, 0, 0, 0x1234567889ABCDEF, 0, 5,
     0x1234567800000005, 5, 0},
    {"TS3AM old negative, flag clear", OPC_TS3AM, 0, 0, 0x1234567889ABCDEF, 0,
     0xFFFFFFFF00000000, 0xFFFFFFFF00000000, 0xFFFFFFFF00000000, 0},
    {"TS3AM old negative, flag set", OPC_TS3AM, 0, 1, 0x1234567889ABCDEF, 0,
     0xFFFFFFFF00000000, 0xFFFFFFFF89ABCDEF, 0xFFFFFFFF00000000, 0},
    {"ATMAM and", OPC_ATMAM, 0, 0, 0x0F0F, 0, 0x00FF, 0x000F, 0x00FF, 0},
    {"ATMAM or", OPC_ATMAM, 0, 1, 0x0F0F, 0, 0x00FF, 0x0FFF, 0x00FF, 0},
    {"ATMAM add", OPC_ATMAM, 0, 2, 0x0F0F, 0, 0x00FF, 0x100E, 0x00FF, 0},
    {"ATMAM 3 adds and wraps", OPC_ATMAM, 0, 3, 2, 0, ~0ull, 1, ~0ull, 0},
    {"CAS equal", OPC_CAS, 0, 0x77, 0x1234, 0, 0x77, 0x1234, 0x77, 0},
    {"CAS different", OPC_CAS, 0, 0x78, 0x1234, 0, 0x77, 0x77, 0x77, 0},
    {"CAS 4 bytes compares the low half", OPC_CAS, CX, 0xFFFFFFFF00000077, 0xAAAAAAAA00001234, 4,
     0x0000007700000000, 0x0000123400000000, 0x77, 0},
    {"CAS 4 bytes different", OPC_CAS, CX, 0x78, 0x1234, 0, 0x7777777700000077,
     0x7777777700000077, 0x77, 0},
    {"misaligned: no access", OPC_ATMAM, 0, 2, 1, 4, 10, 10, 0, EXC_ILSA},
    {"TS1AM 4 bytes misaligned", OPC_TS1AM, CX, 0xF, 1, 2, 10, 10, 0, EXC_ILSA},
    {"TS2AM needs 8-byte alignment", OPC_TS2AM, 0, 0xF, 1, 4, 10, 10, 0, EXC_ILSA},
};

TEST(Atomic, Operations)
{
    for (const AtomicCase& t : kCases) {
        SCOPED_TRACE(t.what);
        // A new card for each row keeps registers and memory of one case out of the next.
        StepCard c;
        poke(*c.card, DATA, t.before);
        // The neighbouring word is a guard: a store that ran past the 8 bytes at DATA would make
        // it non-zero.
        poke(*c.card, DATA + 8, 0);
        c.S(2) = DATA;
        c.S(3) = t.y;
        c.S(5) = t.v;
        EXPECT_EQ(c.exec1(word(t.op, X(5, t.flags), S(3), S(2), uint32_t(t.d))), t.exc);
        EXPECT_EQ(peek(*c.card, DATA), t.after);
        EXPECT_EQ(c.S(5), t.dest);
        EXPECT_EQ(c.inst->result, t.dest);
        EXPECT_EQ(peek(*c.card, DATA + 8), 0u);
    }
}

TEST(Atomic, ImmediateMaskAndTraceSlots)
{
    StepCard c;
    poke(*c.card, DATA, 0x1122334455667788);
    // The base differs from the address by 16, so the checks on zval can tell which of the two was
    // recorded.
    c.S(2) = DATA - 16;
    c.S(5) = 0xAAAAAAAAAAAAAAAA;
    // y = 127 is the mask of all bytes; the y field is not part of the address.
    EXPECT_EQ(c.exec1(word(OPC_TS1AM, X(5), I(-1), S(2), 16)), EXC_NOML);
    EXPECT_EQ(peek(*c.card, DATA), 0xAAAAAAAAAAAAAAAAu);
    EXPECT_EQ(c.inst->yval, ~0ull);
    EXPECT_EQ(c.inst->zval, DATA);   // the address
    // CAS records Zm and, in its 4-byte form, the low half of Y.
    c.S(3) = 0xFFFFFFFF000000AA;
    // Memory now holds 0xAA in all bytes, so the compare of 0xAAAAAAAA with 0xAA fails; only the
    // recorded operands matter here.
    c.exec1(word(OPC_CAS, X(5, CX), S(3), S(2), 16));
    EXPECT_EQ(c.inst->zval, DATA - 16);
    EXPECT_EQ(c.inst->yval, 0xAAu);
}

TEST(Atomic, CasWithAMisalignedBaseStoresButFails)
{
    StepCard c;
    poke(*c.card, DATA, 0x55);
    c.S(2) = DATA + 4;     // not a multiple of 8, but A = S2 + 4 is
    c.S(3) = 0x55;
    c.S(5) = 0x66;
    EXPECT_EQ(c.exec1(word(OPC_CAS, X(5), S(3), S(2), uint32_t(-4))), EXC_ILSA);
    // The effective address is DATA and 0x55 matches S3, so the store takes place although the
    // misaligned base is reported and S5 becomes 0.
    EXPECT_EQ(peek(*c.card, DATA), 0x66u);
    EXPECT_EQ(c.S(5), 0u);
}

// With memory and S3 both 0 the CAS compare would succeed and store 0x99, so the unchanged word
// shows that the protection check comes before the store.
TEST(Atomic, ProtectedPageChangesNothingAndZeroesTheDestination)
{
    for (unsigned long long op : {OPC_TS1AM, OPC_TS2AM, OPC_TS3AM, OPC_ATMAM, OPC_CAS}) {
        StepCard c;
        poke(*c.card, DATA, 0);
        set_page_bits(c.core, DATA, ATB_WRITE_PROTECT);
        c.S(2) = DATA;
        c.S(3) = 0;      // TS1AM: no byte selected, still checked
        c.S(5) = 0x99;
        EXPECT_EQ(c.exec1(word(op, X(5), S(3), S(2))), EXC_ILSP) << op;
        EXPECT_EQ(peek(*c.card, DATA), 0u) << op;
        EXPECT_EQ(c.S(5), 0u) << op;
    }
}

TEST(Atomic, MissingPageAndAddressMatch)
{
    StepCard c;
    // The first address past the identity-mapped span cannot be translated, which gives EXC_ILMS
    // and a zeroed destination.
    c.S(2) = IDENTITY_SPAN;   // no directory
    c.S(5) = 7;
    EXPECT_EQ(c.exec1(word(OPC_ATMAM, X(5), I(2), S(2))), EXC_ILMS);
    EXPECT_EQ(c.S(5), 0u);

    // The match compares address bits 47..3 once, also for a CAS that fails.
    c.r.SAR = 0x8000000000200004;
    poke(*c.card, DATA, 1);
    c.S(2) = DATA;
    c.S(3) = 2;
    c.S(5) = 3;
    // Bit 2 of SAR lies below the compared bits, so 0x200004 still matches DATA. The compare of 2
    // with 1 fails, yet S5 receives the old value 1 as without a match.
    EXPECT_EQ(c.exec1(word(OPC_CAS, X(5), S(3), S(2))), EXC_ADRM);
    EXPECT_EQ(peek(*c.card, DATA), 1u);
    EXPECT_EQ(c.S(5), 1u);
    // Beside a fault it survives.
    c.S(2) = DATA + 4;
    // DATA + 4 has the same bits 47..3 as DATA, so the match is reported together with the
    // misalignment.
    EXPECT_EQ(c.exec1(word(OPC_CAS, X(5), S(3), S(2))), EXC_ILSA | EXC_ADRM);
    c.r.SAR = 0x0000000000200000;
    // The address is DATA again, but with bit 63 of SAR clear the match is off and the misaligned
    // base alone is reported.
    EXPECT_EQ(c.exec1(word(OPC_CAS, X(5), S(3), S(2), uint32_t(-4))), EXC_ILSA);
}

}  // namespace
