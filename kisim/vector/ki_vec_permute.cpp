// The element shift and the register scatter.
#include "kisim/vector/ki_vec_permute.h"

#include <cassert>

namespace {

constexpr data_t LOW32 = 0xFFFFFFFFull;
constexpr data_t HIGH32 = 0xFFFFFFFF00000000ull;
constexpr int LAST = VEST_ELEMENTS - 1;

// Element 0 is the top bit of word 0; for i = 70 the test reads bit 57 of word 1.
bool selected(const data_t* mask, int i)
{
    return !mask || ((mask[i / 64] >> (63 - i % 64)) & 1);
}

data_t upper_half(data_t v)
{
    return v >> 32;
}

data_t lower_half(data_t v)
{
    return v & LOW32;
}

data_t with_upper(data_t v, data_t half)
{
    return (half << 32) | (v & LOW32);
}

data_t with_lower(data_t v, data_t half)
{
    return (v & HIGH32) | (half & LOW32);
}

}  // namespace

// t must not overlap y or z: moving up, y[i - 1] is read after t[i - 1] has been written.
void element_shift(bool items, bool up, const data_t* upper, const data_t* lower,
                   const data_t* y, const data_t* z, data_t* t)
{
    for (int i = 0; i < VEST_ELEMENTS; ++i) {
        // The neighbour that moves into element i, z's far end at the edge.
        const data_t next = i < LAST ? y[i + 1] : z[0];
        const data_t prev = i > 0 ? y[i - 1] : z[LAST];
        if (!items) {
            if (selected(upper, i))
                t[i] = up ? prev : next;
        } else if (!up) {
            // Item 2i takes item 2i+1 from the same element, and item 2i+1 takes item 2i+2 from
            // the next. Each write keeps the other half of t[i], so the two masks act
            // independently.
            if (selected(upper, i))
                t[i] = with_upper(t[i], lower_half(y[i]));
            if (selected(lower, i))
                t[i] = with_lower(t[i], upper_half(next));
        } else {
            if (selected(lower, i))
                t[i] = with_lower(t[i], upper_half(y[i]));
            if (selected(upper, i))
                t[i] = with_upper(t[i], lower_half(prev));
        }
    }
}

void register_scatter(data_t vl, const data_t* y, const data_t* z, data_t* t)
{
    // The bound protects the reads of y and z; the index into t is masked, so z[i] = 300 lands on
    // element 44.
    assert(vl <= VEST_ELEMENTS);
    for (data_t i = 0; i < vl; ++i)
        t[z[i] & LAST] = y[i];
}
