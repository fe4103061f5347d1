// Host floating values and the 64-bit words the arithmetic units take (a
// double fills the word, a single sits in its upper half), and the words'
// text in test messages.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

inline double as_double(unsigned long long w)
{
    double d;
    std::memcpy(&d, &w, sizeof d);
    return d;
}

inline float as_float(unsigned long long w)
{
    const unsigned u = (unsigned)(w >> 32);
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

inline unsigned long long word_of(double d)
{
    unsigned long long w;
    std::memcpy(&w, &d, sizeof w);
    return w;
}

inline unsigned long long word_of(float f)
{
    unsigned u;
    std::memcpy(&u, &f, sizeof u);
    return (unsigned long long)u << 32;
}

// Short forms for tables of cases: D(1.5), S(1.5f).
inline unsigned long long D(double d) { return word_of(d); }
inline unsigned long long S(float f) { return word_of(f); }

inline std::string hex(unsigned long long v)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "%016llx", v);
    return buf;
}
