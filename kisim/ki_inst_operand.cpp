// The comparison branch condition: it needs the compare units.
#include "kisim/ki_inst_operand.h"

#include "kisim/arith/ki_arith.h"

bool cfx_cond_bcr(data_t cx, data_t cx2, data_t bcf, data_t y, data_t z, data_t rm)
{
    assert(cx < 2);
    assert(cx2 < 2);
    assert(bcf < 16);
    data_t r = 0;
    if (!cx2) {
        // The comparison word of the integer compares orders like its sign.
        if (cx)
            ki_inst_arith_cps(y, z, &r, 0);
        else
            ki_inst_arith_cpx(y, z, &r);
        return cond_holds(bcf, props_int64(r));
    }
    if (cx) {
        ki_inst_arith_fcpsgl(y, z, &r, rm);
        return cond_holds(bcf, props_single(r));
    }
    ki_inst_arith_fcpdbl(y, z, &r, rm);
    return cond_holds(bcf, props_double(r));
}
