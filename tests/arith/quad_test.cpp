// The quadruple units against GCC's __float128 in every rounding mode:
// add, subtract, multiply, compare and the four conversions on random
// operands biased toward the hard cases, every pair of operand classes, and
// the edge cases as a table. ARITH_CASES sets the random cases per unit and
// mode.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "kisim/arith/ki_arith.h"
#include "tests/arith/float_operands.h"
#include "tests/arith/quad_oracle.h"
#include "tests/arith/float_words.h"

namespace {

typedef unsigned __int128 u128;

constexpr long DEFAULT_CASES = 200000;
constexpr unsigned long long SIGN = 1ull << 63;
// Q_BIAS is the exponent field of 1.0 and Q_EMAX the largest field of a finite number; 32767 marks
// infinities and NaNs.
constexpr long long Q_BIAS = 16383, Q_EMAX = 32766;
constexpr unsigned Q_FRAC_BITS = 112;
constexpr u128 Q_FRAC_MASK = ((u128)1 << Q_FRAC_BITS) - 1;

quad_word qpack(unsigned long long sign, unsigned long long exp, u128 frac)
{
    // The mask lets callers pass a fraction that has run over: 2^112 becomes 0 and leaves the
    // exponent alone. sign must be 0 or 1 and exp below 32768, as neither is masked.
    frac &= Q_FRAC_MASK;
    return {sign << 63 | exp << 48 | (unsigned long long)(frac >> 64), (unsigned long long)frac};
}

unsigned long long qexp(quad_word w) { return (w.hi >> 48) & 0x7FFF; }
u128 qfrac(quad_word w) { return ((u128)w.hi << 64 | w.lo) & Q_FRAC_MASK; }

using ::hex;   // the word form, beside the quadruple one

std::string hex(quad_word w)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%016llx_%016llx", w.hi, w.lo);
    return buf;
}

// Random quadruple operands: fractions that make ties, carries and borrow
// chains likely; exponent differences around the guard positions and the
// alignment limit; products and conversions at the range edges.
class quad_operands {
public:
    explicit quad_operands(unsigned long long seed) : rng_(seed) {}

    unsigned long long bits() { return rng_(); }
    unsigned long long below(unsigned long long n) { return rng_() % n; }
    bool chance(unsigned percent) { return below(100) < percent; }

    u128 wide() { return (u128)bits() << 64 | bits(); }

    // Long runs of ones carry far when rounded, and single bits make ties. With n = 4, case 3 sets
    // the bits from 4 up and case 4 the bits 0 to 3. The AND of three words sets about one bit in
    // eight, the OR of two about three in four.
    u128 fraction()
    {
        const unsigned n = (unsigned)below(Q_FRAC_BITS);
        switch (below(8)) {
        case 0:
            return Q_FRAC_MASK;
        case 1:
            return 0;
        case 2:
            return (u128)1 << n;
        case 3:
            return Q_FRAC_MASK & ~(((u128)1 << n) - 1);
        case 4:
            return ((u128)1 << n) - 1;
        case 5:
            return wide() & wide() & wide() & Q_FRAC_MASK;
        case 6:
            return (wide() | wide()) & Q_FRAC_MASK;
        default:
            return wide() & Q_FRAC_MASK;
        }
    }

    // One case in five lies near the smallest normal exponent, one near the largest and one around
    // 1.0; the rest spread over the whole normal range.
    long long exponent()
    {
        switch (below(5)) {
        case 0:
            return 1 + (long long)below(64);
        case 1:
            return Q_EMAX - (long long)below(64);
        case 2:
            return Q_BIAS - 64 + (long long)below(128);
        default:
            return 1 + (long long)below(Q_EMAX);
        }
    }

    quad_word normal_at(unsigned long long sign, long long e)
    {
        // Callers compute e from differences and may leave the range. Below it, four in five
        // become the smallest normal exponent and the others get field 0, a zero or a denormal.
        // Above it, e is held at the largest finite exponent.
        if (e < 1)
            e = chance(80) ? 1 : 0;
        if (e > Q_EMAX)
            e = Q_EMAX;
        return qpack(sign, (unsigned long long)e, fraction());
    }

    quad_word normal() { return normal_at(bits() & 1, exponent()); }

