// The read-modify-write instructions on card memory: TS1AM, TS2AM, TS3AM,
// ATMAM and CAS.
//
// Each holds the Memory mutex from before its first read to after its last
// write, so no other card-memory access comes in between; its own accesses
// say so (MEM_LOCKED). The old memory word goes to the destination register,
// or 0 when anything faulted. Lock order: the core mutex (held by the core
// thread), then the Memory mutex.
#include <mutex>

#include "kisim/ki_core.h"
#include "kisim/ki_inst.h"
#include "kisim/ki_inst_install.h"
#include "kisim/ki_inst_operand.h"

namespace {

// The accesses of one atomic instruction, each ORing its faults into exc.
struct atomic_access_t {
    Core* core;
    exe_except_t exc = EXC_NOML;

    data_t read(data_t a, unsigned size)
    {
        data_t v = 0;
        enum_page_size_t ps = PAGE_SIZE_NONE;
        exc |= core->load_held(a, &v, size, &ps);
        return v;
    }

    void write(data_t a, data_t v, unsigned size)
    {
        enum_page_size_t ps = PAGE_SIZE_NONE;
        exc |= core->store_held(a, v, size, &ps);
    }

    // Translates every byte for a write without writing: a protected page is
    // reported also for bytes that are not stored.
    void write_check(data_t a, unsigned size)
    {
        for (unsigned j = 0; j < size; ++j) {
            enum_page_size_t ps = PAGE_SIZE_NONE;
            core->addressTranslation(a + j, true, &exc, &ps);
        }
    }
};

data_t byte_of(data_t v, unsigned j)
{
    return (v >> (8 * j)) & 0xFF;
}

}  // namespace

template <unsigned long long T_OPC>
exe_except_t Instruction::execute_ts(Core* core)
{
    user_reg_pre_t& r = *core->user_pre;
    const data_t zm = rrm_read_zsr(&r, cz, sz);
    const data_t a = zm + sign_ext(d, 32);
    const data_t yv = rrm_read_ysr(&r, cy, sy);
    const data_t v = r.SR[sx];
    const bool four = (T_OPC == OPC_TS1AM || T_OPC == OPC_CAS) && cx;
    const unsigned width = four ? 4 : 8;
    zval = T_OPC == OPC_CAS ? zm : a;
    yval = T_OPC == OPC_CAS && four ? yv & 0xFFFFFFFF : yv;
    result = v;

    std::lock_guard<std::mutex> hold(core->mem->get_mutex());
    atomic_access_t m{core};
    data_t old = 0;
    if (a % width != 0) {
        m.exc |= EXC_ILSA_BOUNDARY;   // no access at all
    } else if constexpr (T_OPC == OPC_TS1AM) {
        // Byte-masked swap.
        old = m.read(a, width);
        for (unsigned j = width; j-- > 0;) {
            m.write_check(a + j, 1);
            if ((yv >> j) & 1)
                m.write(a + j, byte_of(v, j), 1);
        }
    } else if constexpr (T_OPC == OPC_TS2AM) {
        // Byte-masked store when the selected bytes are all zero.
        old = m.read(a, 8);
        bool allowed = true;
        for (unsigned j = 8; j-- > 0;)
            if (m.read(a + j, 1) != 0 && ((yv >> j) & 1))
                allowed = false;
        m.write_check(a, 8);
        if (allowed)
            for (unsigned j = 8; j-- > 0;)
                if ((yv >> j) & 1)
                    m.write(a + j, byte_of(v, j), 1);
    } else if constexpr (T_OPC == OPC_TS3AM) {
        // Half-word store chosen by the sign of the old word.
        old = m.read(a, 8);
        m.write_check(a, 8);
        if (!(old >> 63))
            m.write(a + 4, v >> 32, 4);
        else if (yv & 1)
            m.write(a, v & 0xFFFFFFFF, 4);
    } else if constexpr (T_OPC == OPC_ATMAM) {
        // AND, OR or add to memory.
        old = m.read(a, 8);
        m.write_check(a, 8);
        switch (yv & 3) {
        case 0: m.write(a, v & old, 8); break;
        case 1: m.write(a, v | old, 8); break;
        default: m.write(a, v + old, 8); break;
        }
    } else if constexpr (T_OPC == OPC_CAS) {
        // The base register itself must be aligned; the compare and store go on.
        if (zm % width != 0)
            m.exc |= EXC_ILSA_BOUNDARY;
        if (!four) {
            old = m.read(a, 8);
            if (yv == old)
                m.write(a, v, 8);
            m.write_check(a, 8);
        } else {
            old = m.read(a, 4);
            m.write_check(a, 4);
            if ((yv & 0xFFFFFFFF) == old)
                m.write(a, v & 0xFFFFFFFF, 4);
        }
    } else {
        static_assert(T_OPC == OPC_TS1AM, "not an atomic instruction");
    }

    r.SR[sx] = m.exc ? 0 : old;
    result = r.SR[sx];
    exe_except_t exc = fix_priority(m.exc);
    // One comparison of address bits 47..3, whether or not anything was stored.
    constexpr data_t WORD_BITS = 0xFFFFFFFFFFF8ull;
    if ((r.SAR >> 63) && (r.SAR & WORD_BITS) == (a & WORD_BITS))
        exc |= EXC_ADRM;
    return exc;
}

void Instruction::install_ts()
{
    install_family<inst_family_t::execute_ts>(func_table);
}
