/*
 * Places a core's four register records, clears them and gives access to them by register number.
 * The constructor points the core at slices of the caller's BAR2 and BAR4 windows or at one
 * private block, and the accessors then work the same way on either. Register numbers out of range
 * read 0 and store nothing. Communication registers take two steps: a CRD maps the address to a
 * register number, and comm_regs reaches that register under the card's lock. The accessors do not
 * take the core mutex, so callers must arrange their access with the core thread.
 */
#include "kisim/ki_core.h"

#include <cassert>

#include "kisim/ki_record_alloc.h"
#include "kisim/ki_reg_mask.h"
#include "kisim/ki_util.h"

// Used only when no BAR2 base is given; one block lets the four records be allocated and freed
// together.
struct core_records_t {
    user_reg_pre_t user_pre;
    system_protect_reg_pre_t system_protect_pre;
    system_protect_reg_nonpre_t system_protect_nonpre;
    user_reg_nonpre_t user_nonpre;
};

namespace {

template <typename Record>
Record* at(unsigned long long base, unsigned long long offset)
{
    return reinterpret_cast<Record*>(base + offset);
}

bool vector_index_ok(int reg, int i)
{
    return reg >= 0 && reg < VECTOR_REGS && i >= 0 && i < VECTOR_ELEMENTS;
}

// i is an element number, not a word number: one mask bit per vector element.
bool mask_index_ok(int vm, int i)
{
    return vm >= 0 && vm < MASK_REGS && i >= 0 && i < VECTOR_ELEMENTS;
}

}  // namespace

Core::Core(int core_id, unsigned long long bar2_base, unsigned long long bar4_base)
    : bar2(bar2_base), id(core_id), masks(&shared_reg_masks())
{
    if (bar2) {
        assert(bar4_base && "records placed in BAR2 need their BAR4 window too");
        // Each core has its own slice of both windows: core 0 starts at the base, core 3 three
        // strides further on.
        const unsigned long long pre = bar2 + BAR2_CORE_STRIDE * id;
        const unsigned long long nonpre = bar4_base + BAR4_CORE_STRIDE * id;
        user_pre = at<user_reg_pre_t>(pre, 0);
        system_protect_pre = at<system_protect_reg_pre_t>(pre, BAR2_SYSTEM_PROTECT_OFFSET);
        user_nonpre = at<user_reg_nonpre_t>(nonpre, 0);
        system_protect_nonpre = at<system_protect_reg_nonpre_t>(nonpre, BAR4_SYSTEM_PROTECT_OFFSET);
    } else {
        // own_records stays null for records in the BAR windows; clear_svr reads that as not
        // owned.
        own_records = static_cast<core_records_t*>(alloc_zeroed_records(sizeof(core_records_t)));
        user_pre = &own_records->user_pre;
        system_protect_pre = &own_records->system_protect_pre;
        user_nonpre = &own_records->user_nonpre;
        system_protect_nonpre = &own_records->system_protect_nonpre;
    }
    // Must follow the pointer setup. Even a freshly zeroed block needs it, since VM00 has to
    // become all ones.
    clear_svr(0);
}

// Closes the trace without taking the core mutex, so the core thread must have ended before.
Core::~Core()
{
    if (trace_file)
        std::fclose(trace_file);
    free_zeroed_records(own_records, sizeof(core_records_t));
}

void Core::set_exception_handler_x_a(void (*handler)(tq_core*, void*), void* arg)
{
    exception_handler_x_a = handler;
    exception_handler_arg = arg;
}

void Core::clear_svr(char all_zero)
{
    const bool owned = own_records != nullptr;
    zero_records({{user_pre, USER_REG_PRE_REGISTER_END},
                  {user_nonpre, sizeof *user_nonpre},
                  {system_protect_pre, sizeof *system_protect_pre},
                  {system_protect_nonpre, sizeof *system_protect_nonpre}},
                 owned);
    // set_vmr refuses register 0, so the ones must be put in here; masking with VM00 then selects
    // every element.
    if (all_zero != 1)
        for (data_t& w : user_pre->VM[0])
            w = ~0ull;
    exs_preset = 0;
    psw_compare_mask = ~0ull;
    exs_compare_mask = ~0ull;
}

unsigned long long Core::get_sreg(tq_s_regs r) const
{
    const user_reg_pre_t& u = *user_pre;
    // Ranges come first, single registers after: 10 gives PMC[8], 40 gives SR[5], 25 gives IC.
    // Number 34 lies between the PMCR and SR ranges and falls to the default.
    if (r >= TQ_PMC00 && r < TQ_PMC00 + PMC_COUNT)
        return u.PMC[r - TQ_PMC00];
    if (r >= TQ_PMCR0 && r < TQ_PMCR0 + 4)
        return u.PMCR[r - TQ_PMCR0];
    if (r >= TQ_SR00 && r < TQ_SR00 + SCALAR_REGS)
        return u.SR[r - TQ_SR00];
    switch (r) {
    case TQ_USRCC: return u.USRCC;
    case TQ_PMMR: return u.PMMR;
    case TQ_PSW: return u.PSW;
    case TQ_EXS: return user_nonpre->EXS;
    case TQ_IC: return u.IC;
    case TQ_ICE: return u.ICE;
    case TQ_VIXR: return u.VIXR;
    case TQ_VL: return u.VL;
    case TQ_SAR: return u.SAR;
    default: return 0;
    }
}

