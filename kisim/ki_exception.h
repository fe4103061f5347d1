// The exception word: one bit per condition, combined by OR. Every
// instruction, memory access, translation and arithmetic unit reports
// through it; a core that receives a non-zero word stops with the bits in EXS.
#pragma once

#include <string>

typedef unsigned long long exe_except_t;

constexpr exe_except_t EXC_NOML = 0x0;

// Memory faults.
constexpr exe_except_t EXC_ILSP = 0x8000000000000000ull;  // protection
constexpr exe_except_t EXC_ILMP = 0x4000000000000000ull;  // missing page
constexpr exe_except_t EXC_ILMS = 0x2000000000000000ull;  // missing space
constexpr exe_except_t EXC_ILSA = 0x1000000000000000ull;  // illegal access

// Arithmetic exceptions, in the order of the PSW flag bits 5..0.
constexpr exe_except_t EXC_DIVE = 0x0080000000000000ull;
constexpr exe_except_t EXC_FOFE = 0x0040000000000000ull;
constexpr exe_except_t EXC_FUFE = 0x0020000000000000ull;
constexpr exe_except_t EXC_XOFE = 0x0010000000000000ull;
constexpr exe_except_t EXC_INVE = 0x0008000000000000ull;
constexpr exe_except_t EXC_INEE = 0x0004000000000000ull;
constexpr exe_except_t EXC_ARITH_MASK = 0x00FC000000000000ull;

// Instruction and control conditions.
constexpr exe_except_t EXC_BADS = 0x0000800000000000ull;
constexpr exe_except_t EXC_ILOP = 0x0000400000000000ull;
constexpr exe_except_t EXC_ILDT = 0x0000200000000000ull;
constexpr exe_except_t EXC_MONC = 0x0000100000000000ull;
constexpr exe_except_t EXC_ADRM = 0x0000080000000000ull;
constexpr exe_except_t EXC_BRTR = 0x0000040000000000ull;
constexpr exe_except_t EXC_STEP = 0x0000020000000000ull;
constexpr exe_except_t EXC_MONT = 0x0000110000000000ull;  // MONC in its trap form

// Memory faults of host-memory accesses: bits 63..60 shifted right by 24.
constexpr exe_except_t EXC_ILSP_HM = 0x0000008000000000ull;
constexpr exe_except_t EXC_ILMP_HM = 0x0000004000000000ull;
constexpr exe_except_t EXC_ILMS_HM = 0x0000002000000000ull;
constexpr exe_except_t EXC_ILSA_HM = 0x0000001000000000ull;

// Marks a word as coming from a vector instruction; the execution step
// reads it for the counters and clears it.
constexpr exe_except_t EXC_VIST = 0x0000000800000000ull;
constexpr exe_except_t EXC_INLM = 0x0000000080000000ull;

// Details of EXC_ILSA that memory accesses raise; fix_priority folds them.
constexpr exe_except_t EXC_ILSA_BOUNDARY = 0x0000000000080000ull;
constexpr exe_except_t EXC_ILSA_MULTIHIT = 0x0000000000040000ull;
constexpr exe_except_t EXC_ILSA_DIFFERENT = 0x0000000000020000ull;
constexpr exe_except_t EXC_ILSA_OVERCAP = 0x0000000000010000ull;

// Raisers OR the result into their running word; the running word does not
// influence it.
constexpr exe_except_t add_excep(exe_except_t /*running*/, exe_except_t raised)
{
    return raised;
}

// Reduces a word holding memory faults to the one that takes precedence.
exe_except_t fix_priority(exe_except_t exc);

// Space a caller must provide for show_exception: the longest text, with
// every name present, has 303 characters.
constexpr unsigned SHOW_EXCEPTION_BUFSIZE = 304;

// The names of the conditions set in exc, each followed by ", ".
std::string exception_names(exe_except_t exc);

// exception_names written NUL-terminated into buf, which holds at least
// SHOW_EXCEPTION_BUFSIZE bytes.
void show_exception(exe_except_t exc, char* buf);
