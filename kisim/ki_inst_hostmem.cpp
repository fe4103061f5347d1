// Host-memory access: LHM and SHM load and store 1, 2, 4 or 8 bytes at an
// address that the card's DMAATB translates - the table the DMA engines use.
// The entry's address space decides what the access reaches: host memory,
// the BAR2 or BAR4 register window (so a program can program and start the
// card's DMA engines), the communication-register function window or card
// memory. Values are little-endian in every space.
//
// The address is Zm + sext(d, 32); the y field gives only the size code.
// Memory faults come back in the host-memory fault bits (the ordinary ones
// shifted right by 24).
#include "kisim/ki_core.h"
#include "kisim/ki_host_mem.h"
#include "kisim/ki_inst.h"
#include "kisim/ki_inst_install.h"
#include "kisim/ki_inst_operand.h"
#include "kisim/ki_mem.h"
#include "kisim/ki_node.h"
#include "kisim/ki_util.h"

namespace {

constexpr data_t JOB_ID_MASK = 0xFF;
constexpr unsigned HOST_FAULT_SHIFT = 24;   // EXC_ILSP.. become EXC_ILSP_HM..

// Size code of LHM (y & 3) and of SHM (y & 7, codes 4..7 meaning 3).
constexpr unsigned lhm_size_code(data_t y)
{
    return unsigned(y & 3);
}
constexpr unsigned shm_size_code(data_t y)
{
    return (y & 7) > 3 ? 3u : unsigned(y & 7);
}

constexpr bool misaligned(data_t a, unsigned s)
{
    return (a & ((1ull << s) - 1)) != 0;
}

// Reduces a word of ordinary memory faults to the host-memory form; the
// detail bits below 24 do not survive.
constexpr exe_except_t to_host_faults(exe_except_t exc)
{
    return exc ? fix_priority(exc) >> HOST_FAULT_SHIFT : EXC_NOML;
}

constexpr unsigned register_space(unsigned t)
{
    return t == GX_SPACE_BAR4 ? 4 : 2;
}

// The bytes [p, p + n) of a register window, gathered least significant first.
exe_except_t read_window(Node& node, data_t p, unsigned n, unsigned space, data_t* value)
{
    exe_except_t exc = EXC_NOML;
    for (unsigned i = n; i >= 1; --i) {
        data_t byte = 0;
        exc |= node.read_gs_data(p + i - 1, &byte, 1, 1, space);
        *value = (*value << 8) | (byte & 0xFF);
    }
    return exc;
}

// Card memory byte by byte at a physical address; a refused byte reads 0.
exe_except_t read_card(Memory& mem, data_t p, unsigned n, data_t* value)
{
    exe_except_t exc = EXC_NOML;
    for (unsigned i = n; i >= 1; --i) {
        data_t byte = 0;
        exc |= mem.read(p + i - 1, &byte, 1, 1, nullptr, nullptr, nullptr);
        *value = (*value << 8) | (byte & 0xFF);
    }
    return exc;
}

exe_except_t write_card(Memory& mem, data_t p, unsigned n, data_t v)
{
    exe_except_t exc = EXC_NOML;
    for (unsigned i = 0; i < n; ++i)
        exc |= mem.write(p + i, (v >> (8 * i)) & 0xFF, 1, 1, nullptr, nullptr, nullptr);
    return exc;
}

constexpr bool host_memory_opcode(unsigned long long op)
{
    return op == OPC_LHM || op == OPC_SHM;
}

}  // namespace

