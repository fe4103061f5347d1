/*
 * Checks how a word of exception bits is folded to the ones that count, what raising a bit
 * returns, and which text a word is shown as. The folding and naming tests run tables of input and
 * expected output through one call per row. Text goes through a helper that hands show_exception a
 * dirty buffer, except in the last test, which brings its own buffer to watch the byte behind it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "kisim/ki_exception.h"

namespace {

TEST(FixPriority, FoldsMemoryFaultsInOrder)
{
    // Some rows have a winner that drops all else: ILMS | ILMP | INEE leaves ILMS alone. In others
    // a detail bit turns into EXC_ILSA and the rest stays: ILSA_OVERCAP | ADRM | FUFE gives ILSA |
    // ADRM | FUFE.
    const struct {
        exe_except_t in, out;
    } cases[] = {
        {0, 0},
        {EXC_ILMS | EXC_ILMP | EXC_INEE, EXC_ILMS},
        {EXC_ILSA_MULTIHIT | EXC_ILMP, EXC_ILSA},
        {EXC_ILSA_OVERCAP | EXC_ILSP | EXC_VIST, EXC_ILSA | EXC_ILSP | EXC_VIST},
        {EXC_ILSP | EXC_ADRM, EXC_ILSP | EXC_ADRM},
        // Rule 1: ILSA or its boundary detail wins over everything.
        {EXC_ILSA_BOUNDARY | EXC_ILMS | EXC_FOFE, EXC_ILSA},
        {EXC_ILSA | EXC_ILSP | EXC_ILMP, EXC_ILSA},
        // Rules 4 and 5.
        {EXC_ILMP | EXC_ILSA_DIFFERENT | EXC_ILSP, EXC_ILMP},
        {EXC_ILSA_DIFFERENT | EXC_ILSA_OVERCAP | EXC_DIVE, EXC_ILSA},
        // Rule 6 keeps every other bit.
        {EXC_ILSA_OVERCAP | EXC_ADRM | EXC_FUFE, EXC_ILSA | EXC_ADRM | EXC_FUFE},
        // Nothing to fold.
        {EXC_DIVE | EXC_INEE | EXC_VIST, EXC_DIVE | EXC_INEE | EXC_VIST},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fix_priority(c.in), c.out) << std::hex << c.in;
}

TEST(AddExcep, YieldsTheRaisedBit)
{
    EXPECT_EQ(add_excep(EXC_ILMS, 0), 0u);
    // The first argument's bits do not appear in the result, even when all are set, so a caller
    // that wants both must combine them itself.
    EXPECT_EQ(add_excep(~0ull, EXC_ILSP), EXC_ILSP);
    EXPECT_EQ(add_excep(0, EXC_ILSA_OVERCAP), EXC_ILSA_OVERCAP);
}

std::string shown(exe_except_t exc)
{
    char buf[SHOW_EXCEPTION_BUFSIZE];
    // With no zero byte in the buffer beforehand, the empty results below require show_exception
    // to write a terminator even when it has no name to print.
    std::memset(buf, 'x', sizeof buf);
    show_exception(exc, buf);
    return buf;
}

TEST(ShowException, NamesInOrder)
{
    // Every name is followed by ", ", the last one included. Bits that share a name print it once,
    // as ILSA with ILSA_HM, and EXC_MONT alone yields two names. The order is the function's own.
    const struct {
        exe_except_t exc;
        const char* text;
    } cases[] = {
        {0, ""},
        {EXC_VIST, ""},
        {EXC_ILSA_BOUNDARY, ""},
        {EXC_BADS | EXC_ILSP_HM | EXC_ILMP_HM | EXC_ILMS_HM | 0x0000010000000000ull, ""},
        {EXC_MONT, "MONC, TRAP, "},
        {EXC_MONC, "MONC, "},
        {EXC_ILSA | EXC_ILSA_HM, "Memory Access, "},
        {EXC_ILSA_HM, "Memory Access, "},
        {EXC_DIVE | EXC_INEE, "Division, Inexact, "},
        {EXC_INVE, "Invalid Operation , "},
        {EXC_INLM | EXC_ILSP, "Memory protection, Instruction limit, "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shown(c.exc), c.text) << std::hex << c.exc;
}

TEST(ShowException, EveryNameFillsTheBufferExactly)
{
    char buf[SHOW_EXCEPTION_BUFSIZE + 1];
    buf[SHOW_EXCEPTION_BUFSIZE] = 'z';   // guard byte after the documented size
    show_exception(~0ull, buf);
    // The 303 characters and the terminator take 304 bytes. A new or longer name changes this
    // count, the text below and the size the buffer needs.
    EXPECT_EQ(std::strlen(buf), 303u);
    EXPECT_EQ(buf[SHOW_EXCEPTION_BUFSIZE], 'z');
    EXPECT_EQ(std::string(buf),
              "Memory protection, Missing Page, Missing Space, Memory Access, Division, "
              "Floating-point OverFlow, Floating-point UnderFlow, Fixed point OverFlow, "
              "Invalid Operation , Inexact, Illegal Instruction Format, Illegal Data Format, "
              "MONC, Address match, Branch trap, One-step interrupt, Instruction limit, TRAP, ");
}

}  // namespace