    quad_word special()
    {
        const unsigned long long s = bits() & 1;
        const u128 quiet = (u128)1 << 111;
        switch (below(8)) {
        case 0:
            return qpack(s, 0, 0);
        case 1:
            // The low bit keeps the fraction nonzero, since fraction() can return 0 and that would
            // make a zero.
            return qpack(s, 0, fraction() | 1);  // denormal
        case 2:
            return qpack(s, 32767, 0);
        case 3:
            return qpack(s, 32767, quiet | fraction());
        case 4:
            // With the quiet bit cleared the fraction might be 0, which would be an infinity, so
            // the low bit is set.
            return qpack(s, 32767, (fraction() & ~quiet) | 1);  // signalling
        case 5:
            return qpack(s, 1, fraction());
        case 6:
            return qpack(s, (unsigned long long)Q_EMAX, fraction());
        default:
            return qpack(s, (unsigned long long)Q_BIAS, 0);
        }
    }

    // Draws a, then places b at an exponent distance d from it. Small distances give long
    // cancellations, large ones leave b to rounding alone.
    std::pair<quad_word, quad_word> add_pair()
    {
        if (chance(10))
            return {special(), chance(50) ? special() : normal()};
        const quad_word a = normal();
        long long d;
        switch (below(5)) {
        case 0:
            d = (long long)below(4);
            break;
        case 1:
            d = 110 + (long long)below(8);  // around the precision
            break;
        case 2:
            d = 117 + (long long)below(8);  // around the alignment limit
            break;
        case 3:
            d = (long long)below(260);
            break;
        default:
            d = 0;
            break;
        }
        // b may be the larger operand as well, so the alignment is tried in both directions.
        if (chance(50))
            d = -d;
        const unsigned long long sign = (a.hi >> 63) ^ (bits() & 1);
        quad_word b = normal_at(sign, (long long)qexp(a) - d);
        if (chance(15)) {  // near-cancellation
            // The operands have opposite signs, the same exponent and fractions at most 3 units
            // apart, so their sum cancels almost completely, or to an exact zero when delta is 0.
            // If the fraction wraps at its end, qpack cuts it and the pair is merely an ordinary
            // one.
            const u128 delta = below(4);
            const u128 f = chance(50) ? qfrac(a) + delta : qfrac(a) - delta;
            b = qpack((a.hi >> 63) ^ 1, qexp(a), f);
        }
        return chance(50) ? std::make_pair(a, b) : std::make_pair(b, a);
    }

    std::pair<quad_word, quad_word> mul_pair()
    {
        if (chance(10))
            return {special(), chance(50) ? special() : normal()};
        const quad_word a = normal();
        // The exponent field the product should have before normalization. Cases 0 and 1 put it
        // from -2 to 3 and from Q_EMAX - 2 to Q_EMAX + 2, across the underflow and overflow
        // limits.
        long long target;
        switch (below(4)) {
        case 0:
            target = -2 + (long long)below(6);
            break;
        case 1:
            target = Q_EMAX - 2 + (long long)below(5);
            break;
        default:
            target = 1 + (long long)below(Q_EMAX);
            break;
        }
        // The product's field is ea + eb - Q_BIAS, solved here for eb. With a = 1.0 and target 1,
        // b gets field 1, the smallest normal exponent.
        quad_word b = normal_at(bits() & 1, target - (long long)qexp(a) + Q_BIAS);
        if (chance(25)) {  // significands whose product is near a power of two
            // b's significand becomes about 2 / ma, so the product lands just below, at or just
            // above 2, where one bit decides whether it must be normalized. For ma = 1 the
            // quotient is 2, the fraction becomes 2^112 and qpack reduces it to 0.
            const __float128 ma = 1 + (__float128)qfrac(a) / ((__float128)((u128)1 << 112));
            const __float128 inv = 2 / ma;  // in (1, 2]
            u128 mb = (u128)((inv - 1) * (__float128)((u128)1 << 112)) + below(3);
            b = qpack(b.hi >> 63, qexp(b), mb);
        }
        return {a, b};
    }

