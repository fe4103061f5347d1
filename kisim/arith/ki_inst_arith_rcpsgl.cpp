// Single (upper-half format) approximate reciprocal from the seed table.
#include "kisim/arith/ki_inst_arith_rcp.h"

extern "C" unsigned long long ki_inst_arith_rcpsgl(unsigned long long a, unsigned long long* r)
{
    return reciprocal<fmt_sgl>(a, r);
}
