// The plain element adders of the vector fixed-point arithmetic.
#include "kisim/vector/ki_vec_fix_elem.h"

// Computes wrapping sums and differences of one element pair, the flag picking the width and
// overflow going unreported.
exe_except_t vadd_sub(data_t a, data_t b, data_t* r, data_t flag)
{
    if (flag == 1)
        *r = ((a & 0xFFFFFFFFull) + (b & 0xFFFFFFFFull)) & 0xFFFFFFFFull;
    else if (flag == 0)
        *r = a + b;
    return EXC_NOML;
}

exe_except_t vsub_sub(data_t a, data_t b, data_t* r, data_t flag)
{
    // With flag 1, 0 - 1 borrows up through bit 63; the outer mask cuts that to 0xFFFFFFFF.
    if (flag == 1)
        *r = ((a & 0xFFFFFFFFull) - (b & 0xFFFFFFFFull)) & 0xFFFFFFFFull;
    else if (flag == 0)
        *r = a - b;
    return EXC_NOML;
}