    // A quadruple near the range of a narrower format of the given bias and
    // largest exponent, with the bits around its last place random.
    quad_word near_range(long long bias, long long emax)
    {
        if (chance(8))
            return special();
        // For double this is 16383 - 1023 = 15360, so normal doubles have the fields 15361 to
        // 17406. Case 0 straddles the lower end and case 1 the upper one, and the default stays
        // inside.
        const long long base = Q_BIAS - bias;  // the narrower exponent 0
        long long e;
        switch (below(4)) {
        case 0:
            e = base - 2 + (long long)below(5);
            break;
        case 1:
            e = base + emax - 2 + (long long)below(5);
            break;
        case 2:
            e = exponent();
            break;
        default:
            e = base + 1 + (long long)below(emax);
            break;
        }
        return normal_at(bits() & 1, e);
    }

private:
    std::mt19937_64 rng_;
};

struct mismatch_log {
    long count = 0;
    std::string shown;
    void add(const std::string& line)
    {
        // Counts every mismatch but keeps the text of the first eight, so a broken unit does not
        // flood the output.
        if (count++ < 8)
            shown += line + "\n";
    }
};

std::string mode_name(unsigned rm)
{
    static const char* names[] = {"rz", "rp", "rm", "rn"};
    return names[rm];
}

// The parameter is the rounding mode 0-3, which is also added to the seeds so that the modes see
// different operands.
class QuadVsHost : public ::testing::TestWithParam<unsigned> {};

TEST_P(QuadVsHost, AddSubtractAndMultiplyAgree)
{
    const unsigned rm = GetParam();
    quad_operands gen(0x0AD0000ull + rm);
    const long cases = arith_cases(DEFAULT_CASES);
    mismatch_log log;
    for (long i = 0; i < cases; ++i) {
        const quad_op op = i % 3 == 0 ? quad_op::add : i % 3 == 1 ? quad_op::sub : quad_op::mul;
        const auto [a, b] = op == quad_op::mul ? gen.mul_pair() : gen.add_pair();
        // The pattern makes a unit that leaves its result unwritten show up as a mismatch.
        quad_word r = {0x0123456789ABCDEFull, 0x0123456789ABCDEFull};
        // Subtraction goes through the add unit with b's sign flipped, while the oracle really
        // subtracts. For a NaN b the flip makes no difference to the expected result, which is the
        // default NaN.
        const unsigned long long exc =
            op == quad_op::mul ? ki_inst_arith_fmq(a.hi, a.lo, b.hi, b.lo, &r.hi, &r.lo, rm)
            : op == quad_op::add
                ? ki_inst_arith_faq(a.hi, a.lo, b.hi, b.lo, &r.hi, &r.lo, rm)
                : ki_inst_arith_faq(a.hi, a.lo, b.hi ^ SIGN, b.lo, &r.hi, &r.lo, rm);
        const quad_result want = host_quad(op, a, b, rm);
        if (r.hi != want.r.hi || r.lo != want.r.lo || exc != want.exc)
            log.add("op " + std::to_string((int)op) + " " + hex(a) + " " + hex(b) + " = " + hex(r) +
                    " exc " + hex(exc) + ", host " + hex(want.r) + " exc " + hex(want.exc));
    }
    EXPECT_EQ(log.count, 0) << log.shown;
}

// The compare word expected from the host's difference.
std::pair<unsigned long long, unsigned long long> expected_fcq(quad_word a, quad_word b, unsigned rm)
{
    const quad_difference d = host_quad_difference(a, b, rm);
    if (d.unordered)
        return {0xFFF8000000000000ull, EXC_INVE};
    const auto is_inf = [](quad_word w, unsigned long long s) {
        return qexp(w) == 32767 && qfrac(w) == 0 && (w.hi >> 63) == s;
    };
    // Infinities are settled before the difference is used, because inf - inf is a NaN and its
    // sign says nothing. Equal ones give a zero, negative when rounding down, just as an exact x -
    // x does.
    if ((is_inf(a, 0) && is_inf(b, 0)) || (is_inf(a, 1) && is_inf(b, 1)))
        return {rm == RM_RM ? SIGN : 0, 0};
    // Equal infinities are gone by now, so a positive infinity in a or a negative one in b means
    // that a is greater.
    if (is_inf(a, 0) || is_inf(b, 1))
        return {0x7FF0000000000000ull, 0};
    if (is_inf(a, 1) || is_inf(b, 0))
        return {0xFFF0000000000000ull, 0};
    const unsigned long long sign = d.negative ? SIGN : 0;
    // A difference that underflowed has zero false and so gives an infinity, which keeps two
    // distinct normal numbers from comparing equal.
    return {d.zero ? sign : sign | 0x7FF0000000000000ull, 0};
}

