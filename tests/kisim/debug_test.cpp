// The debugger: scripted console sessions against their expected output,
// on a one-core card holding a four-instruction program at 0x1000.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "kisim/ki_debug.h"
#include "kisim/ki_inst.h"
#include "kisim/ki_node.h"
#include "tests/kisim/core_fixture.h"
#include "tests/support/inst_encoder.h"

namespace {

using namespace isa;

// The prompt is printed before each read of a command and has no newline, so a command's output
// follows it on the same line. Input isn't echoed, which is why an empty script gives exactly one
// P.
const std::string P = "KISIM DBG>>";
// One dump line holds four 8-byte words, 32 bytes. Memory never written reads as 01 in each byte.
// The two spaces after the last word belong to the line; the newline is added by the cases.
const std::string FILL4 =
    "0101010101010101  0101010101010101  0101010101010101  0101010101010101  ";
// Stands in a dump for a line that repeats the one before. With "dm p 0 64" the line at 0x00 is
// printed, the equal one at 0x20 becomes stars, and the closing line at 0x40 is written out even
// though it is equal too.
const std::string STARS =
    "                     *                  *                  *                  *\n";

// The trace lines of the program's four instructions, worked out by hand:
// S1 := 5, S2 := 7, S3 := S1 + S2, MONC.
const std::string T1 =
    "  LEA 06 01 00 00 d:00000005 ic:000000001000 y:0000000000000000 z:0000000000000000 -> "
    "x:0000000000000005 vl:000 cx:0 cx2:0 cs:0 cs2:0 ycp:0 vx:0 vy:0 vz:0 pk:1\n";
// An instruction takes 8 bytes, so ic moves from 0x1000 to 0x1008.
const std::string T2 =
    "  LEA 06 02 00 00 d:00000007 ic:000000001008 y:0000000000000000 z:0000000000000000 -> "
    "x:0000000000000007 vl:000 cx:0 cx2:0 cs:0 cs2:0 ycp:0 vx:0 vy:0 vz:0 pk:1\n";
// The operand bytes 81 and 82 name S1 and S2, so y and z show the values the two earlier steps
// left there: 5 + 7 = 12, printed as x = c. This line therefore also checks that the results were
// stored.
const std::string T3 =
    "  LEA 06 03 81 82 d:00000000 ic:000000001010 y:0000000000000005 z:0000000000000007 -> "
    "x:000000000000000c vl:000 cx:0 cx2:0 cs:0 cs2:0 ycp:0 vx:0 vy:0 vz:0 pk:0\n";
// The instruction that raises the exception is still traced. No prompt follows it, because the
// exception ends the session.
const std::string T4 =
    " MONC 3f 00 00 00 d:00000000 ic:000000001018 y:0000000000000000 z:0000000000000000 -> "
    "x:0000000000000000 vl:000 cx:0 cx2:0 cs:0 cs2:0 ycp:0 vx:0 vy:0 vz:0 pk:0\n";

// line(0), ..., line(count - 1) in one text.
std::string lines(int count, const std::function<std::string(int)>& line)
{
    std::string s;
    for (int n = 0; n < count; ++n)
        s += line(n);
    return s;
}

// n in decimal with leading zeros to the given width.
std::string num(int n, int digits)
{
    // n must not be negative or have more digits than the width: the subtraction below is unsigned
    // and would wrap to a huge count. num(3, 2) gives "03", num(112, 3) adds nothing.
    std::string s = std::to_string(n);
    return std::string(digits - s.size(), '0') + s;
}

// Keeps the card together with the output, so that a test can still look at registers after the
// session has ended.
struct Outcome {
    std::string out;
    exe_except_t exc;
    StepCard card;
};

// Runs the whole script on a new card. It returns when debugger_main does: on exit, at the end of
// the input, or when the program raises an exception.
std::unique_ptr<Outcome> session(const std::string& input)
{
    auto o = std::make_unique<Outcome>();
    // The four instructions lie at 0x1000, 0x1008, 0x1010 and 0x1018; the breakpoints and dumps of
    // the cases rely on these addresses.
    o->card.load(0x1000, {lea(1, I(0), M(0, 0), 5), lea(2, I(0), M(0, 0), 7),
                          lea(3, S(1), S(2), 0), monc()});
    std::istringstream in(input);
    std::ostringstream out;
    // A value that no case expects, so a session that failed to store its exception code would
    // show up.
    o->exc = 0xDEAD;
    o->card.card->debugger_main(o->card.inst.get(), &o->exc, in, out);
    o->out = out.str();
    return o;
}

// exc defaults to what a session left by exit or by the end of the input reports; cases that run
// into MONC name EXC_MONC instead.
struct Case {
    const char* what;
    std::string input;
    std::string expected;
    exe_except_t exc = EXC_INLM;
};

// The expected text is the complete output, so every command read costs one P, including the final
// exit, and a successful set or b adds nothing else. An empty line counts as an unknown command.
// Values and addresses are hexadecimal, while indexes and dump sizes are decimal: "dm p 1000 40"
// asks for 40 bytes, rounded down to 32, so its closing line is at 0x1020.
const Case kCases[] = {
    {"exit", "exit\n", P},
    {"exit in capitals", "EXIT\n", P},
    {"the end of the input leaves like exit", "", P},
    {"an unknown word", "foo\n\nexit\n", P + "DBG: No such command\n" + P +
                                              "DBG: No such command\n" + P},
    {"first letters decide in lower case only", "B 1000\nDI SR\nexit\n",
     P + "DBG: No such command\n" + P + "DBG: No such command\n" + P},

    // p and set.
    {"set then print one SR", "set 5 SR 3\np SR 3\nexit\n",
     P + P + "    SR03: 0000000000000005\n" + P},
    {"p SR prints all 64", "set 5 SR 3\np SR\nexit\n",
     P + P + lines(64, [](int n) {
         // Only SR 3 was set; the last of the sixteen digits is the only one that differs.
         return "    SR" + num(n, 2) + ": 000000000000000" + (n == 3 ? "5" : "0") + "\n";
     }) + P},
    {"SR index out of range or not a number", "p SR 70\np SR x\np SR -2\nexit\n",
     P + "DBG: No such SVR\n" + P + "DBG: No such SVR\n" + P + "DBG: No such SVR\n" + P},
    {"unknown or missing name", "p XX\np\nexit\n",
     P + "DBG: No such SVR\n" + P + "DBG: No such SVR\n" + P},
    {"set and print a VR element", "set 1234 VR 1 2\np VR 1 2\np VR 1 256\np VR 64 0\nexit\n",
     P + P + "    VR01_002: 0000000000001234\n" + P + "DBG: No such SVR\n" + P +
         "DBG: No such SVR\n" + P},
    {"p VR i prints its 256 elements", "set 9 VR 63 0\np VR 63\nexit\n",
     P + P + lines(256, [](int n) {
         return "    VR63_" + num(n, 3) + ": 000000000000000" + (n == 0 ? "9" : "0") + "\n";
     }) + P},
    {"VM: one bit needs j of 1..255", "p VM 3 0\np VM 0 5\np VM 16 1\np VM 0 256\nexit\n",
     P + "DBG: No such SVR\n" + P + "    VM00_005: 1\n" + P + "DBG: No such SVR\n" + P +
         "DBG: No such SVR\n" + P},
    {"set a VM word, p VM prints 256 bits", "set ffff VM 3 1\np VM 3\nexit\n",
     P + P + lines(256, [](int n) {
         // Bit 0 is the most significant bit of word 0. Word 1 covers bits 64 to 127, and ffff
         // fills its low 16 bits, which are the last ones: 112 to 127.
         return "    VM03_" + num(n, 3) + ": " + (n >= 112 && n < 128 ? "1" : "0") + "\n";
     }) + P},
    {"PMC needs an index of 0..20", "p PMC\np PMC 21\np PMC 20\nexit\n",
     P + "DBG: No such SVR\n" + P + "DBG: No such SVR\n" + P + "    PMC20: 0000000000000000\n" + P},
    {"named registers, stored without masks",
     "set 4000 PSW\nset 7 VL\nset 8 VIXR\nset 9 PMMR\nset a SAR\nset 2 EXS\nset 2000 IC\n"
     "p PSW\np VL\np VIXR\np PMMR\np SAR\np EXS\np IC\nexit\n",
     P + P + P + P + P + P + P + P + "    PSW: 0000000000004000\n" + P +
         "    VL: 0000000000000007\n" + P + "    VIXR: 0000000000000008\n" + P +
         "    PMMR: 0000000000000009\n" + P + "    SAR: 000000000000000a\n" + P +
         "    EXS: 0000000000000002\n" + P + "    IC: 0000000000002000\n" + P},
    {"set refuses unknown names and indexes out of range",
     "set 5 XX 0 0\nset 7 SR 64\nset 5 VR 64 0\nset 5 VR 1 256\nset 5 VR 1\nset 5 VM 16 0\n"
     "set 5 VM 2 4\nset 1 PMC 0\nexit\n",
     P + lines(8, [](int) { return std::string("DBG: Updating SVR failed.\n") + P; })},
    {"set needs a 32-bit hexadecimal value", "set 100000000 SR 1\nset zz SR 1\nset\nexit\n",
     P + "DBG: Bad argument\n" + P + "DBG: Bad argument\n" + P + "DBG: Bad argument\n" + P},

    // Displays.
    {"displays print before every prompt until und",
     "di SR 1\ndisplay VM 0 1\nset 9 SR 1\nund\ndi\nexit\n",
     P + "    SR01: 0000000000000000\n" + P + "    SR01: 0000000000000000\n" +
         "    VM00_001: 1\n" + P + "    SR01: 0000000000000009\n    VM00_001: 1\n" + P + P +
         "DBG: Bad argument\n" + P},

    // Breakpoints, run mode, steps and trace.
    {"b then go stops at the breakpoint; a second go runs on", "b 1010\ngo\np SR 2\ngo\n",
     P + P + "DBG: IC reached break point 000000001010.\n" + P + "    SR02: 0000000000000007\n" + P,
     EXC_MONC},
    {"go runs to the exception", "go\n", P, EXC_MONC},
    {"n steps one instruction with its trace line", "n\nnext\np SR 2\nexit\n",
     P + T1 + P + T2 + P + "    SR02: 0000000000000007\n" + P},
    {"tr traces every instruction of a run", "tr\ngo\n", P + "trace mode on\n" + P + T1 + T2 + T3 + T4,
     EXC_MONC},
    {"tr toggles", "tr\ntr\ngo\n", P + "trace mode on\n" + P + "trace mode off\n" + P, EXC_MONC},
    {"info b lists the breakpoints in order; delete empties the list",
     "b 2000\nb 1000\nbreak 0x1800\ninfo b\ninfo x\ndelete\ninfo breakpoints\ngo\n",
     P + P + P + P + "000000001000 000000001800 000000002000 \n" + P + P + P + "\n" + P,
     EXC_MONC},
    {"b needs a 32-bit hexadecimal address", "b\nb zz\nb 1ffffffff\nexit\n",
     P + "DBG: Bad argument\n" + P + "DBG: Bad argument\n" + P + "DBG: Bad argument\n" + P},

    // Memory dumps.
    {"dm on memory never written: one star line, the closing line always",
     "dm p 0 64\nexit\n",
     P + "Dump Memory:\n  000000000000: " + FILL4 + "\n" + STARS + "  000000000040: " + FILL4 +
         "\n\n" + P},
    {"dm rounds the size down to 32 bytes and shows the program",
     "dm p 1000 40\nexit\n",
     P + "Dump Memory:\n  000000001000: 0601000000000005  0602000000000007  0603818200000000  "
         "3f00000000000000  \n  000000001020: " + FILL4 + "\n\n" + P},
    {"dm l translates through core 0's ATB; sizes below 32 show one line",
     "dm l 1018 -5\nexit\n",
     P + "Dump Memory:\n  000000001018: 3f00000000000000  " +
         "0101010101010101  0101010101010101  0101010101010101  \n  000000001038: " + FILL4 +
         "\n\n" + P},
    {"dm l outside the ATB names the exception", "dm l 40000000 32\nexit\n",
     P + "Dump Memory:\nMissing Space,  occured. \n" + P},
    {"dm needs an address and a size", "dm p 0\ndm p\nexit\n",
     P + "DBG: Bad argument\n" + P + "DBG: Bad argument\n" + P},
};

TEST(Debugger, ScriptedSessions)
{
    // Each case gets its own card, so registers, breakpoints and trace mode don't carry over. The
    // checks are EXPECTs, so one failing case doesn't hide the others.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const auto o = session(c.input);
        EXPECT_EQ(o->out, c.expected);
        EXPECT_EQ(o->exc, c.exc);
    }
}