int Core::set_sreg(tq_s_regs r, unsigned long long v)
{
    user_reg_pre_t& u = *user_pre;
    const user_reg_pre_t& mask = masks->user_pre;
    if (r >= TQ_PMC00 && r < TQ_PMC00 + PMC_COUNT) {
        // A counter written with its overflow bit (60) keeps it in bit 63.
        if (v & (1ull << 60))
            v = (v & ~(1ull << 60)) | (1ull << 63);
        // For example, 0x1000000000000005 is stored as 0x8000000000000005.
        u.PMC[r - TQ_PMC00] = v;
    } else if (r >= TQ_PMCR0 && r < TQ_PMCR0 + 4) {
        u.PMCR[r - TQ_PMCR0] = v;
    } else if (r >= TQ_SR00 && r < TQ_SR00 + SCALAR_REGS) {
        u.SR[r - TQ_SR00] = v;
    } else {
        switch (r) {
        case TQ_USRCC: u.USRCC = v; break;
        case TQ_PMMR: u.PMMR = v; break;
        // Bits outside the mask become 0; they are not kept from the old PSW.
        case TQ_PSW: u.PSW = v & mask.PSW; break;
        case TQ_EXS: user_nonpre->EXS = v; break;
        case TQ_IC: u.IC = v; break;
        case TQ_ICE: u.ICE = v; break;
        case TQ_VIXR: u.VIXR = v; break;
        case TQ_VL: u.VL = v; break;
        case TQ_SAR: u.SAR = v & mask.SAR; break;
        default: break;
        }
    }
    return 0;
}

unsigned long long Core::get_vreg(tq_v_regs kind, int reg, int i) const
{
    switch (kind) {
    case TQ_VMR:
        if (reg < 0 || reg >= MASK_REGS || i < 0 || i >= MASK_WORDS)
            return 0;
        return user_pre->VM[reg][i];
    case TQ_VR:
        return vector_index_ok(reg, i) ? user_pre->VR[reg][i] : 0;
    default:
        output_log("Error: Unimplemented SVR\n");
        return 0;
    }
}

int Core::set_vreg(tq_v_regs kind, unsigned long long v, int reg, int i, int mask)
{
    switch (kind) {
    case TQ_VMR:
        // Here i is an element (0..255), while get_vreg takes a word; any nonzero v sets the bit,
        // and mask is not used.
        set_vmr(reg, i, v != 0);
        break;
    case TQ_VR:
        // A bad number must leave before the PSW update. For a good one, register 5 falls in group
        // 1 and sets PSW bit 46.
        if (!vector_index_ok(reg, i))
            break;
        // Written map: one PSW bit per group of four vector registers, set
        // whether or not the mask lets the element through.
        user_pre->PSW |= 1ull << (47 - reg / 4);
        // Mask -1 always passes; a mask number beyond the last register selects nothing, yet the
        // PSW bit above is already set.
        if (get_vmr(mask, i))
            user_pre->VR[reg][i] = v;
        break;
    default:
        output_log("Error: Unimplemented SVR\n");
        break;
    }
    return 0;
}

int Core::get_vmr(int vm, int i) const
{
    if (vm < 0)
        return 1;
    if (!mask_index_ok(vm, i))
        return 0;
    // Element 0 is the top bit of word 0. Element 70 is in word 1, shifted down by 63 - 6 = 57.
    return (user_pre->VM[vm][i / 64] >> (63 - i % 64)) & 1;
}

void Core::set_vmr(int vm, int i, bool v)
{
    if (vm == 0 || !mask_index_ok(vm, i))
        return;
    const data_t bit = 1ull << (63 - i % 64);
    data_t& w = user_pre->VM[vm][i / 64];
    w = v ? (w | bit) : (w & ~bit);
}

unsigned long long Core::get_sys_reg(tq_sys_regs i) const
{
    return (i >= 0 && i < 4) ? system_protect_pre->CRD[i] : 0;
}

int Core::set_sys_reg(tq_sys_regs i, unsigned long long v)
{
    if (i >= 0 && i < 4)
        system_protect_pre->CRD[i] = v;
    return 0;
}

int Core::comreg_number(unsigned long long addr) const
{
    // Only the low 7 bits of addr count: two choose the CRD, five the register within its group of
    // 32.
    const data_t crd = system_protect_pre->CRD[(addr >> 5) & 3];
    if (!(crd >> 63))
        return -1;
    // With 3 in the low bits of a valid CRD02, addr 0x47 gives (3 << 5) | 7 = 103. The result
    // cannot exceed 1023.
    return int(((crd & 31) << 5) | (addr & 31));
}

exe_except_t Core::get_comreg_val(unsigned long long addr, unsigned long long* out) const
{
    const int n = comreg_number(addr);
    if (n < 0) {
        *out = 0;
        return EXC_ILSA;
    }
    *out = comm_regs.get(n);
    return EXC_NOML;
}

exe_except_t Core::set_comreg_val(unsigned long long addr, unsigned long long v)
{
    const int n = comreg_number(addr);
    if (n < 0)
        return EXC_ILSA;
    // The result of set can be dropped, because comreg_number yields only -1 or 0..1023.
    comm_regs.set(n, v);
    return EXC_NOML;
}
