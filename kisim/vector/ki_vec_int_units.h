// Units of the element-wise frame (ki_vec_frame.h) for the integer, logical,
// shift and fixed-point families, made from the element functions and the
// integer units of the arithmetic library.
#pragma once

#include <type_traits>

#include "kisim/vector/ki_vec_frame.h"

// A bit function over a range of positions (ki_vec_int_elem.h) on the y and
// z operands: the whole element is the range (0, 64), its upper half (0, 32),
// its lower half (32, 64).
template <data_t (*F)(int lo, int hi, data_t a, data_t b)>
struct vec_range_unit {
    template <vec_part P>
    data_t operator()(vec_part_c<P>, const vec_item_t& e, exe_except_t&) const
    {
        if constexpr (P == vec_part::upper)
            return F(0, 32, e.y, e.z);
        else if constexpr (P == vec_part::lower)
            return F(32, 64, e.y, e.z);
        else
            return F(0, 64, e.y, e.z);
    }
};

// A unit of the library's flag shape, unit(y, z, &r, flag), in every form:
// the whole element with flag 0; the lower half with flag 1 (the 32-bit
// operation of the low halves); the upper half as the lower operation of the
// upper halves moved down, its result moved back up.
template <exe_except_t (*UNIT)(data_t, data_t, data_t*, data_t)>
struct vec_flag_unit {
    template <vec_part P>
    data_t operator()(vec_part_c<P>, const vec_item_t& e, exe_except_t& exc) const
    {
        data_t r = 0;
        if constexpr (P == vec_part::upper) {
            exc |= UNIT(e.y >> 32, e.z >> 32, &r, 1);
            return r << 32;
        } else {
            exc |= UNIT(e.y, e.z, &r, P == vec_part::lower ? 1 : 0);
            return r;
        }
    }
};

// A unit on whole elements: unit(y, z, &r), or unit(y, z, &r, flag) with
// the instruction's flag.
template <auto UNIT>
struct vec_whole_unit {
    data_t flag = 0;

    data_t operator()(auto, const vec_item_t& e, exe_except_t& exc) const
    {
        data_t r = 0;
        if constexpr (std::is_invocable_v<decltype(UNIT), data_t, data_t, data_t*>)
            exc |= UNIT(e.y, e.z, &r);
        else
            exc |= UNIT(e.y, e.z, &r, flag);
        return r;
    }
};
