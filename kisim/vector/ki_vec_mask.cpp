// Mask-register instructions: logical operations between mask registers
// (ANDM .. NEGM), counts over a mask into a scalar register (PCVM, LZVM,
// TOVM), one mask word to and from a scalar register (LVM, SVM), and the
// form-mask instructions that set a mask from a condition on the elements of
// a vector register (VFMK, VFMS, VFMF).
//
// These instructions name their mask registers in the low four bits of the
// bytes of d, without the VIXR substitution: Ma (d bits 27..24) is the
// destination, Mb (19..16) and Mc (11..8) the sources. VM0 is never written.
// Every member does nothing when VL is 0, even those that work on all 256
// bits.
#include <bit>

#include "kisim/ki_inst_install.h"
#include "kisim/vector/ki_vec_frame.h"

namespace {

struct mask_operands_t {
    unsigned a, b, c;   // Ma, Mb, Mc
};

mask_operands_t mask_operands(data_t d)
{
    return {unsigned(d >> 24) & 15, unsigned(d >> 16) & 15, unsigned(d >> 8) & 15};
}

// The logical operations, one 64-bit mask word at a time.
template <unsigned long long OP>
data_t mask_logic(data_t b, data_t c)
{
    if constexpr (OP == OPC_ANDM) return b & c;
    else if constexpr (OP == OPC_ORM) return b | c;
    else if constexpr (OP == OPC_XORM) return b ^ c;
    else if constexpr (OP == OPC_EQVM) return ~(b ^ c);
    else if constexpr (OP == OPC_NNDM) return ~b & c;
    else { static_assert(OP == OPC_NEGM); return ~b; }
}

// The elements 0 .. vl-1 that fall in mask word w: element 64w is bit 63.
data_t elements_below(unsigned vl, unsigned w)
{
    const unsigned first = 64 * w;
    if (vl <= first)
        return 0;
    if (vl >= first + 64)
        return ~0ull;
    return ~0ull << (64 - (vl - first));
}

// The condition of a form-mask instruction on one element, as the branch
// of the same data kind tests it.
template <unsigned long long OP>
bool element_condition(unsigned code, bool cx, bool cx2, data_t v)
{
    if constexpr (OP == OPC_VFMK)
        return cfx_cond(OPC_BC, 0, code, v);
    else if constexpr (OP == OPC_VFMS)
        return cfx_cond(OPC_BCS, 0, code, cx ? v >> 32 : v);
    else if (cx)
        return cfx_cond(OPC_BCF, 1, code, v & VEC_UPPER);
    else if (cx2)
        return cfx_cond(OPC_BCF, 1, code, v << 32);
    else
        return cfx_cond(OPC_BCF, 0, code, v);
}

}  // namespace

template <unsigned long long T_OPC>
exe_except_t Instruction::execute_vmop(Core* core)
{
    user_reg_pre_t& r = *core->user_pre;
    if (const exe_except_t early = vec_length_check(*this, r))
        return early;
    const unsigned vl = unsigned(r.VL);
    const mask_operands_t m = mask_operands(d);
    const data_t* const b = r.VM[m.b];

    if constexpr (T_OPC == OPC_PCVM || T_OPC == OPC_LZVM || T_OPC == OPC_TOVM) {
        // Counts over Mb[0 .. VL-1].
        data_t count = 0;
        if constexpr (T_OPC == OPC_PCVM) {
            for (unsigned w = 0; w < MASK_WORDS; ++w)
                count += std::popcount(b[w] & elements_below(vl, w));
        } else if constexpr (T_OPC == OPC_LZVM) {
            count = vl;
            for (unsigned w = 0; w < MASK_WORDS; ++w)
                if (const data_t bits = b[w] & elements_below(vl, w)) {
                    count = 64 * w + std::countl_zero(bits);
                    break;
                }
        } else {
            for (unsigned w = MASK_WORDS; w-- > 0;)
                if (const data_t bits = b[w] & elements_below(vl, w)) {
                    count = 64 * w + 64 - std::countr_zero(bits);
                    break;
                }
        }
        result = r.SR[sx] = count;
    } else {
        // All 256 bits whatever VL; bit i depends only on bit i of the
        // sources, so Ma may be Mb or Mc.
        if (m.a != 0)
            for (unsigned w = 0; w < MASK_WORDS; ++w)
                r.VM[m.a][w] = mask_logic<T_OPC>(b[w], r.VM[m.c][w]);
    }
    return EXC_VIST;
}

// LVM: word (Sy mod 4) of Ma = Sz. SVM: S[sx] = word (Sy mod 4) of Mc.
template <unsigned long long T_OPC>
exe_except_t Instruction::execute_lvm(Core* core)
{
    user_reg_pre_t& r = *core->user_pre;
    if (const exe_except_t early = vec_length_check(*this, r))
        return early;
    const mask_operands_t m = mask_operands(d);
    const unsigned w = unsigned(rr_read_ysr(&r, cy, sy, 0) & 3);
    if constexpr (T_OPC == OPC_LVM) {
        const data_t v = rr_read_zsr(&r, cz, sz, 0);
        if (m.a != 0)
            r.VM[m.a][w] = v;
        result = v;
    } else {
        static_assert(T_OPC == OPC_SVM);
        result = r.SR[sx] = r.VM[m.c][w];
    }
    return EXC_VIST;
}

// Ma[i] = VMm[i] AND the condition on Vz[i] for i < VL; Ma[i] = 0 beyond.
template <unsigned long long T_OPC>
exe_except_t Instruction::execute_vfmk(Core* core)
{
    user_reg_pre_t& r = *core->user_pre;
    if (const exe_except_t early = vec_length_check(*this, r))
        return early;
    if (T_OPC == OPC_VFMF && cx && cx2)
        return EXC_VIST | EXC_ILOP;
    const unsigned vl = unsigned(r.VL);
    const mask_operands_t m = mask_operands(d);
    const unsigned code = unsigned(d >> 16) & 15;
    const data_t* const z = r.VR[vz];
    // Each word of the result depends only on the same word of VMm, which is
    // read before that word of Ma is written: Ma may be VMm.
    for (unsigned w = 0; w < MASK_WORDS; ++w) {
        data_t bits = 0;
        const unsigned end = vl < 64 * (w + 1) ? vl : 64 * (w + 1);
        for (unsigned i = 64 * w; i < end; ++i)
            if (element_condition<T_OPC>(code, cx, cx2, z[i]))
                bits |= 1ull << (63 - i % 64);
        bits &= r.VM[vm][w];
        if (m.a != 0)
            r.VM[m.a][w] = bits;
    }
    return EXC_VIST;
}

void Instruction::install_vector_masks()
{
    install_family<inst_family_t::execute_vmop>(func_table);
    install_family<inst_family_t::execute_lvm>(func_table);
    install_family<inst_family_t::execute_vfmk>(func_table);
}
