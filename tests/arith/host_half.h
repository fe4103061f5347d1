// The host's own half-precision conversions (the processor's F16C
// instructions), an oracle for the half units that every compiler offers.
#pragma once

#include <immintrin.h>

// A half in the low 16 bits widened to single; exact.
__attribute__((target("f16c"))) inline float host_half_to_float(unsigned short h)
{
    return _cvtsh_ss(h);
}

// A single rounded to half, to nearest even whatever the current mode.
__attribute__((target("f16c"))) inline unsigned short host_float_to_half(float f)
{
    return (unsigned short)_cvtss_sh(f, _MM_FROUND_TO_NEAREST_INT);
}
