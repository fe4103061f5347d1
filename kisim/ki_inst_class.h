// Fixed classes of the opcodes that the performance counters tell apart:
// vector, packed, vector fused multiply-add, branch, and whether a counter of
// the default mode counts it at all. The execution step reads the last one
// to skip the counters for the common scalar instruction.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

namespace inst_class {

enum op_class_bits : uint8_t {
    VX = 1,        // a vector instruction (PFCHV only in its load form)
    PACKED = 2,    // has a packed form
    VFMA = 4,      // vector fused multiply-add
    BRANCH = 8,
    // Adds to a counter of mode 0 (the counters' default): the vector
    // instructions, PFCHV and the scalar floating-point operations.
    COUNTS_BY_DEFAULT = 16,
};

struct op_range {
    unsigned first;
    unsigned last;
};

constexpr void mark(std::array<uint8_t, 256>& t, uint8_t bit, std::initializer_list<op_range> ranges)
{
    for (op_range r : ranges)
        for (unsigned op = r.first; op <= r.last; ++op)
            t[op] |= bit;
}

constexpr std::array<uint8_t, 256> build_op_class()
{
    std::array<uint8_t, 256> t{};
    mark(t, VX, {{7, 7}, {30, 30}, {129, 131}, {136, 141}, {143, 147}, {152, 157}, {159, 159},
                 {161, 163}, {168, 174}, {177, 182}, {184, 189}, {193, 207}, {209, 222},
                 {225, 239}, {241, 252}, {254, 255}});
    mark(t, PACKED, {{130, 130}, {138, 138}, {140, 140}, {153, 153}, {172, 172}, {185, 185},
                     {189, 189}, {196, 200}, {202, 202}, {204, 205}, {214, 214}, {216, 216},
                     {218, 218}, {220, 220}, {225, 227}, {229, 232}, {241, 243}, {245, 248},
                     {250, 250}, {252, 252}});
    mark(t, VFMA, {{226, 227}, {242, 243}});
    mark(t, BRANCH, {{8, 8}, {24, 25}, {27, 28}});
    for (unsigned op = 0; op < 256; ++op)
        if (t[op] & VX)
            t[op] |= COUNTS_BY_DEFAULT;
    mark(t, COUNTS_BY_DEFAULT, {{128, 128}, {62, 62}, {76, 77}, {92, 93}, {108, 109}, {124, 126}});
    return t;
}

inline constexpr std::array<uint8_t, 256> op_class = build_op_class();

}  // namespace inst_class