// LHM: S[x] := the 2^s bytes at the translated address, sign-extended.
template <>
exe_except_t Instruction::execute_load<OPC_LHM>(Core* core)
{
    user_reg_pre_t& r = *core->user_pre;
    Node& node = *core->node;
    yval = rrm_read_ysr(&r, cy, sy);   // traced only; it never enters the address
    zval = rrm_read_zsr(&r, cz, sz);
    const data_t a = zval + sign_ext(d, 32);
    vaddr = a;
    const unsigned s = lhm_size_code(y);
    const unsigned n = 1u << s;

    exe_except_t exc = misaligned(a, s) ? EXC_ILSA_BOUNDARY : EXC_NOML;
    unsigned t = GX_SPACE_BAR2;
    const unsigned char jid = core->system_protect_nonpre->JIDR & JOB_ID_MASK;
    const data_t p = node.addressTranslation(jid, a, false, &exc, &t);
    paddr = p;

    data_t value = 0;
    if (exc == EXC_NOML) {
        y = sy = s;
        switch (t) {
        case GX_SPACE_CR:
            if (s != 3)
                exc |= EXC_ILSA;
            exc |= node.read_cr_data(p, &value);
            break;
        case GX_SPACE_BAR2:
        case GX_SPACE_BAR4: {
            settle_counts(core);   // the window shows the batch's counts
            std::lock_guard<std::mutex> lock(node.mutex);
            exc |= read_window(node, p, n, register_space(t), &value);
            break;
        }
        case GX_SPACE_HOST:
            // One access: a range that is not wholly registered yields 0.
            exc |= host_mem_read(p, n, &value);
            break;
        default:   // GX_SPACE_CARD_MEM; the illegal types faulted in the translation
            exc |= read_card(*node.mem, p, n, &value);
            break;
        }
        value = sign_ext(value, int(8 * n));
    }
    r.SR[sx] = value;
    result = value;
    return to_host_faults(exc);
}

// SHM: the 2^s low bytes of S[x] to the translated address.
template <>
exe_except_t Instruction::execute_store<OPC_SHM>(Core* core)
{
    user_reg_pre_t& r = *core->user_pre;
    Node& node = *core->node;
    const data_t v = r.SR[sx];
    result = v;
    yval = rrm_read_ysr(&r, cy, sy);
    zval = rrm_read_zsr(&r, cz, sz);
    const data_t a = zval + sign_ext(d, 32);
    vaddr = a;
    const unsigned s = shm_size_code(y);
    const unsigned n = 1u << s;

    exe_except_t exc = misaligned(a, s) ? EXC_ILSA_BOUNDARY : EXC_NOML;
    if (exc == EXC_NOML) {
        unsigned t = GX_SPACE_BAR2;
        const unsigned char jid = core->system_protect_nonpre->JIDR & JOB_ID_MASK;
        const data_t p = node.addressTranslation(jid, a, true, &exc, &t);
        paddr = p;
        if (exc == EXC_NOML) {
            switch (t) {
            case GX_SPACE_BAR2:
            case GX_SPACE_BAR4:
                // Registers take whole words only.
                if (s != 3) {
                    exc |= EXC_ILSA_BOUNDARY;
                    break;
                }
                {
                    // The core thread holds its core mutex, not the card's:
                    // the write and the wake-up share one hold of the card
                    // mutex, so the DMA thread sees the new registers.
                    std::lock_guard<std::mutex> lock(node.mutex);
                    exc |= node.write_gs_data(p, reverse_endian(v, 8), 8, register_space(t), 0);
                    node.notify_dma_locked();
                }
                break;
            case GX_SPACE_CR:
                exc |= s != 3 ? EXC_ILSA_BOUNDARY : node.write_cr_data(p, v);
                break;
            case GX_SPACE_HOST:
                // One access: a range that is not wholly registered stores nothing.
                exc |= host_mem_write(p, v, n);
                break;
            default:   // GX_SPACE_CARD_MEM
                exc |= write_card(*node.mem, p, n, v);
                break;
            }
        }
    }
    return to_host_faults(exc) | store_address_match(r.SAR, a, n);
}

void Instruction::install_hostmem()
{
    install_family<inst_family_t::execute_load, host_memory_opcode>(func_table);
    install_family<inst_family_t::execute_store, host_memory_opcode>(func_table);
}