TEST_P(QuadVsHost, CompareAgrees)
{
    const unsigned rm = GetParam();
    quad_operands gen(0xC0A0000ull + rm);
    const long cases = arith_cases(DEFAULT_CASES) / 2;
    mismatch_log log;
    for (long i = 0; i < cases; ++i) {
        auto [a, b] = gen.add_pair();
        // Every fifth pair is made equal, to exercise the sign of an exact zero and NaNs or
        // infinities against themselves.
        if (i % 5 == 0)
            b = a;  // equal operands
        unsigned long long r = 0x0123456789ABCDEFull;
        const unsigned long long exc = ki_inst_arith_fcq(a.hi, a.lo, b.hi, b.lo, &r, rm);
        const auto [want, want_exc] = expected_fcq(a, b, rm);
        if (r != want || exc != want_exc)
            log.add(hex(a) + " " + hex(b) + " = " + hex(r) + " exc " + hex(exc) + ", want " +
                    hex(want) + " exc " + hex(want_exc));
    }
    EXPECT_EQ(log.count, 0) << log.shown;
}

TEST_P(QuadVsHost, ConversionsAgree)
{
    const unsigned rm = GetParam();
    quad_operands gen(0xC0C0000ull + rm);
    float_operands dbl(TEST_DBL, 0xD0000ull + rm), sgl(TEST_SGL, 0x50000ull + rm);
    const long cases = arith_cases(DEFAULT_CASES) / 2;
    mismatch_log log;
    for (long i = 0; i < cases; ++i) {
        // The bias and largest finite exponent field of double and of single, so that overflow,
        // underflow and rounding all occur in the narrowing.
        const quad_word to_dbl = gen.near_range(1023, 2046), to_sgl = gen.near_range(127, 254);
        unsigned long long r = 0x0123456789ABCDEFull;
        unsigned long long exc = ki_inst_arith_qad2dbl(to_dbl.hi, to_dbl.lo, &r, rm);
        quad_result want = host_qad2dbl(to_dbl, rm);
        // Narrowed host results sit in the high word of the pair; the low word is zero and is not
        // compared.
        if (r != want.r.hi || exc != want.exc)
            log.add("qad2dbl " + hex(to_dbl) + " = " + hex(r) + " exc " + hex(exc) + ", host " +
                    hex(want.r.hi) + " exc " + hex(want.exc));
        exc = ki_inst_arith_qad2sgl(to_sgl.hi, to_sgl.lo, &r, rm);
        want = host_qad2sgl(to_sgl, rm);
        if (r != want.r.hi || exc != want.exc)
            log.add("qad2sgl " + hex(to_sgl) + " = " + hex(r) + " exc " + hex(exc) + ", host " +
                    hex(want.r.hi) + " exc " + hex(want.exc));

        // Widening is exact; a normal double comes back unchanged.
        const unsigned long long d = i % 4 ? dbl.normal() : dbl.special();
        const unsigned long long s = i % 4 ? sgl.normal() : sgl.special();
        quad_word q;
        exc = ki_inst_arith_dbl2qad(d, &q.hi, &q.lo);
        want = host_dbl2qad(d);
        if (q.hi != want.r.hi || q.lo != want.r.lo || exc != want.exc)
            log.add("dbl2qad " + hex(d) + " = " + hex(q) + ", host " + hex(want.r));
        // The round trip is limited to normal operands, since a denormal would come back as a zero
        // and a NaN might lose its payload. No exception is expected in any mode, as nothing is
        // rounded.
        if (i % 4) {
            unsigned long long back;
            if (ki_inst_arith_qad2dbl(q.hi, q.lo, &back, rm) != 0 || back != d)
                log.add("dbl2qad/qad2dbl " + hex(d) + " came back as " + hex(back));
        }
        exc = ki_inst_arith_sgl2qad(s, &q.hi, &q.lo);
        want = host_sgl2qad(s);
        if (q.hi != want.r.hi || q.lo != want.r.lo || exc != want.exc)
            log.add("sgl2qad " + hex(s) + " = " + hex(q) + ", host " + hex(want.r));
    }
    EXPECT_EQ(log.count, 0) << log.shown;
}

