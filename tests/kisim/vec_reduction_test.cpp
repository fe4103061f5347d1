// Vector reductions: integer sums against 128-bit host arithmetic, the
// searches against plain host comparisons, the floating search's NaN states
// and the exact floating sum's routing, and the empty and tie cases by hand.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>

#include "tests/support/vec_step.h"
#include "kisim/arith/ki_arith.h"
#include "kisim/arith/ki_inst_arith_vfsum.h"
#include "tests/support/inst_encoder.h"
#include "tests/support/vec_reference.h"

namespace {

using namespace isa;

// Runs vector reduction instructions one at a time on a StepCard and compares the registers and
// exception bits with a host-side model or with hand-worked rows. The random tests decode a word
// first, because the models read the mask, operand and flag fields from the decoded instruction.
// They then work out the expected result and copy the target register, and only then execute,
// since the target may overwrite the operand. The seeds are fixed, so adding or removing one
// random draw changes the later cases of that test.
constexpr data_t ALL = ~0ull;
constexpr data_t DNAN = 0xFFF8000000000000ull;
// The quiet bit, bit 51, is clear here and set in W_QNAN. W_QNAN is positive and DNAN negative, so
// a search that merely copies its NaN operand fails.
constexpr data_t W_SNAN = 0x7FF0000000000001ull;
constexpr data_t W_QNAN = 0x7FF8000000000000ull;
constexpr data_t MZERO = 1ull << 63;

data_t dbl(double d)
{
    return std::bit_cast<data_t>(d);
}

// Mask bits count from the top of each word: element 0 is bit 63 of word 0, and element 70 is bit
// 63 - 6 = 57 of word 1.
bool active(const user_reg_pre_t& r, unsigned m, unsigned i)
{
    return (r.VM[m][i / 64] >> (63 - i % 64)) & 1;
}

// The expected outcome of one reduction. The models fill it by position, and reduced out{0} sets
// the value alone, so the order of the members matters.
struct reduced {
    data_t value, index = 0;
    exe_except_t w = EXC_VIST;
    bool has_index = false;
};

long long low32(data_t e)
{
    return (int32_t)(uint32_t)e;
}

// The integer reductions in host arithmetic: sums in 128 bits, searches by
// plain comparison.
reduced integer_model(const user_reg_pre_t& r, const inst_fields_t& f)
{
    const unsigned m = f.vm & 15;
    const data_t* v = r.VR[f.vy];
    reduced out{0};
    __int128 sum = 0;
    // The start value is the one that changes nothing: all ones for AND, zero for OR and XOR. With
    // no active element it is itself the result.
    data_t acc = f.op == OPC_VRAND ? ALL : 0;
    bool found = false;
    long long best = 0;
    for (unsigned i = 0; i < r.VL; ++i) {
        if (!active(r, m, i))
            continue;
        const data_t e = v[i];
        acc = f.op == OPC_VRAND ? acc & e : f.op == OPC_VROR ? acc | e : acc ^ e;
        // The callers keep VL at or below 256, so the total stays within 2^71 and the 128-bit sum
        // cannot overflow.
        sum += f.op == OPC_VSUMS ? (__int128)low32(e) : (__int128)(long long)e;
        const long long x = f.op == OPC_VMAXS ? low32(e) : (long long)e;
        const bool better = f.cs2 ? x < best : x > best;
        // The first active element is taken without regard to best, which holds no element yet. On
        // a tie cs decides: {5, 7, 7, 1} gives index 1 without it and 2 with it.
        if (!found || better || (x == best && f.cs)) {
            out.index = i;
            best = x;
        }
        found = true;
    }
    switch (f.op) {
    case OPC_VRAND:
    case OPC_VROR:
    case OPC_VRXOR:
        out.value = acc;
        break;
    case OPC_VSUMS:
        // Both sums judge overflow on the final total only: in VSUMX the largest 64-bit value plus
        // 1 minus 1 raises nothing.
        if (sum < INT32_MIN || sum > INT32_MAX)
            out.w |= EXC_XOFE;
        // The sum wraps to 32 bits: 0x7FFFFFFF twice gives 0xFFFFFFFE, which is sign-extended
        // unless cx2 asks for zeros above it.
        out.value = f.cx2 ? data_t(sum) & 0xFFFFFFFF : data_t(low32(data_t(sum)));
        break;
    case OPC_VSUMX:
        if (sum < INT64_MIN || sum > INT64_MAX)
            out.w |= EXC_XOFE;
        out.value = data_t(sum);
        break;
    default:
        out.has_index = true;
        if (!found) {
            out.value = 0;
            out.index = ALL;
        } else {
            out.value = f.op == OPC_VMAXS && f.cx2 ? data_t(best) & 0xFFFFFFFF : data_t(best);
        }
    }
    return out;
}

// The before array must hold the target register as it was ahead of execution. A failing ASSERT
// leaves only this function, so the calling loop goes on with its next case.
void expect_result(StepCard& c, data_t w, exe_except_t got, const reduced& want, const data_t* before)
{
    const unsigned vx = c.inst->vx;
    ASSERT_EQ(got, want.w);
    ASSERT_EQ(c.r.VR[vx][0], want.value);
    if (want.has_index) {
        ASSERT_EQ(c.r.VR[vx][4], want.index);
    }
    // Without an index, element 4 counts among the unchanged ones, which catches a sum that writes
    // there.
    for (unsigned i = 1; i < 256; ++i) {
        if (i != 4 || !want.has_index) {
            ASSERT_EQ(c.r.VR[vx][i], before[i]) << "element " << i << " word " << std::hex << w;
        }
    }
    // Four neighbouring registers share one PSW bit, counted down from bit 47: registers 4 to 7
    // all give bit 46.
    ASSERT_TRUE(c.r.PSW & (1ull << (47 - vx / 4)));
}

TEST(VecReduction, IntegerReductionsAgainstWideHostArithmetic)
{
    const unsigned long long ops[] = {OPC_VRAND, OPC_VROR, OPC_VRXOR, OPC_VSUMS,
                                      OPC_VSUMX, OPC_VMAXS, OPC_VMAXX};
    std::mt19937 rng(11);
    StepCard c;
    // Seven operations and three fillings share no factor, so each operation meets each filling.
    // Where n % 3 is 2, the registers keep what vec_randomize left.
    for (int n = 0; n < 1400; ++n) {
        const unsigned long long op = ops[n % 7];
        vec_randomize(c.core, rng);
        // Few distinct values, so that ties occur; large ones, so that sums overflow.
        for (int v = 0; v < 8; ++v)
            for (int i = 0; i < 256; ++i) {
                if (n % 3 == 0)
                    c.r.VR[v][i] = rng() % 4 ? 0x7FFFFFFF : (data_t)(long long)-(int)(rng() % 3);
                else if (n % 3 == 1)
                    c.r.VR[v][i] = (rng() % 2 ? 0x7FFFFFFFFFFFFFF0ull : 0x8000000000000010ull) + rng() % 3;
            }
        const data_t w = vec_random_inst(op, rng);
        c.inst->decode(w, &c.core);
        SCOPED_TRACE(testing::Message() << "word " << std::hex << w << std::dec << " VL " << c.r.VL);
        // Length zero does nothing and raises nothing extra, while a length above 256 adds
        // EXC_ILDT. In both cases the vector registers and the PSW must stay as they were.
        if (c.r.VL == 0 || c.r.VL > 256) {
            const user_reg_pre_t before = c.r;
            ASSERT_EQ(execute(c, w), c.r.VL ? EXC_VIST | EXC_ILDT : EXC_VIST);
            ASSERT_EQ(std::memcmp(before.VR, c.r.VR, sizeof c.r.VR), 0);
            ASSERT_EQ(before.PSW, c.r.PSW);
            continue;
        }
        const reduced want = integer_model(c.r, *c.inst);
        data_t before[256];
        std::memcpy(before, c.r.VR[c.inst->vx], sizeof before);
        expect_result(c, w, execute(c, w), want, before);
    }
}

struct row {
    const char* what;
    unsigned long long op;
    unsigned flags;  // CX, CX2, CS, CS2
    std::vector<data_t> elems;
    data_t value, index;
    exe_except_t w;
};

TEST(VecReduction, EmptySetsTiesAndEdgesByHand)
{
    const std::vector<data_t> none;
    // In the denormal extreme row the negative denormal counts as -0, which is below 1.0, so the
    // minimum is MZERO at index 1. In the singles row the upper halves are 1.0, 2.0 and 1.0; the
    // second wins, and its low half comes back as zero.
    const row rows[] = {
        {"VRAND of nothing", OPC_VRAND, 0, none, ALL, 0, EXC_VIST},
        {"VROR of nothing", OPC_VROR, 0, none, 0, 0, EXC_VIST},
        {"VSUMS of nothing", OPC_VSUMS, 0, none, 0, 0, EXC_VIST},
        {"VMAXX of nothing", OPC_VMAXX, 0, none, 0, ALL, EXC_VIST},
        {"VMAXS of nothing", OPC_VMAXS, 0, none, 0, ALL, EXC_VIST},
        {"VFMAX of nothing", OPC_VFMAX, 0, none, 0, ALL, EXC_VIST},
        {"VSUMS overflow, sign-extended", OPC_VSUMS, 0, {0x7FFFFFFF, 0x7FFFFFFF}, 0xFFFFFFFFFFFFFFFEull, 0, EXC_VIST | EXC_XOFE},
        {"VSUMS overflow, zero-extended", OPC_VSUMS, CX2, {0x7FFFFFFF, 0x7FFFFFFF}, 0xFFFFFFFEull, 0, EXC_VIST | EXC_XOFE},
        {"VSUMX overflow", OPC_VSUMX, 0, {0x7FFFFFFFFFFFFFFFull, 1}, 0x8000000000000000ull, 0, EXC_VIST | EXC_XOFE},
        {"VSUMX back in range", OPC_VSUMX, 0, {0x7FFFFFFFFFFFFFFFull, 1, ALL}, 0x7FFFFFFFFFFFFFFFull, 0, EXC_VIST},
        {"VMAXX tie keeps the first", OPC_VMAXX, 0, {5, 7, 7, 1}, 7, 1, EXC_VIST},
        {"VMAXX tie, later", OPC_VMAXX, CS, {5, 7, 7, 1}, 7, 2, EXC_VIST},
        {"VMAXX minimum", OPC_VMAXX, CS2, {5, ALL, 7, ALL}, ALL, 1, EXC_VIST},
        {"VMAXS on the low halves", OPC_VMAXS, 0, {0x100000005ull, 0xFFFFFFFF00000003ull}, 5, 0, EXC_VIST},
        {"VMAXS minimum zero-extended", OPC_VMAXS, CS2 | CX2, {5, 0xFFFFFFFE}, 0xFFFFFFFEull, 1, EXC_VIST},
        {"VFMAX -0 then +0", OPC_VFMAX, 0, {MZERO, 0}, MZERO, 0, EXC_VIST},
        {"VFMAX -0 then +0, later", OPC_VFMAX, CS, {MZERO, 0}, 0, 1, EXC_VIST},
        {"VFMAX only quiet NaNs", OPC_VFMAX, 0, {W_QNAN, W_QNAN | 5, DNAN}, DNAN, 0, EXC_VIST},
        {"VFMAX only quiet NaNs, later", OPC_VFMAX, CS, {W_QNAN, W_QNAN | 5, DNAN}, DNAN, 2, EXC_VIST},
        {"VFMAX quiet NaNs ignored", OPC_VFMAX, 0, {W_QNAN, dbl(1), W_QNAN, dbl(3), dbl(2)}, dbl(3), 3, EXC_VIST},
        {"VFMAX minimum", OPC_VFMAX, CS2, {dbl(1), dbl(-3), W_QNAN, dbl(2)}, dbl(-3), 1, EXC_VIST},
        {"VFMAX signalling NaN anywhere", OPC_VFMAX, 0, {dbl(1), dbl(7), W_SNAN}, DNAN, ALL, EXC_VIST | EXC_INVE},
        {"VFMAX signalling NaN first", OPC_VFMAX, 0, {W_SNAN, dbl(7)}, DNAN, ALL, EXC_VIST | EXC_INVE},
        {"VFMAX denormal extreme", OPC_VFMAX, CS2, {dbl(1), 0x800FFFFFFFFFFFFFull}, MZERO, 1, EXC_VIST},
        {"VFMAX denormal ties zero", OPC_VFMAX, CS, {0, 0x0000000000000001ull}, 0, 1, EXC_VIST},
        {"VFMAX singles", OPC_VFMAX, CX, {0x3F800000FFFFFFFFull, 0x4000000000000001ull, 0x3F80000100000000ull}, 0x4000000000000000ull, 1, EXC_VIST},
        {"VFMAX single NaNs", OPC_VFMAX, CX, {0x7FC0000000000000ull}, 0xFFC0000000000000ull, 0, EXC_VIST},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        StepCard c;
        // An empty row runs three elements with none active. A length of zero would not do,
        // because it leaves the target unwritten instead of storing the empty set's result.
        c.r.VL = r.elems.empty() ? 3 : unsigned(r.elems.size());
        for (auto& m : c.r.VM[1])
            m = r.elems.empty() ? 0 : ALL;
        for (unsigned i = 0; i < r.elems.size(); ++i)
            c.r.VR[2][i] = r.elems[i];
        for (unsigned i = 0; i < 256; ++i)
            c.r.VR[6][i] = 0xAAAA;
        EXPECT_EQ(execute(c, word(r.op, VM(1, r.flags), I(0), I(0), vbytes(6, 2, 0))), r.w);
        EXPECT_EQ(c.r.VR[6][0], r.value);
        const bool search = r.op == OPC_VMAXX || r.op == OPC_VMAXS || r.op == OPC_VFMAX;
        EXPECT_EQ(c.r.VR[6][4], search ? r.index : 0xAAAA);
        EXPECT_EQ(c.r.VR[6][1], 0xAAAAu);
    }
}

TEST(VecReduction, SumsOf256ElementsAndLengthZero)
{
    StepCard c;
    c.r.VL = 256;
    for (int i = 0; i < 256; ++i)
        c.r.VR[2][i] = 0xFFFFFFFF;  // each -1 as a 32-bit integer
    EXPECT_EQ(execute(c, word(OPC_VSUMS, VM(0), I(0), I(0), vbytes(6, 2, 0))), EXC_VIST);
    EXPECT_EQ(c.r.VR[6][0], data_t(-256));

    c.r.VL = 0;
    // With length zero even the operations that store a fixed value for an empty mask must leave
    // the 77 and the cleared PSW alone.
    c.r.VR[6][0] = 77;
    c.r.PSW = 0;
    for (unsigned long long op : {OPC_VSUMS, OPC_VSUMX, OPC_VFSUM, OPC_VRAND, OPC_VROR,
                                  OPC_VRXOR, OPC_VFMAX, OPC_VMAXS, OPC_VMAXX}) {
        EXPECT_EQ(execute(c, word(op, VM(0), I(0), I(0), vbytes(6, 2, 0))), EXC_VIST) << op;
        EXPECT_EQ(c.r.VR[6][0], 77u);
        EXPECT_EQ(c.r.PSW, 0u);
    }
}

// The floating search with host comparisons: denormals count as zeros, a
// NaN compares with nothing.
reduced float_search_model(const user_reg_pre_t& r, const inst_fields_t& f)
{
    const bool single = f.cx;
    // A single sits in the upper half of its element. Its denormals are flushed before widening,
    // because as a double the same number is normal and would escape the check.
    const auto value = [single](data_t e) {
        if (single) {
            const float f = std::bit_cast<float>(uint32_t(e >> 32));
            return double(std::fpclassify(f) == FP_SUBNORMAL ? std::copysign(0.0f, f) : f);
        }
        const double d = std::bit_cast<double>(e);
        return std::fpclassify(d) == FP_SUBNORMAL ? std::copysign(0.0, d) : d;
    };
    // The quiet bit is the top fraction bit: bit 51 of a double, or bit 22 of a single moved up by
    // 32, which is 54.
    const data_t quiet = single ? 1ull << 54 : 1ull << 51;
    const auto is_nan = [&](data_t e) { return std::isnan(value(e)); };
    const data_t dnan = single ? 0xFFC0000000000000ull : DNAN;
    reduced out{0};
    out.has_index = true;
    // A signalling NaN as the first active element also leads to holding, so best may be a NaN in
    // that state and must be tested before a comparison.
    enum { empty, quiet_only, holding } s = empty;
    bool signalling = false;
    data_t best = 0;
    for (unsigned i = 0; i < r.VL; ++i) {
        if (!active(r, f.vm & 15, i))
            continue;
        const data_t e = single ? r.VR[f.vy][i] & 0xFFFFFFFF00000000ull : r.VR[f.vy][i];
        const bool q = is_nan(e) && (e & quiet);
        signalling |= is_nan(e) && !(e & quiet);
        if (s == empty) {
            best = e, out.index = i, s = q ? quiet_only : holding;
        } else if (s == quiet_only) {
            // The first element that is not a quiet NaN takes over the index with or without cs. A
            // further quiet NaN moves it only with cs: three of them give index 0, or 2 with cs.
            best = e;
            if (f.cs || !q)
                out.index = i;
            if (!q)
                s = holding;
        } else if (!q) {
            if (is_nan(e) || is_nan(best)) {
                out.w |= EXC_INVE;
                continue;
            }
            const double a = value(e), b = value(best);
            if ((f.cs2 ? a < b : a > b) || (a == b && f.cs))
                best = e, out.index = i;
        }
    }
    if (s == empty)
        return {0, ALL, out.w, true};
    // The flag is needed besides out.w: a lone signalling NaN is never compared, so the loop
    // raises nothing for it, yet the answer must be the default NaN with EXC_INVE.
    if (signalling)
        return {dnan, ALL, out.w | EXC_INVE, true};
    if (s == quiet_only)
        return {dnan, out.index, out.w, true};
    if (out.w & EXC_INVE)
        return {dnan, ALL, out.w, true};
    if (is_nan(best))
        best = dnan;
    else if (value(best) == 0)
        best &= 1ull << 63;  // a denormal becomes a zero of its sign
    return {best, out.index, out.w, true};
}

data_t random_float(std::mt19937& rng, bool single)
{
    static const data_t dbl_specials[] = {0, MZERO, W_QNAN, W_SNAN, 0x1, 0x800FFFFFFFFFFFFFull,
                                          0x7FF0000000000000ull, 0xFFF0000000000000ull};
    static const data_t sgl_specials[] = {0, MZERO, 0x7FC0000000000000ull, 0x7F80000100000000ull,
                                          0x0000000100000000ull, 0x807FFFFF00000000ull,
                                          0x7F80000000000000ull, 0xFF80000000000000ull};
    // Singles get random low halves, which the search must neither use nor copy into its result.
    const data_t junk = single ? rng() : 0;
    const data_t* specials = single ? sgl_specials : dbl_specials;
    if (rng() % 6 == 0)
        return specials[rng() % 8] | junk;
    const int v = int(rng() % 9) - 4;  // ties are likely
    if (!single)
        return dbl(v);
    const float f = float(v);
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return data_t(bits) << 32 | junk;
}

TEST(VecReduction, FloatingSearchAgainstHostComparisons)
{
    std::mt19937 rng(23);
    StepCard c;
    for (int n = 0; n < 1500; ++n) {
        vec_randomize(c.core, rng);
        const data_t w = vec_random_inst(OPC_VFMAX, rng);
        // Decoding comes before the filling, because the word decides which register is the
        // operand and whether it holds singles.
        c.inst->decode(w, &c.core);
        for (int i = 0; i < 256; ++i)
            c.r.VR[c.inst->vy][i] = random_float(rng, c.inst->cx);
        if (c.r.VL == 0 || c.r.VL > 256)
            c.r.VL = 1 + rng() % 256;
        // One element in 48 is a signalling NaN (1/6 times 1/8), and one active one settles the
        // whole result. Long vectors often contain one, so they seldom reach the other states.
        if (n % 3 == 0)
            c.r.VL = 1 + rng() % 6;  // few elements: the NaN states matter
        SCOPED_TRACE(testing::Message() << "word " << std::hex << w << std::dec << " VL " << c.r.VL);
        const reduced want = float_search_model(c.r, *c.inst);
        data_t before[256];
        std::memcpy(before, c.r.VR[c.inst->vx], sizeof before);
        expect_result(c, w, execute(c, w), want, before);
    }
}

// VFSUM routes the mask, the precision and the rounding mode to the exact
// sum and writes element 0 only.
TEST(VecReduction, ExactSumRoutesMaskPrecisionAndMode)
{
    std::mt19937 rng(31);
    StepCard c;
    for (int n = 0; n < 400; ++n) {
        vec_randomize(c.core, rng);
        if (c.r.VL == 0 || c.r.VL > 256)
            c.r.VL = 1 + rng() % 256;
        const data_t w = vec_random_inst(OPC_VFSUM, rng);
        c.inst->decode(w, &c.core);
        const unsigned m = c.inst->vm & 15;
        data_t want = 0;
        const data_t* src = c.r.VR[c.inst->vy];
        reduced r{0};
        // The expected value comes from the arithmetic function itself, so this loop checks which
        // operands, mask and mode reach it, not whether the sum is exact.
        r.w |= ki_inst_arith_vfsum(src, unsigned(c.r.VL), c.r.VM[m], c.inst->cx,
                                   (c.r.PSW >> 12) & 3, &want);
        r.value = want;
        data_t before[256];
        std::memcpy(before, c.r.VR[c.inst->vx], sizeof before);
        expect_result(c, w, execute(c, w), r, before);
    }

    // By hand: 1 - 1 is -0 only when rounding toward minus infinity.
    c.r.VL = 2;
    c.r.VR[2][0] = dbl(1);
    c.r.VR[2][1] = dbl(-1);
    for (auto& m : c.r.VM[0])
        m = ALL;
    for (unsigned rm = 0; rm < 4; ++rm) {
        // The rounding mode is the field at PSW bits 12 and 13, so mode 2, the one that gives -0,
        // is PSW 0x2000.
        c.r.PSW = data_t(rm) << 12;
        EXPECT_EQ(execute(c, word(OPC_VFSUM, VM(0), I(0), I(0), vbytes(6, 2, 0))), EXC_VIST);
        EXPECT_EQ(c.r.VR[6][0], rm == 2 ? MZERO : 0) << rm;
    }
}

}  // namespace
