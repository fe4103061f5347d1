/*
 * Folds the memory faults of an exception word by precedence and turns such a word into text. The
 * folding and the naming are independent: naming shows the bits as given, in table order, and the
 * buffer form copies the string form.
 */
#include "kisim/ki_exception.h"

#include <cstring>

// The order of the tests is the precedence: EXC_ILMP with EXC_ILSA_MULTIHIT gives EXC_ILSA, but
// EXC_ILMP with EXC_ILSA_DIFFERENT gives EXC_ILMP.
exe_except_t fix_priority(exe_except_t exc)
{
    if (exc & (EXC_ILSA | EXC_ILSA_BOUNDARY))
        return EXC_ILSA;
    if (exc & EXC_ILMS)
        return EXC_ILMS;
    if (exc & EXC_ILSA_MULTIHIT)
        return EXC_ILSA;
    if (exc & EXC_ILMP)
        return EXC_ILMP;
    if (exc & EXC_ILSA_DIFFERENT)
        return EXC_ILSA;
    // Unlike the returns above, this keeps the other bits: 0x8000000000010000 becomes
    // 0x9000000000000000.
    if (exc & EXC_ILSA_OVERCAP)
        return (exc & ~EXC_ILSA_OVERCAP) | EXC_ILSA;
    return exc;
}

namespace {

struct ExceptionName {
    exe_except_t bits;   // any of these bits names the condition
    const char* text;
};

// In the order in which the names appear. TRAP needs both of its bits and is
// handled apart.
constexpr ExceptionName kNames[] = {
    {EXC_ILSP, "Memory protection, "},
    {EXC_ILMP, "Missing Page, "},
    {EXC_ILMS, "Missing Space, "},
    {EXC_ILSA | EXC_ILSA_HM, "Memory Access, "},
    {EXC_DIVE, "Division, "},
    {EXC_FOFE, "Floating-point OverFlow, "},
    {EXC_FUFE, "Floating-point UnderFlow, "},
    {EXC_XOFE, "Fixed point OverFlow, "},
    {EXC_INVE, "Invalid Operation , "},
    {EXC_INEE, "Inexact, "},
    {EXC_ILOP, "Illegal Instruction Format, "},
    {EXC_ILDT, "Illegal Data Format, "},
    {EXC_MONC, "MONC, "},
    {EXC_ADRM, "Address match, "},
    {EXC_BRTR, "Branch trap, "},
    {EXC_STEP, "One-step interrupt, "},
    {EXC_INLM, "Instruction limit, "},
};

}  // namespace

std::string exception_names(exe_except_t exc)
{
    std::string text;
    for (const ExceptionName& name : kNames)
        if (exc & name.bits)
            text += name.text;
    // EXC_MONT contains the EXC_MONC bit, so the trap form reads "MONC, TRAP, " and plain EXC_MONC
    // only "MONC, ".
    if ((exc & EXC_MONT) == EXC_MONT)
        text += "TRAP, ";
    return text;
}

void show_exception(exe_except_t exc, char* buf)
{
    const std::string text = exception_names(exc);
    // Adding or lengthening a name means recounting the longest text and changing the constant
    // here too.
    static_assert(SHOW_EXCEPTION_BUFSIZE == 304);
    std::memcpy(buf, text.c_str(), text.size() + 1);
}
