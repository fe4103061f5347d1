// The floating comparison branch condition: it needs the floating compare
// units.
#include "kisim/ki_inst_operand.h"

#include "kisim/arith/ki_arith.h"

bool cfx_cond_bcr_float(data_t cx, data_t bcf, data_t y, data_t z, data_t rm)
{
    data_t r = 0;
    if (cx) {
        ki_inst_arith_fcpsgl(y, z, &r, rm);
        return cond_holds(bcf, props_single(r));
    }
    ki_inst_arith_fcpdbl(y, z, &r, rm);
    return cond_holds(bcf, props_double(r));
}
