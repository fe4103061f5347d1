// What the integer unit files share: 32-bit extension and the overflow tests
// of a sum and a difference. Internal to the unit files.
#pragma once

namespace int_unit {

constexpr unsigned long long LOW32 = 0xFFFFFFFFull;

inline unsigned long long sign_extend32(unsigned long long v)
{
    return (unsigned long long)(long long)(int)(unsigned)v;
}

// A 32-bit result zero-extended (zext_flag set) or sign-extended from bit 31.
inline unsigned long long extend32(unsigned long long v, unsigned long long zext_flag)
{
    return zext_flag ? v & LOW32 : sign_extend32(v);
}

inline unsigned long long mask32_if(unsigned long long v, unsigned long long flag32)
{
    return flag32 ? v & LOW32 : v;
}

// Signed overflow of a sum s = a + b, or of a difference s = a - b taken as
// the sum a + (-b), from the sign bits at position top.
inline bool add_overflows(unsigned long long a, unsigned long long b, unsigned long long s,
                          unsigned top)
{
    return ((~(a ^ b) & (a ^ s)) >> top) & 1;
}

inline bool sub_overflows(unsigned long long a, unsigned long long b, unsigned long long s,
                          unsigned top)
{
    return (((a ^ b) & (a ^ s)) >> top) & 1;
}

}  // namespace int_unit