// Two members of each operand class and sign.
std::vector<quad_word> class_members()
{
    std::vector<quad_word> v;
    // The first two entries below have this bit clear and a nonzero fraction, so they are
    // signalling NaNs; the next two have it set. With eleven entries for each sign the list has 22
    // members.
    const u128 quiet = (u128)1 << 111;
    for (unsigned long long s = 0; s < 2; ++s)
        for (const quad_word w :
             {qpack(s, 32767, 1), qpack(s, 32767, quiet >> 1), qpack(s, 32767, quiet),
              qpack(s, 32767, quiet | 9), qpack(s, 32767, 0), qpack(s, 0, 0), qpack(s, 0, 1),
              qpack(s, 0, Q_FRAC_MASK), qpack(s, Q_BIAS, 0), qpack(s, 1, Q_FRAC_MASK),
              qpack(s, Q_EMAX, 3)})
            v.push_back(w);
    return v;
}

TEST_P(QuadVsHost, EveryClassPairAgrees)
{
    const unsigned rm = GetParam();
    const auto members = class_members();
    for (const auto& a : members)
        for (const auto& b : members) {
            // Subtraction needs no turn of its own, because the members come in both signs and a +
            // (-b) is among the pairs.
            for (const quad_op op : {quad_op::add, quad_op::mul}) {
                quad_word r;
                const unsigned long long exc =
                    op == quad_op::add ? ki_inst_arith_faq(a.hi, a.lo, b.hi, b.lo, &r.hi, &r.lo, rm)
                                       : ki_inst_arith_fmq(a.hi, a.lo, b.hi, b.lo, &r.hi, &r.lo, rm);
                const quad_result want = host_quad(op, a, b, rm);
                // Comparing the hex strings lets a failure print both words of each value in
                // readable form.
                ASSERT_EQ(hex(r), hex(want.r)) << (int)op << " " << hex(a) << " " << hex(b);
                ASSERT_EQ(exc, want.exc) << (int)op << " " << hex(a) << " " << hex(b);
            }
            unsigned long long r;
            const unsigned long long exc = ki_inst_arith_fcq(a.hi, a.lo, b.hi, b.lo, &r, rm);
            const auto [want, want_exc] = expected_fcq(a, b, rm);
            ASSERT_EQ(r, want) << "fcq " << hex(a) << " " << hex(b);
            ASSERT_EQ(exc, want_exc) << "fcq " << hex(a) << " " << hex(b);
        }
}

// The range excludes its end, so the modes are 0 to 3, and the suffix of each test name is rz, rp,
// rm or rn.
INSTANTIATE_TEST_SUITE_P(Modes, QuadVsHost, ::testing::Range(0u, 4u),
                         [](const auto& info) { return mode_name(info.param); });

// ---- Edge cases ----

constexpr unsigned long long DINF = 0x7FF0000000000000ull;
constexpr unsigned long long DNAN = 0xFFF8000000000000ull;

// The operands of the table pass through the widening unit, so a fault in dbl2qad would show here
// as well.
quad_word Q(double d)
{
    quad_word q;
    ki_inst_arith_dbl2qad(std::bit_cast<unsigned long long>(d), &q.hi, &q.lo);
    return q;
}

constexpr unsigned ALL = 0xF;
// One bit for each rounding mode: M(2) is 4, and ALL & ~M(2) is 0xB, the modes 0, 1 and 3.
constexpr unsigned M(unsigned m) { return 1u << m; }

