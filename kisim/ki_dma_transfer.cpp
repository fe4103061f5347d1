// One DMA descriptor: the data moved unit by unit from its source to its
// destination, the status words and the folded exception.
//
// The privileged engine takes its addresses as physical addresses of the
// spaces named in word 1. A user engine's addresses are card-virtual: each
// unit is translated through the DMAATB with the engine's job id, and the
// DMAATB entry names the space. Any exception ends the transfer; the
// descriptor still finishes (status 14) and carries the exception.
#include <cstring>

#include "kisim/ki_atb.h"
#include "kisim/ki_dma_engine.h"
#include "kisim/ki_node.h"
#include "kisim/ki_util.h"

namespace {

// Where the units of one end of a transfer are.
struct dma_end_t {
    data_t base;     // address with bits 1..0 cleared
    unsigned type;   // space of the end as the descriptor or the DMAATB names it
};

// A communication register moves whole; the register windows take only
// aligned 8-byte writes. Otherwise 8-byte units when everything is aligned.
unsigned unit_size(data_t len, data_t src, data_t dst, unsigned src_type, unsigned dst_type)
{
    if (src_type == GX_SPACE_CR || dst_type == GX_SPACE_CR || dst_type == GX_SPACE_BAR2 ||
        dst_type == GX_SPACE_BAR4)
        return 8;
    return (len | (src & ATB_ADDRESS_MASK) | (dst & ATB_ADDRESS_MASK)) % 8 == 0 ? 8 : 4;
}

bool holds_number(unsigned type)
{
    return type == GX_SPACE_CR || type == GX_SPACE_CARD_MEM;
}

bool holds_bytes(unsigned type)
{
    return type == GX_SPACE_BAR2 || type == GX_SPACE_HOST || type == GX_SPACE_BAR4;
}

// Between a space that holds numbers and one that holds byte sequences the
// unit is reversed, so that bytes keep their order.
bool reverses(unsigned a, unsigned b)
{
    return (holds_number(a) && holds_bytes(b)) || (holds_bytes(a) && holds_number(b));
}

bool register_window(unsigned type)
{
    return type == GX_SPACE_BAR2 || type == GX_SPACE_BAR4;
}

class dma_mover_t {
public:
    dma_mover_t(Node& node, const char* kind, bool user, unsigned char jid)
        : node_(node), kind_(kind), user_(user), jid_(jid)
    {
    }

    void move(const dma_end_t& src, const dma_end_t& dst, data_t len, exe_except_t* exc)
    {
        const unsigned unit = unit_size(len, src.base, dst.base, src.type, dst.type);
        // A privileged engine's spaces are fixed: its units never differ.
        unsigned first_src = src.type, first_dst = dst.type;
        for (data_t off = 0; off < len; off += unit) {
            off += move_stretches(src, dst, off, len, unit);
            if (off >= len)
                return;
            unsigned src_type = src.type;
            const data_t from = locate(src, off, false, exc, &src_type);
            if (*exc) {
                output_log("%s: Exception %s occured at source address calc\n", kind_,
                           exception_names(*exc).c_str());
                return;
            }
            data_t value = 0;
            *exc |= dma_read_unit(node_, src_type, from, unit, &value, kind_);
            if (off == 0)
                first_src = src_type;
            else if (src_type != first_src)
                *exc |= add_excep(*exc, EXC_ILSA_DIFFERENT);

            unsigned dst_type = dst.type;
            const data_t to = locate(dst, off, true, exc, &dst_type);
            if (*exc)
                return;   // the unit is not written
            if (reverses(src_type, dst_type))
                value = reverse_endian(value, int(unit));
            // A register window takes whole words: the unit is written, but
            // the transfer is refused.
            if (register_window(dst_type) && len % 8 != 0)
                *exc |= add_excep(*exc, EXC_ILSA);
            *exc |= dma_write_unit(node_, dst_type, to, unit, value, kind_);
            if (off == 0)
                first_dst = dst_type;
            else if (dst_type != first_dst)
                *exc |= add_excep(*exc, EXC_ILSA_BOUNDARY);
            if (*exc)
                return;
        }
    }

private:
    // The units from off on that the wide path moves at once; a user
    // engine translates every unit and goes unit by unit.
    data_t move_stretches(const dma_end_t& src, const dma_end_t& dst, data_t off, data_t len, unsigned unit)
    {
        if (user_ || (register_window(dst.type) && len % 8 != 0))
            return 0;
        data_t moved = 0;
        while (off + moved < len) {
            const data_t n = dma_move_stretch(node_, src.type, src.base + off + moved, dst.type,
                                              dst.base + off + moved, len - off - moved, unit);
            if (n == 0)
                break;
            moved += n;
        }
        return moved;
    }

    // Address of the unit at off; a user engine translates it and learns
    // its space from the DMAATB entry.
    data_t locate(const dma_end_t& end, data_t off, bool is_write, exe_except_t* exc, unsigned* type)
    {
        if (!user_)
            return end.base + off;
        return node_.addressTranslation(jid_, end.base + off, is_write, exc, type);
    }

    Node& node_;
    const char* kind_;
    bool user_;
    unsigned char jid_;
};

}  // namespace

int Node::dma_transfer(const char* kind, int idx, exe_except_t* exc, int core, int channel)
{
    const bool user = std::strcmp(kind, "DMA") == 0;
    if (idx < 0 || idx >= DMA_RING)
        return 0;
    if (user && (core < 0 || unsigned(core) >= num_cores || channel < 0 || channel > 1))
        return 0;
    system_common_reg_nonpre_t& r = *system_common_nonpre;
    const dma_engine_t engine = user ? user_dma_engine(r, core, channel) : privileged_dma_engine(r);
    data_t* desc = engine.ring[idx];
    if (!(desc[0] & DMA_DESC_ARMED))
        return 0;

    desc[0] = (desc[0] & ~DMA_DESC_STATUS) | DMA_STATUS_EXECUTING;
    engine.ctl[1] = (engine.ctl[1] & ~DMA_CTL_INDEX) | data_t(idx);

    dma_end_t src{desc[2] & DMA_DESC_ADDRESS, 0};
    dma_end_t dst{desc[3] & DMA_DESC_ADDRESS, 0};
    unsigned char jid = 0;
    if (user) {
        src.type = judge_gx_address_type(desc[2] & ATB_ADDRESS_MASK, core, channel);
        dst.type = judge_gx_address_type(desc[3] & ATB_ADDRESS_MASK, core, channel);
        jid = (unsigned char)(r.UDMA[core].DMAJIDR[channel] & 0xFF);
    } else {
        src.type = unsigned(desc[1] >> DMA_DESC_SOURCE_SPACE_SHIFT) & DMA_DESC_SPACE;
        dst.type = unsigned(desc[1] >> DMA_DESC_DEST_SPACE_SHIFT) & DMA_DESC_SPACE;
    }

    const data_t len = desc[1] & DMA_DESC_LENGTH;
    if (len != 0) {
        if (len != 8 && (src.type == GX_SPACE_CR || dst.type == GX_SPACE_CR))
            *exc |= add_excep(*exc, EXC_ILSA_BOUNDARY);   // a register is one word: nothing moves
        else
            dma_mover_t(*this, kind, user, jid).move(src, dst, len, exc);
    }

    desc[0] = (desc[0] & ~DMA_DESC_STATUS) | DMA_STATUS_FINISHED;
    *exc = fix_priority(*exc);
    return 1;
}
