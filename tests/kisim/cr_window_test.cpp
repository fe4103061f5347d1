// The communication-register function window: one access, one operation.
#include <gtest/gtest.h>

#include "card_fixture.h"

namespace {

// Window address of CR 32 * page + reg under the given function.
unsigned long long cr_addr(int page, int reg, unsigned function)
{
    // A function block of 0x100 bytes holds 32 registers of 8 bytes. For page 3, register 17,
    // function 2 this gives 0x280000 + 0x6000 + 0x200 + 0x88 = 0x286288.
    return 0x280000 + (unsigned long long)page * 0x2000 + function * 0x100 + reg * 8;
}

// Write and read are tried separately, each starting from old.
struct CrCase {
    unsigned function;
    unsigned long long old, written;
    unsigned long long after_write;   // CR after write_cr_data
    exe_except_t read_exc;
    unsigned long long after_read;    // CR after read_cr_data (result is old)
};

TEST(CrWindow, Functions)
{
    // Function 1 stores with bit 63 set, but only while that bit is clear. Function 2 counts down
    // the low 24 bits: 1 reaches 0, so bit 63 flips and the count is reloaded with the 3 held from
    // bit 32 up, while 0 wraps to FFFFFF. Functions 4 and 5 step up and down with wrap-around; 6
    // and 7 do the same but leave 0 alone.
    const CrCase cases[] = {
        {0, 5, 9, 9, EXC_NOML, 5},
        {1, 5, 9, 0x8000000000000009ull, EXC_ILSA, 5},
        {1, 0x8000000000000005ull, 9, 0x8000000000000005ull, EXC_ILSA, 0x8000000000000005ull},
        {2, 0x0000000300000001ull, 0, 0x8000000300000003ull, EXC_NOML, 0x8000000300000003ull},
        {3, 0x8000000300000002ull, 0, 0x8000000300000001ull, EXC_NOML, 0x8000000300000001ull},
        {2, 0x0000000300000000ull, 0, 0x0000000300FFFFFFull, EXC_NOML, 0x0000000300FFFFFFull},
        {2, 0x7F00000000000001ull, 0, 0xFF00000000000000ull, EXC_NOML, 0xFF00000000000000ull},
        {4, ~0ull, 0, 0, EXC_NOML, 0},
        {5, 0, 0, ~0ull, EXC_NOML, ~0ull},
        {6, 0, 0, 0, EXC_NOML, 0},
        {6, 7, 0, 8, EXC_NOML, 8},
        {7, 0, 0, 0, EXC_NOML, 0},
        {7, 7, 0, 6, EXC_NOML, 6},
    };
    auto card = make_card(0);
    for (const CrCase& c : cases) {
        const unsigned long long a = cr_addr(3, 17, c.function);
        card->set_cr(3 * 32 + 17, c.old);
        EXPECT_EQ(card->write_cr_data(a, c.written), EXC_NOML) << c.function;
        EXPECT_EQ((unsigned long long)card->get_cr(3 * 32 + 17), c.after_write) << "write f" << c.function << " old " << std::hex << c.old;

        // The write has changed the register, so old is put back before the read.
        card->set_cr(3 * 32 + 17, c.old);
        unsigned long long v = 0xDEAD;
        EXPECT_EQ(card->read_cr_data(a, &v), c.read_exc);
        // Starting v at 0xDEAD shows that a refused read sets the result to 0 instead of leaving
        // it untouched.
        EXPECT_EQ(v, c.read_exc == EXC_NOML ? c.old : 0);
        EXPECT_EQ((unsigned long long)card->get_cr(3 * 32 + 17), c.after_read) << "read f" << c.function << " old " << std::hex << c.old;
    }
}

TEST(CrWindow, Addressing)
{
    auto card = make_card(0);
    // Bit 12 is ignored: both halves of a page's 8 KiB name the same CRs.
    EXPECT_EQ(card->write_cr_data(cr_addr(31, 31, 0), 1), EXC_NOML);
    // Page 31, register 31 is the last one: 31 * 32 + 31 = 1023.
    EXPECT_EQ(card->get_cr(1023), 1);
    EXPECT_EQ(card->write_cr_data(cr_addr(31, 31, 0) + 0x1000, 2), EXC_NOML);
    EXPECT_EQ(card->get_cr(1023), 2);

    // In order: the word just below the window, the first address past page 31, a misaligned
    // address, functions 8 and 15, and address 0.
    struct { unsigned long long addr; } bad[] = {
        {0x27FFF8}, {0x2C0000}, {0x280004}, {cr_addr(0, 0, 8)}, {cr_addr(0, 0, 15)}, {0},
    };
    for (auto& b : bad) {
        unsigned long long v = 0xDEAD;
        EXPECT_EQ(card->read_cr_data(b.addr, &v), EXC_ILSA) << std::hex << b.addr;
        EXPECT_EQ(v, 0u);
        EXPECT_EQ(card->write_cr_data(b.addr, 5), EXC_ILSA) << std::hex << b.addr;
    }
    // Scanning every register shows that the refused writes of 5 landed nowhere.
    for (int n = 0; n < CR_COUNT; ++n)
        ASSERT_EQ(card->get_cr(n), n == 1023 ? 2 : 0) << n;
}

}  // namespace
