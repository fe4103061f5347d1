// Scalar loads and stores, and the address match of stores.
#include <gtest/gtest.h>

#include "core_fixture.h"
#include "tests/support/inst_encoder.h"

namespace {

using namespace isa;

// Executes scalar loads and stores on a StepCard and compares the register, the memory, the
// recorded address and result, and the exception. A test typically pokes memory, puts an address
// into a scalar register, runs one encoded word and looks at what changed. Faults are provoked by
// altering page bits, by using addresses past the identity map or by shrinking memory. The last
// test sets SAR and checks which stores report an address match.
constexpr data_t DATA = 0x100000;   // a data area inside the identity map

struct LoadCase {
    unsigned long long op;
    // Passed along with the x field. CX makes LDL, LD2B and LD1B extend with zeros instead of the
    // sign.
    unsigned flags;
    data_t memory;      // 8 bytes at DATA
    data_t expected;
};

TEST(Load, WidthsAndExtension)
{
    // LDU and DLDU place the four bytes in the upper half and clear the lower one. The other
    // narrow loads extend from their own top bit: LD2B turns 0x8001 into 0xFFFFFFFFFFFF8001, while
    // LD1B leaves 0x7F positive. In the DLDU row the ones in the neighbouring four bytes must not
    // leak in.
    const LoadCase cases[] = {
        {OPC_LDS, 0, 0x8877665544332211, 0x8877665544332211},
        {OPC_LDU, 0, 0x0000000080000000, 0x8000000000000000},
        {OPC_LDL, 0, 0x0000000080000000, 0xFFFFFFFF80000000},
        {OPC_LDL, CX, 0x0000000080000000, 0x0000000080000000},
        {OPC_LD2B, 0, 0x0000000000008001, 0xFFFFFFFFFFFF8001},
        {OPC_LD2B, CX, 0x0000000000008001, 0x0000000000008001},
        {OPC_LD1B, 0, 0x00000000000000F0, 0xFFFFFFFFFFFFFFF0},
        {OPC_LD1B, CX, 0x00000000000000F0, 0x00000000000000F0},
        {OPC_LD1B, 0, 0x000000000000007F, 0x000000000000007F},
        {OPC_DLDS, 0, 0x0102030405060708, 0x0102030405060708},
        {OPC_DLDU, 0, 0xFFFFFFFF12345678, 0x1234567800000000},
        {OPC_DLDL, 0, 0x00000000FFFFFFFE, 0xFFFFFFFFFFFFFFFE},
    };
    for (const LoadCase& t : cases) {
        SCOPED_TRACE(testing::Message() << t.op << " " << std::hex << t.memory);
        StepCard c;
        poke(*c.card, DATA, t.memory);
        c.S(2) = DATA;
        EXPECT_EQ(c.exec1(word(t.op, X(5, t.flags), I(0), S(2))), EXC_NOML);
        EXPECT_EQ(c.S(5), t.expected);
        // The instruction object records the value after extension, the same one the register
        // gets.
        EXPECT_EQ(c.inst->result, t.expected);
        EXPECT_EQ(c.inst->vaddr, DATA);
    }
}

TEST(Load, AddressIsYPlusZPlusSignExtendedD)
{
    StepCard c;
    // Each word holds its own address, so the value loaded tells which address was really read.
    for (data_t a = DATA - 8; a < DATA + 16; a += 8)
        poke(*c.card, a, a);
    c.S(1) = DATA;
    c.S(2) = 0x10;
    struct Case {
        field y, z;
        int32_t d;
        data_t address;
    };
    // The first row gives 0x10 + DATA - 8 = DATA + 8, and the third 8 + DATA - 16 = DATA - 8. Both
    // need d to be sign-extended to 64 bits before the sum.
    const Case cases[] = {
        {S(2), S(1), -8, DATA + 8},
        {I(0), S(1), 8, DATA + 8},
        {I(8), S(1), -16, DATA - 8},
        {S(1), I(5), 0, DATA},          // an immediate z of a load is 0
        {I(-8), S(1), 0, DATA - 8},     // y = 127 ... -64 are negative
    };
    for (const Case& t : cases) {
        EXPECT_EQ(c.exec1(word(OPC_LDS, X(3), t.y, t.z, uint32_t(t.d))), EXC_NOML);
        EXPECT_EQ(c.S(3), t.address);
        EXPECT_EQ(c.inst->vaddr, t.address);
    }
    // With z an immediate and d = 0, the address is y alone.
    poke(*c.card, 0, 0x1122334455667788);
    // Memory is little-endian, so the byte at address 7 is the most significant one of the word at
    // 0, which is 0x11.
    c.exec1(word(OPC_LD1B, X(3, CX), I(7), I(0)));
    EXPECT_EQ(c.S(3), 0x11u);
    // y = 127 is -1.
    c.exec1(word(OPC_LD1B, X(3, CX), I(-1), S(1)));
    EXPECT_EQ(c.S(3), 0u);   // the top byte of the word DATA - 8 = 0xFFFF8
    // A loaded zero alone would not prove which byte was read, so the address is checked too.
    EXPECT_EQ(c.inst->vaddr, DATA - 1);
}

TEST(Load, UnalignedAddressesWork)
{
    StepCard c;
    poke(*c.card, DATA, 0x8877665544332211);
    poke(*c.card, DATA + 8, 0x00000000000000AA);
    // The load skips 11, 22 and 33, takes the five bytes 44 to 88 and then AA, 00 and 00 from the
    // next word. With displacement 4 the LDL below starts at DATA + 7 and takes 88, AA, 00, 00.
    c.S(1) = DATA + 3;
    EXPECT_EQ(c.exec1(word(OPC_LDS, X(4), I(0), S(1))), EXC_NOML);
    EXPECT_EQ(c.S(4), 0x0000AA8877665544u);
    EXPECT_EQ(c.exec1(word(OPC_LDL, X(4, CX), I(0), S(1), 4)), EXC_NOML);
    EXPECT_EQ(c.S(4), 0x0000AA88u);
}

TEST(Load, FaultsWriteTheRegisterAndQuietFormsHideThem)
{
    struct Case {
        unsigned long long op;
        data_t address;
        exe_except_t exc;
    };
    const data_t unmapped = IDENTITY_SPAN + 0x100;   // no ATB directory
    const data_t missing = DATA + (8ull << 21);      // an invalid ATB entry
    // An address without a directory gives EXC_ILMS, an invalid entry EXC_ILMP. The DLD forms meet
    // the same two conditions but return EXC_NOML.
    const Case cases[] = {
        {OPC_LDS, unmapped, EXC_ILMS}, {OPC_DLDS, unmapped, EXC_NOML},
        {OPC_LDL, missing, EXC_ILMP},  {OPC_DLDL, missing, EXC_NOML},
        {OPC_LDU, missing, EXC_ILMP},  {OPC_DLDU, unmapped, EXC_NOML},
    };
    for (const Case& t : cases) {
        StepCard c;
        set_page_bits(c.core, missing, ATB_INVALID);
        c.S(1) = t.address;
        // A nonzero start value makes the zero written by the faulting load visible.
        c.S(6) = 0x5555;
        EXPECT_EQ(c.exec1(word(t.op, X(6), I(0), S(1))), t.exc) << t.op;
        EXPECT_EQ(c.S(6), 0u) << t.op;
    }
}

TEST(Load, BeyondTheMemoryLimitIsAnIllegalAccess)
{
    StepCard c;
    // DATA is then the first address past the end of memory. The page tables are not changed, so
    // the exception comes from the memory limit and not from translation.
    c.card->mem->allocate_fixed_mem(0, DATA);   // memory ends where the data begins
    c.S(1) = DATA;
    EXPECT_EQ(c.exec1(word(OPC_LDS, X(6), I(0), S(1))), EXC_ILSA);
}

struct StoreCase {
    unsigned long long op;
    data_t reg;
    data_t expected;   // the 8 bytes at DATA afterwards, initially all 0xEE
};

TEST(Store, WidthsKeepTheRestOfTheWord)
{
    // STU writes the upper half of the register, here 0x80000000, and the other narrow stores
    // write its lowest bytes. The bytes beyond the width must still read 0xEE.
    const StoreCase cases[] = {
        {OPC_STS, 0x8877665544332211, 0x8877665544332211},
        {OPC_STU, 0x8000000012345678, 0xEEEEEEEE80000000},
        {OPC_STL, 0x8000000012345678, 0xEEEEEEEE12345678},
        {OPC_ST2B, 0x8000000012345678, 0xEEEEEEEEEEEE5678},
        {OPC_ST1B, 0x8000000012345678, 0xEEEEEEEEEEEEEE78},
    };
    for (const StoreCase& t : cases) {
        StepCard c;
        poke(*c.card, DATA, 0xEEEEEEEEEEEEEEEE);
        c.S(1) = DATA;
        c.S(9) = t.reg;
        EXPECT_EQ(c.exec1(word(t.op, X(9), I(0), S(1))), EXC_NOML) << t.op;
        EXPECT_EQ(peek(*c.card, DATA), t.expected) << t.op;
        // The recorded result is the whole register, even when fewer bytes are stored.
        EXPECT_EQ(c.inst->result, t.reg);
        EXPECT_EQ(c.inst->vaddr, DATA);
    }
}

TEST(Store, LoadUpperAndStoreUpperRoundTrip)
{
    StepCard c;
    poke(*c.card, DATA, 0x80000000);
    c.S(1) = DATA;
    c.exec1(word(OPC_LDU, X(2), I(0), S(1)));
    EXPECT_EQ(c.S(2), 0x8000000000000000u);
    c.exec1(word(OPC_STU, X(2), I(0), S(1), 8));
    // Only the four bytes just stored are compared, as the test gives the rest of that word no
    // value.
    EXPECT_EQ(peek(*c.card, DATA + 8, 4), 0x80000000u);
}

TEST(Store, UnalignedAndFaultingStores)
{
    StepCard c;
    poke(*c.card, DATA, 0);
    poke(*c.card, DATA + 8, 0);
    c.S(1) = DATA + 6;
    c.S(2) = 0x1122334455667788;
    // Two bytes, 88 and 77, fit into the end of the first word, and the other six go to the start
    // of the second.
    EXPECT_EQ(c.exec1(word(OPC_STS, X(2), I(0), S(1))), EXC_NOML);
    EXPECT_EQ(peek(*c.card, DATA), 0x7788000000000000u);
    EXPECT_EQ(peek(*c.card, DATA + 8), 0x0000112233445566u);

    // The same address was written a moment ago, so the new page bits have to take effect on the
    // very next store.
    set_page_bits(c.core, DATA, ATB_WRITE_PROTECT);
    EXPECT_EQ(c.exec1(word(OPC_STS, X(2), I(0), S(1))), EXC_ILSP);
    c.S(1) = IDENTITY_SPAN;
    EXPECT_EQ(c.exec1(word(OPC_ST1B, X(2), I(0), S(1))), EXC_ILMS);
}

TEST(Store, AddressMatchOnTheWordThatSarNames)
{
    struct Case {
        unsigned long long op;
        data_t sar;
        data_t address;
        bool match;
    };
    // Bit 63 of SAR enables the match, and one stored byte inside the named 8-byte word is enough.
    // An STS at 0x100FF9 ends on 0x101000 and matches, while one at 0x100FF8 ends on 0x100FFF and
    // does not.
    const Case cases[] = {
        {OPC_ST1B, 0x8000000000101000, 0x101007, true},
        {OPC_ST1B, 0x8000000000101000, 0x101008, false},
        {OPC_ST2B, 0x8000000000101000, 0x100FFF, true},   // its second byte is 0x101000
        {OPC_ST1B, 0x8000000000101000, 0x100FFF, false},
        {OPC_STS, 0x8000000000101004, 0x101000, true},    // SAR bits 2..0 do not count
        {OPC_STS, 0x0000000000101000, 0x101000, false},   // match disabled
        {OPC_STS, 0x8000000000101000, 0x100FF9, true},
        {OPC_STS, 0x8000000000101000, 0x100FF8, false},
        {OPC_LDS, 0x8000000000101000, 0x101000, false},   // loads never match
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << t.sar << " " << t.address);
        StepCard c;
        c.r.SAR = t.sar;
        c.S(1) = t.address;
        EXPECT_EQ(c.exec1(word(t.op, X(2), I(0), S(1))), t.match ? EXC_ADRM : EXC_NOML);
    }
    // The store happens, and the match survives beside a memory fault.
    StepCard c;
    c.r.SAR = 0x8000000000101000;
    c.S(1) = 0x101000;
    c.S(2) = 42;
    c.exec1(word(OPC_STS, X(2), I(0), S(1)));
    EXPECT_EQ(peek(*c.card, 0x101000), 42u);
    set_page_bits(c.core, 0x101000, ATB_WRITE_PROTECT);
    // Exceptions are bits that can be raised together, so the expected value is the OR of both.
    EXPECT_EQ(c.exec1(word(OPC_STS, X(2), I(0), S(1))), EXC_ILSP | EXC_ADRM);
}

}  // namespace