TEST(QuadEdges, CompareTable)
{
    // The smallest normal number and its successor differ by 2^-16494, a denormal that is flushed
    // to zero. The compare must still report less.
    const quad_word qmin = qpack(0, 1, 0), qmin_next = qpack(0, 1, 1);
    struct row {
        const char* what;
        quad_word a, b;
        unsigned modes;
        unsigned long long r, exc;
    };
    // Rows whose zero result takes its sign from the rounding mode are limited by modes. The two
    // distinct denormals count as equal, because both are read as zeros.
    const row rows[] = {
        {"equal", Q(0.1), Q(0.1), ALL & ~M(2), 0, 0},
        {"equal down", Q(0.1), Q(0.1), M(2), SIGN, 0},
        {"+0, -0", Q(0.0), Q(-0.0), M(3), 0, 0},
        {"-0, +0", Q(-0.0), Q(0.0), M(3), SIGN, 0},
        {"quiet NaN", qpack(0, 32767, (u128)1 << 111), Q(1.0), ALL, DNAN, EXC_INVE},
        {"1 < 2", Q(1.0), Q(2.0), ALL, DINF | SIGN, 0},
        {"2 > 1", Q(2.0), Q(1.0), ALL, DINF, 0},
        {"difference underflows", qmin, qmin_next, ALL, DINF | SIGN, 0},
        {"distinct denormals", qpack(0, 0, 5), qpack(0, 0, 9), M(3), 0, 0},
        {"inf, inf", Q(INFINITY), Q(INFINITY), M(3), 0, 0},
        {"-inf, inf", Q(-INFINITY), Q(INFINITY), ALL, DINF | SIGN, 0},
    };
    for (const auto& c : rows)
        for (unsigned rm = 0; rm < 4; ++rm) {
            if (!(c.modes & M(rm)))
                continue;
            // No row expects 1, so a result left unwritten fails.
            unsigned long long r = 1;
            const unsigned long long exc = ki_inst_arith_fcq(c.a.hi, c.a.lo, c.b.hi, c.b.lo, &r, rm);
            EXPECT_EQ(r, c.r) << c.what << " mode " << rm;
            EXPECT_EQ(exc, c.exc) << c.what << " mode " << rm;
        }
}

TEST(QuadEdges, ConversionTable)
{
    // Just above the largest double, and below the smallest normal double.
    const quad_word above_max = qpack(0, 15360 + 2047, 0);
    // This value is exactly representable as a denormal double, so nothing is lost in rounding,
    // and yet the flush must report both underflow and inexact.
    const quad_word below_min = qpack(1, 15360, (u128)1 << 111);  // -1.5 * 2^-1023
    const unsigned long long DMAX = 0x7FEFFFFFFFFFFFFFull;
    // Indexed by mode for a positive overflow: toward zero and down stop at the largest double, up
    // and to nearest go to infinity.
    const unsigned long long over[4] = {DMAX, DINF, DMAX, DINF};
    for (unsigned rm = 0; rm < 4; ++rm) {
        unsigned long long r;
        EXPECT_EQ(ki_inst_arith_qad2dbl(above_max.hi, above_max.lo, &r, rm), EXC_FOFE | EXC_INEE);
        EXPECT_EQ(r, over[rm]) << rm;
        EXPECT_EQ(ki_inst_arith_qad2dbl(below_min.hi, below_min.lo, &r, rm), EXC_FUFE | EXC_INEE);
        EXPECT_EQ(r, SIGN) << rm;
    }
    // A denormal double widens to a signed zero; a signalling NaN to a
    // quiet one of its sign, with EXC_INVE.
    quad_word q;
    EXPECT_EQ(ki_inst_arith_dbl2qad(SIGN | 5, &q.hi, &q.lo), 0u);
    EXPECT_EQ(hex(q), hex(quad_word{SIGN, 0}));
    EXPECT_EQ(ki_inst_arith_dbl2qad(0x7FF0000000000001ull, &q.hi, &q.lo), EXC_INVE);
    EXPECT_EQ(hex(q), hex(quad_word{0x7FFF800000000000ull, 0}));
    // A negative NaN that is already quiet raises nothing. Its lowest payload bit is dropped, and
    // sign and quiet bit remain.
    EXPECT_EQ(ki_inst_arith_sgl2qad(0xFFC0000100000000ull, &q.hi, &q.lo), 0u);
    EXPECT_EQ(hex(q), hex(quad_word{0xFFFF800000000000ull, 0}));
}

TEST(QuadEdges, AllOnesSignificandsRoundWithin113Bits)
{
    const quad_word ones = qpack(0, Q_BIAS, Q_FRAC_MASK);  // 2 - 2^-112
    quad_word r;
    // Between 2 and 4 the last place is worth 2^-111, so the 2^-224 term is far below half of it:
    // it rounds away and leaves just the inexact exception. 4 - 2^-110 is 2 * (2 - 2^-111), whose
    // fraction is all ones but for the last bit.
    EXPECT_EQ(ki_inst_arith_fmq(ones.hi, ones.lo, ones.hi, ones.lo, &r.hi, &r.lo, RM_RN), EXC_INEE);
    // (2 - 2^-112)^2 = 4 - 2^-110 + 2^-224: rounds to 4 - 2^-110.
    EXPECT_EQ(hex(r), hex(qpack(0, Q_BIAS + 1, Q_FRAC_MASK - 1)));
}

}  // namespace
