// Vector floating-point arithmetic and conversions, executed by the core,
// against the slow reference of the element rules with the scalar units as
// the element oracle: operand order, rounding mode from PSW, forms, masks,
// scalar operands; and the members' own edge cases as tables.
#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <random>

#include "tests/support/vec_step.h"
#include "kisim/arith/ki_arith.h"
#include "tests/support/inst_encoder.h"
#include "kisim/vector/ki_vec_float_fast.h"
#include "tests/arith/host_fpu_oracle.h"
#include "tests/support/vec_reference.h"

namespace {

using namespace isa;

using binary_fn = unsigned long long (*)(unsigned long long, unsigned long long,
                                         unsigned long long*, unsigned long long);

// Bit 63 is the sign of a double and also of a single held in the upper half, so one mask serves
// both once a lower item has been shifted up.
constexpr data_t SIGN = 1ull << 63;

// Takes the two-bit rounding mode from PSW bits 13..12. The units get it as an argument, so each
// factory below reads it before the instruction runs.
data_t psw_rm(const Core& k)
{
    return (k.user_pre->PSW >> 12) & 3;
}

// Repeats the upper half in the lower one: 0x3FF0000012345678 becomes 0x3FF000003FF00000. A packed
// operation then sees the same single in both items.
data_t ycp_upper(data_t s)
{
    return (s & 0xFFFFFFFF00000000ull) | (s >> 32);
}

// The form table: a double unit on the whole words; a single unit on the
// words as they are (upper item) or shifted up by 32 (lower item, result
// shifted back down).
data_t by_part(vec_part p, data_t y, data_t z, binary_fn sgl, binary_fn dbl, data_t rm,
               exe_except_t& exc)
{
    data_t r = 0;
    if (p == vec_part::whole)
        exc |= dbl(y, z, &r, rm);
    else if (p == vec_part::upper)
        exc |= sgl(y, z, &r, rm);
    else {
        // The single units take and return their value in the upper half. Shifting by 32 brings
        // the lower item there and drops the upper item, which must not influence the result.
        exc |= sgl(y << 32, z << 32, &r, rm);
        // Leaves the upper half of r zero, so a lower result carries nothing that belongs to the
        // other item.
        r >>= 32;
    }
    return r;
}

// Moves an item to where the single units expect it. Whole words and upper items are there
// already, and their lower bits are passed on unmasked.
data_t shift_in(vec_part p, data_t v)
{
    return p == vec_part::lower ? v << 32 : v;
}

// The inverse of shift_in for results: a lower item returns to bits 31..0 with zeros above it. Use
// the two as a pair around a unit call.
data_t shift_out(vec_part p, data_t v)
{
    return p == vec_part::lower ? v >> 32 : v;
}

// A member under test: its opcode, the rules it follows, and its element
// unit built from the instruction and the registers before execution.
struct member {
    const char* name;
    unsigned long long op;
    vec_rules_t rules;
    // Called once per instruction, after decoding and before execution. The function it returns is
    // then called for each item, so whatever depends on the initial state has to be captured here.
    std::function<vec_ref_unit(const inst_fields_t&, Core&)> unit;
    // Null accepts every random word. Otherwise a word for which it returns false is skipped and
    // another one drawn.
    bool (*word_ok)(const inst_fields_t&) = nullptr;  // words the reference covers
};

// Rules for members that have packed and single forms: a scalar y with ycp has its upper half
// repeated, and y follows the cs bit unless the caller says otherwise. The forms stay at their
// default.
constexpr vec_rules_t flt(vec_odd_m odd, vec_y y = vec_y::by_cs)
{
    return {.odd_m = odd, .ycp = vec_ycp::upper, .y = y};
}

// Makes an element unit for a two-operand operation. Subtraction is an addition with the sign of z
// flipped, so VFSB needs no unit of its own. Everything is captured by value, so rm stays as it
// was before execution.
vec_ref_unit binary(binary_fn sgl, binary_fn dbl, data_t rm, bool neg_z)
{
    return [=](vec_part p, data_t y, data_t z, unsigned, bool, exe_except_t& exc) {
        // The subtrahend's sign: bit 63 of the whole word or of the item.
        const data_t flip = p == vec_part::lower ? 1ull << 31 : SIGN;
        // The flip happens before by_part shifts the item, which is why a lower item needs bit 31:
        // after the shift by 32 it arrives at bit 63.
        return by_part(p, y, neg_z ? z ^ flip : z, sgl, dbl, rm, exc);
    };
}

// z * w + y in the unit's order (multiplicand, multiplier, addend).
vec_ref_unit fused(const inst_fields_t& f, Core& k, bool neg_product, bool neg_addend)
{
    // All four multiply-add members come from here and differ just in the two sign flags. Mode and
    // scalar are read now, while the registers still hold their values from before execution.
    const data_t rm = psw_rm(k);
    // Read even if z is a vector; the value is used just when cs2 is set. The scalar comes from
    // the sy field, the one field there is for a scalar operand.
    data_t sz = rv_read_ysr(k.user_pre, f.cy, f.sy, f.op);
    if (f.ycp)
        sz = ycp_upper(sz);
    const bool z_scalar = f.cs2;
    const unsigned vw = f.vw;
    // The lambda keeps a pointer, not a copy, because w is fetched per element while the reference
    // runs. The core must outlive the unit and be the one the reference works on.
    Core* core = &k;
    return [=](vec_part p, data_t y, data_t z, unsigned i, bool, exe_except_t& exc) {
        const data_t w = core->get_vreg(TQ_VR, vw, int(i));
        const data_t zz = z_scalar ? sz : z;
        // Here the flip follows shift_in, so bit 63 is right for every part, unlike in binary(),
        // where the flip comes first.
        const data_t a = shift_in(p, y) ^ (neg_addend ? SIGN : 0);
        // Flipping one factor negates the product before the single rounding at the end. Negating
        // the rounded result instead would differ in the directed rounding modes.
        const data_t b = shift_in(p, zz) ^ (neg_product ? SIGN : 0);
        data_t r = 0;
        // The argument order is z, w, y. With both flags set, y = 100, z = 1 and w = 2 give -(1 *
        // 2) - 100 = -102.
        exc |= p == vec_part::whole ? ki_inst_arith_fmadbl(b, shift_in(p, w), a, &r, rm)
                                    : ki_inst_arith_fmasgl(b, shift_in(p, w), a, &r, rm);
        return shift_out(p, r);
    };
}

// Words asking for a scalar y and a scalar z at once are illegal for the multiply-add members.
// They are left to the table of illegal forms, since fused() has no path that raises the
// exception.
bool not_both_scalar(const inst_fields_t& f)
{
    return !(f.cs && f.cs2);
}

// Builds the table that drives the main comparison. An entry joins an opcode with its rules and a
// factory for its element unit; an opcode whose bits select different conversions has two entries
// with complementary or disjoint word filters.
std::vector<member> members()
{
    // The two rules differ in what an odd mask number returns in the packed form: EXC_ILOP
    // together with EXC_VIST for VFAD, VFSB and VFMP, EXC_ILOP alone for the others.
    const vec_rules_t word_ilop = flt(vec_odd_m::with_word), alone = flt(vec_odd_m::ilop_alone);
    const vec_rules_t seed = flt(vec_odd_m::ilop_alone, vec_y::vector);
    // For members without packed items: the unit gets the whole word, and a single operand is
    // expected in its upper half.
    const vec_rules_t whole_y{.forms = vec_forms::whole, .y = vec_y::vector};
    const vec_rules_t items_y = flt(vec_odd_m::ilop_alone, vec_y::vector);
    const auto rm_of = [](Core& k) { return psw_rm(k); };
    std::vector<member> m = {
        {"VFAD", OPC_VFAD, word_ilop, [=](const inst_fields_t&, Core& k) {
             return binary(ki_inst_arith_fadsgl, ki_inst_arith_faddbl, rm_of(k), false); }},
        {"VFSB", OPC_VFSB, word_ilop, [=](const inst_fields_t&, Core& k) {
             return binary(ki_inst_arith_fadsgl, ki_inst_arith_faddbl, rm_of(k), true); }},
        {"VFMP", OPC_VFMP, word_ilop, [=](const inst_fields_t&, Core& k) {
             return binary(ki_inst_arith_fmpsgl, ki_inst_arith_fmpdbl, rm_of(k), false); }},
        {"VFCP", OPC_VFCP, alone, [=](const inst_fields_t&, Core& k) {
             return binary(ki_inst_arith_fcpsgl, ki_inst_arith_fcpdbl, rm_of(k), false); }},
        {"VFCM", OPC_VFCM, alone, [=](const inst_fields_t& f, Core& k) -> vec_ref_unit {
             // cs2 does not mean a scalar z here; it is handed to the compare unit as its min
             // argument. That extra argument is why binary() cannot be used.
             const data_t rm = rm_of(k), min = f.cs2;
             return [=](vec_part p, data_t y, data_t z, unsigned, bool, exe_except_t& exc) {
                 data_t r = 0;
                 exc |= p == vec_part::whole
                            ? ki_inst_arith_fcmdbl(y, z, &r, min, rm)
                            : ki_inst_arith_fcmsgl(shift_in(p, y), shift_in(p, z), &r, min, rm);
                 return shift_out(p, r);
             }; }},
        {"VFMAD", OPC_VFMAD, alone, [](const inst_fields_t& f, Core& k) {
             return fused(f, k, false, false); }, not_both_scalar},
        {"VFMSB", OPC_VFMSB, alone, [](const inst_fields_t& f, Core& k) {
             return fused(f, k, false, true); }, not_both_scalar},
        {"VFNMAD", OPC_VFNMAD, alone, [](const inst_fields_t& f, Core& k) {
             // Both signs are flipped, giving -(z * w) - y. VFMSB flips just the addend and VFNMSB
             // just the product.
             return fused(f, k, true, true); }, not_both_scalar},
        {"VFNMSB", OPC_VFNMSB, alone, [](const inst_fields_t& f, Core& k) {
             return fused(f, k, true, false); }, not_both_scalar},
        {"VRCP", OPC_VRCP, seed, [](const inst_fields_t&, Core&) -> vec_ref_unit {
             return [](vec_part p, data_t y, data_t, unsigned, bool, exe_except_t& exc) {
                 data_t r = 0;
                 // The reciprocal unit takes no rounding mode, so this factory reads nothing from
                 // the core.
                 exc |= p == vec_part::whole ? ki_inst_arith_rcpdbl(y, &r)
                                             : ki_inst_arith_rcpsgl(shift_in(p, y), &r);
                 return shift_out(p, r);
             }; }},
        {"VRSQRT", OPC_VRSQRT, seed, [](const inst_fields_t& f, Core&) -> vec_ref_unit {
             // cs2 is passed through as the unit's last argument, for doubles and singles alike.
             const data_t zero = f.cs2;
             return [=](vec_part p, data_t y, data_t, unsigned, bool, exe_except_t& exc) {
                 data_t r = 0;
                 exc |= p == vec_part::whole ? ki_inst_arith_rsqrtdbl(y, &r, zero)
                                             : ki_inst_arith_rsqrtsgl(shift_in(p, y), &r, zero);
                 return shift_out(p, r);
             }; }},
        {"VFDV", OPC_VFDV, vec_rules_t{.forms = vec_forms::whole, .ycp = vec_ycp::upper, .stop_on_ilop = true},
         [=](const inst_fields_t& f, Core& k) -> vec_ref_unit {
             const data_t rm = rm_of(k);
             const data_t sz = rv_read_ysr(k.user_pre, f.cy, f.sy, f.op);  // never half-copied
             // The form is always whole, so cx and not the part chooses between single and double
             // division.
             const bool single = f.cx, z_scalar = f.cs2, illegal = f.cs && f.cs2;
             return [=](vec_part, data_t y, data_t z, unsigned, bool, exe_except_t& exc) {
                 // The refusal is raised per element rather than up front. With no active element
                 // the unit is never called and no exception appears; otherwise stop_on_ilop ends
                 // the run at the first one.
                 if (illegal) {
                     exc |= EXC_ILOP;
                     return data_t(0);
                 }
                 data_t r = 0;
                 const data_t d = z_scalar ? sz : z;
                 exc |= single ? ki_inst_arith_fdvsgl(y, d, &r, rm) : ki_inst_arith_fdvdbl(y, d, &r, rm);
                 return r;
             }; }},
        {"VFSQRT", OPC_VFSQRT, whole_y, [=](const inst_fields_t& f, Core& k) -> vec_ref_unit {
             const data_t rm = rm_of(k);
             const bool single = f.cx;
             return [=](vec_part, data_t y, data_t, unsigned, bool, exe_except_t& exc) {
                 data_t r = 0;
                 exc |= single ? ki_inst_arith_fsqrtsgl(y, &r, rm) : ki_inst_arith_fsqrtdbl(y, &r, rm);
                 return r;
             }; }},
        {"VFIXX", OPC_VFIXX, whole_y, [=](const inst_fields_t& f, Core& k) -> vec_ref_unit {
             // The rounding selector sits in bits 11..8 of the d field and goes to the unit next
             // to the PSW mode.
             const data_t rm = rm_of(k), round = (f.d >> 8) & 15;
             return [=](vec_part, data_t y, data_t, unsigned, bool, exe_except_t& exc) {
                 data_t r = 0;
                 exc |= ki_inst_arith_dblfix2dbl(y, &r, round, rm);
                 return r;
             }; }},
        {"VFLTX", OPC_VFLTX, whole_y, [=](const inst_fields_t&, Core& k) -> vec_ref_unit {
             const data_t rm = rm_of(k);
             return [=](vec_part, data_t y, data_t, unsigned, bool, exe_except_t& exc) {
                 data_t r = 0;
                 // The integer source is passed by address, unlike the operands of the other
                 // units.
                 exc |= ki_inst_arith_fltx(&y, &r, rm);
                 return r;
             }; }},
        {"VCVD", OPC_VCVD, whole_y, [](const inst_fields_t&, Core&) -> vec_ref_unit {
             return [](vec_part, data_t y, data_t, unsigned, bool, exe_except_t& exc) {
                 data_t r = 0;
                 // Every finite single is exactly a double, so no rounding mode is needed.
                 exc |= ki_inst_arith_sgl2dbl(y, &r);
                 return r;
             }; }},
        {"VCVS from doubles", OPC_VCVS, whole_y, [=](const inst_fields_t&, Core& k) -> vec_ref_unit {
             // Covers just words with cs clear. With cs set the source is a half, which
             // model_half_items handles.
             const data_t rm = rm_of(k);
             return [=](vec_part, data_t y, data_t, unsigned, bool, exe_except_t& exc) {
                 data_t r = 0;
                 exc |= ki_inst_arith_dbl2sgl(y, &r, rm);
                 return r;
             }; }, [](const inst_fields_t& f) { return !f.cs; }},
        {"VFIX", OPC_VFIX, whole_y, [=](const inst_fields_t& f, Core& k) -> vec_ref_unit {
             // The vz field names no register here; its value is the rounding selector. Words with
             // cs2 set belong to the next entry.
             const data_t rm = rm_of(k), round = f.vz, zext = f.cx2;
             const bool single = f.cx;
             return [=](vec_part, data_t y, data_t, unsigned, bool, exe_except_t& exc) {
                 data_t r = 0;
                 exc |= single ? ki_inst_arith_sglfix2sgl(y, &r, zext, round, rm)
                               : ki_inst_arith_dblfix2sgl(y, &r, zext, round, rm);
                 return r;
             }; }, [](const inst_fields_t& f) { return !f.cs2; }},
        {"VFIX on items", OPC_VFIX, items_y, [=](const inst_fields_t& f, Core& k) -> vec_ref_unit {
             const data_t rm = rm_of(k), round = f.vz;
             return [=](vec_part p, data_t y, data_t, unsigned, bool, exe_except_t& exc) {
                 data_t r = 0;
                 exc |= ki_inst_arith_sglfix2sgl(shift_in(p, y), &r, 1, round, rm);
                 // The integer result arrives in the low half, not the upper one as singles do, so
                 // shift_out would be wrong: an upper item moves up by 32 and a lower one is cut
                 // to 32 bits, which drops any extension.
                 return p == vec_part::upper ? r << 32 : r & 0xFFFFFFFF;
             }; }, [](const inst_fields_t& f) { return f.cs2 && (f.cx || f.cx2); }},
        {"VFLT", OPC_VFLT, whole_y, [=](const inst_fields_t& f, Core& k) -> vec_ref_unit {
             const data_t rm = rm_of(k), single = f.cx;
             return [=](vec_part, data_t y, data_t, unsigned, bool, exe_except_t& exc) {
                 data_t r = 0;
                 exc |= ki_inst_arith_flt(&y, &r, single, rm);
                 return r;
             }; }, [](const inst_fields_t& f) { return !f.cs2; }},
        {"VFLT on items", OPC_VFLT, items_y, [=](const inst_fields_t&, Core& k) -> vec_ref_unit {
             const data_t rm = rm_of(k);
             return [=](vec_part p, data_t y, data_t, unsigned, bool, exe_except_t& exc) {
                 // Integer sources are taken from the low end, so the upper item moves down first.
                 // The result is a single in the upper half again, which is why shift_out fits
                 // here.
                 data_t t = p == vec_part::upper ? y >> 32 : y, r = 0;
                 exc |= ki_inst_arith_flt(&t, &r, 1, rm);
                 return shift_out(p, r);
             }; }, [](const inst_fields_t& f) { return f.cs2 && (f.cx || f.cx2); }},
    };
    return m;
}

TEST(VecFloat, EveryMemberRoutesItsUnitLikeTheReference)
{
    for (const member& mb : members()) {
        SCOPED_TRACE(mb.name);
        // The seed depends on the opcode alone, so a failure repeats and does not change when
        // entries are added or reordered.
        std::mt19937 rng(unsigned(mb.op) * 7 + 1);
        StepCard fast, slow;
        // Aims at 150 accepted words; the limit on n ends the loop even if a filter refuses nearly
        // everything.
        for (int n = 0, done = 0; done < 150 && n < 5000; ++n) {
            vec_randomize(fast.core, rng);
            const data_t w = vec_random_inst(mb.op, rng);
            // Decoding comes first because the filter and the unit factory both read instruction
            // fields.
            fast.inst->decode(w, &fast.core);
            if (mb.word_ok && !mb.word_ok(*fast.inst))
                continue;
            ++done;
            // Both cores must start equal, so the copy is made before either side executes.
            vec_copy_state(slow.core, fast.core);
            SCOPED_TRACE(testing::Message() << "word " << std::hex << w << " VL " << std::dec
                                            << fast.r.VL << " PVL32 " << fast.r.PVL32);
            // Built on slow.core because fused() reads w through that pointer during the reference
            // run. By then execute() has already changed fast.core, possibly including the
            // register of w.
            const vec_ref_unit unit = mb.unit(*fast.inst, slow.core);
            const exe_except_t got = execute(fast, w);
            const exe_except_t want = vec_reference(slow.core, *fast.inst, mb.rules, unit);
            ASSERT_EQ(got, want);
            ASSERT_TRUE(vec_state_equal(fast.core, slow.core));
        }
    }
}

// ---- Conversions between halves and singles ---------------------------------------

// VCVS with cs (half to single) and VCVH (single to half), element by
// element through the Core accessors: each element is rewritten under VM0.
exe_except_t model_half_items(Core& k, const inst_fields_t& f, bool to_half)
{
    user_reg_pre_t& r = *k.user_pre;
    const data_t vl = r.VL;
    // The order of these checks is part of the model: VL first, then the mask number, then PVL32.
    // VCVH with an odd m and PVL32 600 therefore returns EXC_ILOP alone.
    if (vl > 256)
        return EXC_VIST | EXC_ILDT;
    if (vl == 0)
        return EXC_VIST;
    const int m = f.vm & 15;
    // The upper items use mask m and the lower ones m + 1, so m has to be even. It is checked in
    // every form, not just the packed one.
    if (m % 2)
        return EXC_ILOP;
    // 512 is two items for each of 256 elements. The limit holds for VCVH whatever its form, while
    // VCVS from halves has none.
    if (to_half && r.PVL32 > 512)
        return EXC_VIST | EXC_ILDT;
    const data_t rm = psw_rm(k), HI = 0xFFFFFFFF00000000ull, LO = 0xFFFFFFFFull, TOP16 = 0xFFFF000000000000ull;
    exe_except_t w = EXC_VIST;
    for (unsigned i = 0; i < vl; ++i) {
        const data_t y = k.get_vreg(TQ_VR, f.vy, int(i));
        // Starts from the old destination, so an item that is masked off or outside the form keeps
        // its bits.
        data_t v = k.get_vreg(TQ_VR, f.vx, int(i)), t = 0;
        // The upper item is converted in every form except the one with cx2 alone, so also when
        // neither bit is set.
        const bool lower_form = !f.cx && f.cx2;
        if (!lower_form && k.get_vmr(m, int(i))) {
            // A half occupies the top 16 bits of its item: bits 63..48 for the upper one and
            // 31..16 for the lower one.
            w |= to_half ? ki_inst_arith_sgl2hlf(y & HI, &t, rm) : ki_inst_arith_hlf2sgl(y & TOP16, &t);
            // Going to halves, the 16 bits below the result become zero: a single 1.0, 0x3F800000,
            // leaves 0x3C000000 in the item.
            v = (to_half ? t & TOP16 : t & HI) | (v & LO);
        }
        // An odd PVL32 ends in the middle of the last element. With VL 3 and PVL32 5, items 0 to 4
        // exist, and the lower item of element 2 would be item 5.
        const bool last_odd = i == vl - 1 && (r.PVL32 & 1);
        // With m = 0 the lower items are active without consulting VM1.
        if (f.cx2 && !last_odd && (m == 0 || k.get_vmr(m + 1, int(i)))) {
            w |= to_half ? ki_inst_arith_sgl2hlf(y << 32, &t, rm)
                         : ki_inst_arith_hlf2sgl((y << 32) & TOP16, &t);
            v = (v & HI) | (to_half ? (t >> 32) & 0xFFFF0000 : t >> 32);
        }
        // Written back even if neither item was converted; the value is then the old one.
        k.set_vreg(TQ_VR, v, f.vx, int(i), 0);
    }
    return w;
}

TEST(VecFloat, HalfConversionsRewriteEveryElementUnderVM0)
{
    std::mt19937 rng(17);
    StepCard fast, slow;
    for (int n = 0; n < 600; ++n) {
        // Alternates the directions, giving 300 words to each.
        const bool to_half = n % 2;
        vec_randomize(fast.core, rng);
        data_t w = vec_random_inst(to_half ? OPC_VCVH : OPC_VCVS, rng);
        // Forces the half source; without cs the same opcode converts doubles, which this model
        // does not describe.
        if (!to_half)
            w |= data_t(CS) << 48;
        vec_copy_state(slow.core, fast.core);
        fast.inst->decode(w, &fast.core);
        SCOPED_TRACE(testing::Message() << "word " << std::hex << w << " VL " << std::dec
                                        << fast.r.VL << " PVL32 " << fast.r.PVL32);
        const exe_except_t want = model_half_items(slow.core, *fast.inst, to_half);
        ASSERT_EQ(execute(fast, w), want);
        ASSERT_TRUE(vec_state_equal(fast.core, slow.core));
    }
}

// ---- Illegal forms, in the order the checks come ------------------------------------

struct check_row {
    const char* what;
    data_t word;
    // Set separately, so a row can pair a valid VL with a PVL32 over the limit, such as 5 with
    // 600.
    data_t vl, pvl32;
    // The complete returned word. EXC_VIST alone is what a normal run and a run with VL 0 return.
    exe_except_t want;
};

TEST(VecFloat, IllegalFormsWriteNothingAndComeInOrder)
{
    const data_t fma_both = word(OPC_VFMAD, VM(2, CS | CS2), S(1), I(0), vbytes(4, 1, 2, 3));
    // Breaks several rules at once to show their order: the PVL32 limit is reported first, and
    // with a valid PVL32 the odd mask number comes before the two scalars.
    const data_t fma_both_packed = word(OPC_VFMAD, VM(3, CX | CX2 | CS | CS2), S(1), I(0), vbytes(4, 1, 2, 3));
    // cs2 asks for conversion on items, but neither cx nor cx2 selects an item, which makes the
    // word illegal.
    const data_t fix_items_whole = word(OPC_VFIX, VM(0, CS2), I(0), I(0), vbytes(4, 1, 0));
    const data_t flt_items_whole = word(OPC_VFLT, VM(0, CS2), I(0), I(0), vbytes(4, 1, 0));
    const data_t div_both = word(OPC_VFDV, VM(2, CS | CS2), S(1), I(0), vbytes(4, 1, 2));
    const check_row rows[] = {
        {"multiply-add, both scalar, VL 0", fma_both, 0, 0, EXC_VIST},
        {"multiply-add, both scalar", fma_both, 5, 10, EXC_VIST | EXC_ILOP},
        {"multiply-add, both scalar, packed: PVL32 first", fma_both_packed, 5, 600, EXC_VIST | EXC_ILDT},
        {"multiply-add, both scalar, packed: then odd m", fma_both_packed, 5, 10, EXC_ILOP},
        {"VFIX on items, 64-bit form", fix_items_whole, 5, 10, EXC_ILOP},
        {"VFIX on items, 64-bit form, VL 0", fix_items_whole, 0, 0, EXC_VIST},
        {"VFLT on items, 64-bit form", flt_items_whole, 5, 10, EXC_ILOP},
        {"VFAD packed, odd m", word(OPC_VFAD, VM(1, CX | CX2), I(0), I(0), vbytes(4, 1, 2)), 5, 10, EXC_VIST | EXC_ILOP},
        {"VFCM packed, odd m", word(OPC_VFCM, VM(1, CX | CX2), I(0), I(0), vbytes(4, 1, 2)), 5, 10, EXC_ILOP},
        {"VCVH, odd m before PVL32", word(OPC_VCVH, VM(1), I(0), I(0), vbytes(4, 1, 0)), 5, 600, EXC_ILOP},
        {"VCVH, PVL32 in every form", word(OPC_VCVH, VM(0), I(0), I(0), vbytes(4, 1, 0)), 5, 600, EXC_VIST | EXC_ILDT},
        {"VCVS from halves, no PVL32 limit", word(OPC_VCVS, VM(0, CX | CX2 | CS), I(0), I(0), vbytes(4, 1, 0)), 5, 600, EXC_VIST},
    };
    for (const check_row& row : rows) {
        SCOPED_TRACE(row.what);
        StepCard c;
        // Gives the sources plain doubles near 1.0 and the destination V4 a known nonzero content.
        for (int v = 0; v < 8; ++v)
            for (int i = 0; i < 256; ++i)
                c.r.VR[v][i] = 0x3FF0000000000000ull + i;
        c.r.VL = row.vl;
        c.r.PVL32 = row.pvl32;
        c.r.PSW = 0;
        const data_t before = c.r.VR[4][0];
        EXPECT_EQ(execute(c, row.word), row.want);
        // Leaves out just the rows that complete with a nonzero VL, since those are meant to
        // write. VL 0 returns the same word but must leave everything as it was.
        if (row.want != EXC_VIST || row.vl == 0) {
            EXPECT_EQ(c.r.VR[4][0], before);
            EXPECT_EQ(c.r.PSW, 0u);  // not even the written map
        }
    }

    // VFDV with both scalar stops at the first active element: no active
    // element, no exception.
    StepCard c;
    c.r.VL = 5;
    for (auto& m : c.r.VM[2])
        m = 0;
    EXPECT_EQ(execute(c, div_both), EXC_VIST);
    // Mask bits count from the top of the word: element 0 is bit 63, so element 2 is bit 61.
    c.r.VM[2][0] = 1ull << 61;  // element 2
    EXPECT_EQ(execute(c, div_both), EXC_VIST | EXC_ILOP);
}

// The trace slots hold the y and z operands of the element last reached:
// at a refusal at element 0 those of element 0, read before the checks;
// with a destination that is also vz, element VL-1 of vz as it was before
// that element was written.
TEST(VecFloat, TraceSlotsShowTheOperandsAsRead)
{
    struct Case {
        const char* what;
        data_t word;
        data_t pvl32;
        exe_except_t want;
        data_t yval, zval;
    };
    // s1 holds different singles in its halves, so an operand recorded before ycp was applied
    // would not match s1_upper.
    const data_t s1 = 0x4040000040800000, s1_upper = 0x4040000040400000;
    // Element 0 of V1 (a single 1.0 in its upper half), V2 and V3.
    const data_t v1 = 0x3F80000000001000, v2 = 0x2000, v3 = 0x3000;
    const unsigned P = CX | CX2;
    const Case cases[] = {
        {"VFAD packed, odd m", word(OPC_VFAD, VM(1, P), I(0), I(0), vbytes(4, 1, 2)), 4, EXC_VIST | EXC_ILOP, v1, v2},
        {"VFCM packed, PVL32", word(OPC_VFCM, VM(0, P), I(0), I(0), vbytes(4, 1, 2)), 600, EXC_VIST | EXC_ILDT, v1, v2},
        {"VFSB packed, odd m: no sign change yet", word(OPC_VFSB, VM(1, P), I(0), I(0), vbytes(4, 1, 2)), 4, EXC_VIST | EXC_ILOP, v1, v2},
        {"VRCP packed, scalar y before the checks", word(OPC_VRCP, VM(1, P | CS), S(1), YCP(I(0)), vbytes(4, 1, 2)), 4, EXC_ILOP, s1_upper, v2},
        {"VFMAD packed, scalar z", word(OPC_VFMAD, VM(0, P | CS2), S(1), YCP(I(0)), vbytes(4, 1, 2, 3)), 600, EXC_VIST | EXC_ILDT, v1, s1_upper},
        {"VCVH, odd m", word(OPC_VCVH, VM(1), I(0), I(0), vbytes(4, 1, 2)), 4, EXC_ILOP, v1, v2},
        {"VCVH, PVL32", word(OPC_VCVH, VM(0), I(0), I(0), vbytes(4, 1, 2)), 600, EXC_VIST | EXC_ILDT, v1, v2},
        {"VCVH into vz", word(OPC_VCVH, VM(0), I(0), I(0), vbytes(3, 1, 3)), 4, EXC_VIST, v1 + 1, v3 + 1},
        {"VCVS from halves into vz", word(OPC_VCVS, VM(0, CS), I(0), I(0), vbytes(3, 1, 3)), 4, EXC_VIST, v1 + 1, v3 + 1},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        StepCard c;
        for (unsigned v = 1; v <= 4; ++v)
            for (unsigned i = 0; i < 256; ++i)
                c.r.VR[v][i] = 0x1000 * v + i;
        // Puts a single 1.0 above the element pattern, so the conversions to halves have an exact
        // value while the low bits still tell which element was read.
        for (unsigned i = 0; i < 256; ++i)
            c.r.VR[1][i] |= v1 & 0xFFFFFFFF00000000;
        c.S(1) = s1;
        // Makes element 1 the last one. Completed rows therefore expect v1 + 1 and v3 + 1, while
        // refused rows expect element 0.
        c.r.VL = 2;
        c.r.PVL32 = t.pvl32;
        c.inst->opc_clear();
        EXPECT_EQ(execute(c, t.word), t.want);
        EXPECT_EQ(c.inst->yval, t.yval);
        // For VCVH into vz, 0x3001 is the value before the write. Reading after it would show
        // 0x3C00000000003001, with the converted 1.0 on top.
        EXPECT_EQ(c.inst->zval, t.zval);
    }
}

// Hand-reasoned items: the lower form works on the lower singles, the
// subtrahend's sign in bit 31.
TEST(VecFloat, LowerAndPackedItemsByHand)
{
    StepCard c;
    const auto sgl = [](float f) { return data_t(std::bit_cast<uint32_t>(f)); };
    c.r.VL = 1;
    // Two items, so both halves of the one element lie within the packed length.
    c.r.PVL32 = 2;
    c.r.PSW = 3ull << 12;
    c.r.VR[1][0] = sgl(100.0f) << 32 | sgl(3.0f);
    c.r.VR[2][0] = sgl(1.0f) << 32 | sgl(1.0f);
    EXPECT_EQ(execute(c, word(OPC_VFSB, VM(0, CX2), I(0), I(0), vbytes(4, 1, 2))), EXC_VIST);
    // The lower item is 3 - 1 = 2. A sign flipped at bit 63 would leave the lower subtrahend
    // positive and give 4.
    EXPECT_EQ(c.r.VR[4][0], sgl(2.0f));
    EXPECT_EQ(execute(c, word(OPC_VFSB, VM(0, CX | CX2), I(0), I(0), vbytes(4, 1, 2))), EXC_VIST);
    // Both items now count: 100 - 1 = 99 above and 3 - 1 = 2 below.
    EXPECT_EQ(c.r.VR[4][0], sgl(99.0f) << 32 | sgl(2.0f));
    // VFNMAD packed: -(z * w) - y in both items.
    c.r.VR[3][0] = sgl(2.0f) << 32 | sgl(4.0f);
    EXPECT_EQ(execute(c, word(OPC_VFNMAD, VM(0, CX | CX2), I(0), I(0), vbytes(4, 1, 2, 3))), EXC_VIST);
    // Above, -(1 * 2) - 100 = -102; below, -(1 * 4) - 3 = -7.
    EXPECT_EQ(c.r.VR[4][0], sgl(-102.0f) << 32 | sgl(-7.0f));
    // A scalar y with ycp in a double operation: its upper half in both.
    c.S(7) = 0x3FF0000012345678ull;
    data_t want = 0;
    // The two singles 1.0 in V2 are read here as one double. The sum need not be exact, so its
    // flags are taken from the unit and expected along with EXC_VIST.
    const exe_except_t flags = ki_inst_arith_faddbl(0x3FF000003FF00000ull, c.r.VR[2][0], &want, 3);
    EXPECT_EQ(execute(c, word(OPC_VFAD, VM(0, CS), S(7), YCP(I(0)), vbytes(4, 1, 2))), EXC_VIST | flags);
    EXPECT_EQ(c.r.VR[4][0], want);
}

// ---- Against the host FPU -------------------------------------------------------

// Random doubles (or singles in the upper half, lower half random) of
// moderate range, some near the ends of the exponent range.
data_t random_value(std::mt19937_64& rng, bool single)
{
    const unsigned ebits = single ? 8 : 11, fbits = single ? 23 : 52;
    // The largest exponent field of a finite number, 254 for singles and 2046 for doubles. With e
    // starting at 1, no zeros, denormals, infinities or NaNs are produced.
    const data_t emax = (1ull << ebits) - 2;
    data_t e;
    // One draw in eight lands on the three lowest exponents and one on the three highest. The rest
    // stay within about 40 of the bias, emax / 2, which is 127 or 1023.
    switch (rng() % 8) {
    case 0: e = 1 + rng() % 3; break;
    case 1: e = emax - rng() % 3; break;
    default: e = emax / 2 - 40 + rng() % 80;
    }
    const data_t v = (rng() & 1) << (ebits + fbits) | e << fbits | (rng() & ((1ull << fbits) - 1));
    // The random lower half shows up any unit that lets bits below the single affect its result.
    return single ? v << 32 | (rng() & 0xFFFFFFFF) : v;
}

struct host_case {
    const char* name;
    unsigned long long op;
    // One signature for all operations; those with two operands ignore w. Singles are passed in
    // the upper half, as the registers hold them.
    host_result (*oracle)(data_t y, data_t z, data_t w, bool single, unsigned rm);
};

const host_case HOST_CASES[] = {
    {"VFAD", OPC_VFAD, [](data_t y, data_t z, data_t, bool s, unsigned rm) {
         return s ? host_sgl(host_op::add, y, z, rm) : host_dbl(host_op::add, y, z, rm); }},
    {"VFSB", OPC_VFSB, [](data_t y, data_t z, data_t, bool s, unsigned rm) {
         return s ? host_sgl(host_op::sub, y, z, rm) : host_dbl(host_op::sub, y, z, rm); }},
    {"VFMP", OPC_VFMP, [](data_t y, data_t z, data_t, bool s, unsigned rm) {
         return s ? host_sgl(host_op::mul, y, z, rm) : host_dbl(host_op::mul, y, z, rm); }},
    {"VFMAD", OPC_VFMAD, [](data_t y, data_t z, data_t w, bool s, unsigned rm) {
         return s ? host_fma_sgl(z, w, y, rm) : host_fma_dbl(z, w, y, rm); }},
    {"VFNMSB", OPC_VFNMSB, [](data_t y, data_t z, data_t w, bool s, unsigned rm) {
         // The negated product is made by flipping z, and SIGN fits singles too because they sit
         // in the upper half.
         return s ? host_fma_sgl(z ^ SIGN, w, y, rm) : host_fma_dbl(z ^ SIGN, w, y, rm); }},
};

// The rounding mode is PSW bits 13..12; the 64-bit form takes doubles, the
// upper form singles. Every element and the OR of the flags as the host.
TEST(VecFloat, ArithmeticMatchesTheHostInEveryRoundingMode)
{
    // The multiply-add rows need a host that rounds once; a separate multiply and add could differ
    // in the last bit.
    ASSERT_TRUE(host_has_fma());
    std::mt19937_64 rng(99);
    StepCard c;
    for (const host_case& hc : HOST_CASES)
        for (unsigned rm = 0; rm < 4; ++rm)
            for (const bool single : {false, true}) {
                SCOPED_TRACE(testing::Message() << hc.name << " rm " << rm << " single " << single);
                for (unsigned i = 0; i < 256; ++i) {
                    c.r.VR[1][i] = random_value(rng, single);
                    c.r.VR[2][i] = random_value(rng, single);
                    c.r.VR[3][i] = random_value(rng, single);
                }
                // Every element is active, so each of the 256 results can be compared and each
                // contributes its flags.
                for (auto& m : c.r.VM[0])
                    m = ~0ull;
                c.r.VL = 256;
                c.r.PSW = data_t(rm) << 12 | 0xFF;  // the enable bits do not matter here
                const exe_except_t w =
                    execute(c, word(hc.op, VM(0, single ? CX : 0), I(0), I(0), vbytes(4, 1, 2, 3)));
                data_t flags = 0;
                // The instruction returns one word for all elements, so the host's flags are
                // collected over the whole vector before they are compared.
                for (unsigned i = 0; i < 256; ++i) {
                    const host_result h = hc.oracle(c.r.VR[1][i], c.r.VR[2][i], c.r.VR[3][i], single, rm);
                    ASSERT_EQ(c.r.VR[4][i], h.r) << "element " << i;
                    flags |= h.exc;
                }
                EXPECT_EQ(w, EXC_VIST | flags);
            }
}

// ---- The fast path --------------------------------------------------------------

// VFAD, VFMP and VFMAD on normal doubles in round to nearest take the host
// path; it must give what the units give, and step aside where results
// reach the ends of the exponent range (also after it has begun writing).
TEST(VecFloat, FastPathIsIdenticalToTheUnits)
{
    std::mt19937_64 rng(5);
    const unsigned long long ops[] = {OPC_VFAD, OPC_VFMP, OPC_VFMAD};
    StepCard fast, slow;
    int taken = 0, declined = 0;
    for (int n = 0; n < 600; ++n) {
        const unsigned long long op = ops[n % 3];
        user_reg_pre_t& r = fast.r;
        const bool edges = n % 2;
        // Odd rounds use values reaching the ends of the exponent range. Even rounds keep the
        // exponent field within 993..1052, where neither sums nor products come near those ends.
        for (unsigned i = 0; i < 256; ++i)
            for (unsigned v = 1; v <= 3; ++v)
                r.VR[v][i] = edges ? random_value(rng, false)
                                   : (rng() & (SIGN | 0x800FFFFFFFFFFFFFull)) | (data_t(1023 - 30 + rng() % 60) << 52);
        // Now and then a zero, a denormal, an infinity or a NaN.
        static const data_t specials[] = {0, SIGN, 1, 0x800FFFFFFFFFFFFFull, 0x7FF0000000000000ull,
                                          0x7FF8000000000000ull, 0x7FF0000000000001ull};
        if (n % 5 == 0)
            r.VR[1 + rng() % 3][rng() % 256] = specials[rng() % 7];
        // Every element active (the one-pass form) or some inactive.
        for (auto& m : r.VM[5])
            m = n % 4 < 2 ? ~0ull : rng() | rng();
        r.VL = 1 + rng() % 256;
        r.PSW = 3ull << 12;
        // Keeps the starting state: the direct call below may change fast.core, and it is restored
        // from here.
        vec_copy_state(slow.core, fast.core);
        // V0 is no source; V1..V3 are.
        const data_t w = word(op, VM(5), I(0), I(0), vbytes(rng() % 4, 1, 2, 3));
        fast.inst->decode(w, &fast.core);
        // Calls the fast function directly because execute() does not tell which path it took.
        // Zero means it declined; otherwise the value is the exception word.
        const exe_except_t direct = op == OPC_VFAD   ? vflt_fast_add(*fast.inst, &fast.core)
                                    : op == OPC_VFMP ? vflt_fast_multiply(*fast.inst, &fast.core)
                                                     : vflt_fast_fma(*fast.inst, &fast.core);
        (direct ? taken : declined)++;
        // Undoes what the direct call wrote, so execute() and the reference start from the same
        // registers.
        vec_copy_state(fast.core, slow.core);
        const vec_ref_unit unit =
            op == OPC_VFAD ? binary(ki_inst_arith_fadsgl, ki_inst_arith_faddbl, 3, false)
            : op == OPC_VFMP ? binary(ki_inst_arith_fmpsgl, ki_inst_arith_fmpdbl, 3, false)
                             : fused(*fast.inst, slow.core, false, false);
        const exe_except_t got = execute(fast, w);
        const exe_except_t want = vec_reference(slow.core, *fast.inst, flt(vec_odd_m::with_word), unit);
        ASSERT_EQ(got, want) << n;
        ASSERT_TRUE(vec_state_equal(fast.core, slow.core)) << n;
        if (direct) {
            // The direct call must report the same word as the full execution, not merely some
            // nonzero value.
            ASSERT_EQ(direct, got) << n;
        }
    }
    // Guards the test itself: of the 600 words, enough must take each path, or the comparison
    // would pass without having exercised one of them.
    EXPECT_GT(taken, 250);
    EXPECT_GT(declined, 100);
}

}  // namespace
