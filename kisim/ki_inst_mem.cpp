// Scalar loads and stores: 1, 2, 4 or 8 bytes between a scalar register and
// card memory at a logical address that the core's ATB translates.
//
// The address is Ym + Zm + sext(d, 32). The memory splits an access that is
// not a multiple of its size into bytes; there is no alignment exception.
#include "kisim/ki_core.h"
#include "kisim/ki_inst.h"
#include "kisim/ki_inst_install.h"
#include "kisim/ki_inst_operand.h"

namespace {

struct mem_form_t {
    unsigned size;        // bytes
    bool upper;           // LDU/STU: the upper half of the register
    int sign_bits;        // loads sign-extend from this width unless cx (0 = none)
    bool quiet;           // DLDx: faults are not reported
};

constexpr mem_form_t mem_form(unsigned long long op)
{
    switch (op) {
    case OPC_LDS: return {8, false, 0, false};
    case OPC_LDU: return {4, true, 0, false};
    case OPC_LDL: return {4, false, 32, false};
    case OPC_LD2B: return {2, false, 16, false};
    case OPC_LD1B: return {1, false, 8, false};
    case OPC_DLDS: return {8, false, 0, true};
    case OPC_DLDU: return {4, true, 0, true};
    case OPC_DLDL: return {4, false, 32, true};
    case OPC_STS: return {8, false, 0, false};
    case OPC_STU: return {4, true, 0, false};
    case OPC_STL: return {4, false, 0, false};
    case OPC_ST2B: return {2, false, 0, false};
    case OPC_ST1B: return {1, false, 0, false};
    default: return {0, false, 0, false};
    }
}

// Host-memory access has its own family file.
constexpr bool card_memory_opcode(unsigned long long op)
{
    return op != OPC_LHM && op != OPC_SHM;
}

}  // namespace

// While bit 63 of SAR is set, a store that touches a byte of the 8-byte word
// named by SAR bits 62..3 raises the address match.
exe_except_t store_address_match(data_t sar, data_t a, unsigned size)
{
    if (!(sar >> 63))
        return EXC_NOML;
    for (unsigned i = 0; i < size; ++i)
        if ((((a + i) ^ sar) & 0x7FFFFFFFFFFFFFF8ull) == 0)
            return EXC_ADRM;
    return EXC_NOML;
}

template <unsigned long long T_OPC>
exe_except_t Instruction::execute_load(Core* core)
{
    constexpr mem_form_t f = mem_form(T_OPC);
    static_assert(f.size != 0);
    user_reg_pre_t& r = *core->user_pre;
    const data_t ym = rm_read_ysr(&r, cy, sy);
    const data_t zm = rm_read_zsr(&r, cz, sz);
    yval = ym;
    zval = zm;
    const data_t a = ym + zm + sign_ext(d, 32);
    vaddr = paddr = a;
    result = 0;

    data_t value = 0;
    enum_page_size_t ps = PAGE_SIZE_NONE;
    exe_except_t exc = core->load(a, &value, f.size, &ps);
    if constexpr (f.quiet)
        exc = EXC_NOML;
    if constexpr (f.upper)
        value <<= 32;
    if constexpr (f.sign_bits != 0)
        if (!cx)
            value = sign_ext(value, f.sign_bits);
    r.SR[sx] = value;
    result = value;
    return exc ? fix_priority(exc) : EXC_NOML;
}

template <unsigned long long T_OPC>
exe_except_t Instruction::execute_store(Core* core)
{
    constexpr mem_form_t f = mem_form(T_OPC);
    static_assert(f.size != 0);
    user_reg_pre_t& r = *core->user_pre;
    const data_t v = r.SR[sx];
    result = v;
    const data_t ym = rm_read_ysr(&r, cy, sy);
    const data_t zm = rm_read_zsr(&r, cz, sz);
    yval = ym;
    zval = zm;
    const data_t a = ym + zm + sign_ext(d, 32);
    vaddr = a;

    enum_page_size_t ps = PAGE_SIZE_NONE;
    const data_t item = f.upper ? v >> 32 : v;   // the memory keeps the low size bytes
    exe_except_t exc = core->store(a, item, f.size, &ps);
    if (exc)
        exc = fix_priority(exc);
    return exc | store_address_match(r.SAR, a, f.size);
}

void Instruction::install_load_store()
{
    install_family<inst_family_t::execute_load, card_memory_opcode>(func_table);
    install_family<inst_family_t::execute_store, card_memory_opcode>(func_table);
}
