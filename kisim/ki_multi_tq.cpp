// An access from this card to another card of the host - its memory, its
// register windows or its communication registers - or to host memory. The
// address space comes from this card's DMAATB (job id of core 0, channel 0);
// the target card from the high bits of the address.
#include "kisim/ki_host_mem.h"
#include "kisim/ki_node.h"
#include "kisim/ki_util.h"

namespace {

// PCIEXC0 of a failed remote write: bit 63 plus the space's two bits.
constexpr data_t PCIEXC_VALID = 1ull << 63;
constexpr data_t PCIEXC_MEMORY = (1ull << 59) | (1ull << 47);
constexpr data_t PCIEXC_CR = (1ull << 57) | (1ull << 35);
constexpr data_t PCIEXC_REGISTER = (1ull << 58) | (1ull << 39);

// Remote register accesses reach offsets below the card record of BAR2.
constexpr unsigned long long REMOTE_REGISTER_SPAN = BAR2_COMMON_OFFSET;
// A remote communication register is named by its offset in the window.
constexpr unsigned long long CR_WINDOW_SPAN = CR_WINDOW_END - CR_WINDOW_BEGIN;

// The first failed write into a card is kept in its PCIEXC0/1.
void record_remote_error(Node& target, data_t kind, unsigned long long addr)
{
    data_t* pciexc = target.system_common_nonpre->PCIEXC;
    if (pciexc[0] != 0)
        return;
    pciexc[0] = PCIEXC_VALID | kind;
    pciexc[1] = addr;
}

}  // namespace

unsigned long long Node::multi_tq_access(unsigned long long va, unsigned long long addr,
                                         unsigned long long value, unsigned size, int is_write,
                                         unsigned long long* exc)
{
    const unsigned type = judge_gx_address_type(va, 0, 0);
    addr &= ATB_ADDRESS_MASK;

    if (type != GX_SPACE_CARD_MEM && type != GX_SPACE_CR && type != GX_SPACE_BAR2 &&
        type != GX_SPACE_BAR4) {
        // Host memory: the value travels most significant byte first.
        if (is_write) {
            *exc |= host_mem_write(addr, reverse_endian(value, int(size)), size);
            return 0;
        }
        data_t host = 0;
        *exc |= host_mem_read(addr, size, &host);
        return reverse_endian(host, int(size));
    }

    const unsigned card = unsigned(type == GX_SPACE_CARD_MEM ? va >> 36 : va >> 32) & 7;
    Node* target = peers[card];
    if (!target && card == node_num)
        target = this;
    if (!target) {
        // No card in that slot: nothing answers.
        *exc |= EXC_ILSA;
        return 0;
    }

    exe_except_t raised = EXC_NOML;
    unsigned long long result = 0;
    data_t kind = 0;
    switch (type) {
    case GX_SPACE_CARD_MEM:
        kind = PCIEXC_MEMORY;
        if (target != this)
            addr = addressTranslationPCIATB(addr, is_write, &raised);
        raised = is_write ? target->mem->write(addr, value, size, 1, nullptr, nullptr, nullptr)
                          : target->mem->read(addr, &result, size, 1, nullptr, nullptr, nullptr);
        break;
    case GX_SPACE_CR:
        kind = PCIEXC_CR;
        addr = CR_WINDOW_BEGIN + addr % CR_WINDOW_SPAN;
        raised = is_write ? target->write_cr_data(addr, value) : target->read_cr_data(addr, &result);
        break;
    default: {   // BAR2 or BAR4 register window
        kind = PCIEXC_REGISTER;
        const unsigned space = type == GX_SPACE_BAR4 ? 4 : 2;
        addr %= REMOTE_REGISTER_SPAN;
        raised = is_write ? target->write_gs_data(addr, value, size, space, 0)
                          : target->read_gs_data(addr, &result, size, 1, space);
        break;
    }
    }

    if (is_write) {
        // A failed remote write is reported by the target, not the writer.
        if (raised)
            record_remote_error(*target, kind, addr);
        *exc = EXC_NOML;
        return 0;
    }
    *exc |= raised;
    return result;
}