TEST(Debugger, AnExceptionStopsTheCoreInEXS)
{
    // The breakpoint stops the run before MONC at 0x1018 executes, with the sum already in S3. SR
    // 9 is set during that stop, and the second go then executes MONC.
    const auto o = session("b 1018\ngo\nset 3 SR 9\ngo\n");
    EXPECT_EQ(o->exc, EXC_MONC);
    EXPECT_EQ(o->card.r.SR[9], 3u);
    // Masked, since EXS may hold other bits besides the exception.
    EXPECT_EQ(o->card.core.user_nonpre->EXS & EXC_MONC, EXC_MONC);
    EXPECT_EQ(o->card.r.SR[3], 12u);
}

TEST(Debugger, TheCoreTraceFileGetsEachLineOnce)
{
    StepCard card;
    card.load(0x1000, {lea(1, I(0), M(0, 0), 5), monc()});
    // With a trace file set, the stepped line must appear both in the console output and in the
    // file.
    card.core.trace_file = std::tmpfile();
    std::istringstream in("n\nexit\n");
    std::ostringstream out;
    exe_except_t exc = 0;
    card.card->debugger_main(card.inst.get(), &exc, in, out);
    EXPECT_EQ(out.str(), P + T1 + P);

    // The stream stands at its end after the writes, and C requires a repositioning between
    // writing and reading the same stream.
    std::rewind(card.core.trace_file);
    std::string file;
    // ch is an int so that EOF stays distinct from every byte value.
    for (int ch; (ch = std::fgetc(card.core.trace_file)) != EOF;)
        file += char(ch);
    EXPECT_EQ(file, T1);
}

TEST(Debugger, ACardWithoutCoresEndsAtOnce)
{
    Node card(0, "Exp", 0, 0);
    Instruction inst;
    // This command must not be answered: the output holds only the message, without even a prompt.
    std::istringstream in("p SR\n");
    std::ostringstream out;
    exe_except_t exc = 0;
    card.debugger_main(&inst, &exc, in, out);
    EXPECT_EQ(out.str(), "DBG: The card has no core 0\n");
    EXPECT_EQ(exc, EXC_INLM);
    // Called directly, past the check in debugger_main, both helpers must themselves report
    // failure with 0 on a card without cores.
    EXPECT_EQ(dbg_print_svr(&card, "SR", 0, 0), 0);
    EXPECT_EQ(dbg_update_svr(&card, "SR", 0, 0, 1), 0);
}

}  // namespace
