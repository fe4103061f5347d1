// One DMA descriptor: the data moved unit by unit from its source to its
// destination, the status words and the folded exception.
//
// The privileged engine takes its addresses as physical addresses of the
// spaces named in word 1. A user engine's addresses are card-virtual: each
// unit is translated through the DMAATB with the engine's job id, and the
// DMAATB entry names the space. Any exception ends the transfer; the
// descriptor still finishes (status 14) and carries the exception.
//
// Both engines move long runs at once where unit moves would leave the same
// bytes: the privileged engine the runs of its physical spaces, a user engine
// the aligned 4 KiB blocks (its smallest DMAATB page) whose units all
// translate without a fault into the spaces of the transfer's first unit.
// Everything else goes unit by unit.
#include <algorithm>
#include <cstddef>
#include <cstdint>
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

// The smallest DMAATB page: the addresses of one aligned block translate
// through one entry, to consecutive addresses of one space.
constexpr data_t DMAATB_BLOCK = data_t(1) << atb_page_shift(ATB_PAGE_4K);
// The smallest directory span: the addresses of one aligned span find the
// same DMAATB directory.
constexpr unsigned DMAATB_SPAN_SHIFT = atb_page_shift(ATB_PAGE_4K) + 8;

// True when n bytes written at addr of the given space may reach the card's
// DMAATB (its entries and directories), through the BAR2 window or through
// host memory that holds the card's records: later units would then
// translate differently.
bool reaches_dmaatb(const Node& node, unsigned type, data_t addr, data_t n)
{
    const system_common_reg_pre_t& t = *node.system_common_pre;
    const data_t begin = offsetof(system_common_reg_pre_t, DMAATB);
    const data_t end = offsetof(system_common_reg_pre_t, DMAATBD) + sizeof t.DMAATBD;
    if (type == GX_SPACE_BAR2)
        return addr < BAR2_COMMON_OFFSET + end && BAR2_COMMON_OFFSET + begin < addr + n;
    if (type == GX_SPACE_HOST) {
        const auto table = reinterpret_cast<std::uintptr_t>(&t);
        return addr < table + end && table + begin < addr + n;
    }
    return false;
}

// A user engine's view of one end of a block: the translation of its first
// and last unit, with the DMAATB directory of the block's span remembered.
class dmaatb_end_t {
public:
    dmaatb_end_t(const Node& node, unsigned char jid, bool is_write) : node_(node), jid_(jid), write_(is_write) {}

    // The address of the unit at va when the units at va and at last (in
    // va's block) both translate without a fault; *type receives their space.
    // Both lie in one aligned block, so one entry translates them: into one
    // space, to consecutive addresses.
    bool clean(data_t va, data_t last, data_t* pa, unsigned* type)
    {
        if ((va >> DMAATB_SPAN_SHIFT) != span_) {
            span_ = va >> DMAATB_SPAN_SHIFT;
            dir_ = node_.dmaatb_directory(jid_, va);
        }
        if (dir_ < 0)
            return false;
        exe_except_t exc = EXC_NOML;
        unsigned last_type = 0;
        *pa = node_.translate_dmaatb(dir_, va, write_, &exc, type);
        // The last unit may lie beyond the memory limit.
        node_.translate_dmaatb(dir_, last, write_, &exc, &last_type);
        return exc == EXC_NOML;
    }

private:
    const Node& node_;
    const unsigned char jid_;
    const bool write_;
    data_t span_ = ~data_t(0);
    int dir_ = -1;
};

class dma_mover_t {
public:
    dma_mover_t(Node& node, const char* kind, bool user, unsigned char jid)
        : node_(node), kind_(kind), user_(user), jid_(jid)
    {
    }

    void move(const dma_end_t& src, const dma_end_t& dst, data_t len, exe_except_t* exc)
    {
        const unsigned unit = unit_size(len, src.base, dst.base, src.type, dst.type);
        // The spaces of the first unit, which every later one must share: a
        // privileged engine's are fixed by the descriptor; a user engine's
        // are set again by the translation of the first unit it moves.
        first_src_ = src.type;
        first_dst_ = dst.type;
        for (data_t off = 0; off < len; off += unit) {
            off += user_ ? move_blocks(src, dst, off, len, unit) : move_stretches(src, dst, off, len, unit);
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
                first_src_ = src_type;
            else if (src_type != first_src_)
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
                first_dst_ = dst_type;
            else if (dst_type != first_dst_)
                *exc |= add_excep(*exc, EXC_ILSA_BOUNDARY);
            if (*exc)
                return;
        }
    }

private:
    // The units from off on that a privileged engine's wide path moves at
    // once.
    data_t move_stretches(const dma_end_t& src, const dma_end_t& dst, data_t off, data_t len, unsigned unit)
    {
        if (register_window(dst.type) && len % 8 != 0)
            return 0;
        return move_run(src.type, src.base + off, dst.type, dst.base + off, len - off, unit);
    }

    // The units from off on that a user engine moves block by block: blocks
    // whose units translate without a fault at both ends into the spaces
    // of the first unit, that a register window takes whole and that write
    // nothing into the DMAATB, as far as the wide path moves them. The directories are looked up afresh on
    // each call: a unit moved in between may have rewritten them.
    data_t move_blocks(const dma_end_t& src, const dma_end_t& dst, data_t off, data_t len, unsigned unit)
    {
        dmaatb_end_t from(node_, jid_, false), to(node_, jid_, true);
        data_t moved = 0;
        while (off + moved < len) {
            const data_t at = off + moved;
            const data_t s = src.base + at, d = dst.base + at;
            // The whole units in both blocks (a unit of 8 bytes at an address
            // that is not a multiple of 8 may cross into the next block).
            const data_t n = std::min({len - at, DMAATB_BLOCK - (s & (DMAATB_BLOCK - 1)),
                                       DMAATB_BLOCK - (d & (DMAATB_BLOCK - 1))}) / unit * unit;
            if (n == 0)
                break;
            data_t src_pa, dst_pa;
            unsigned src_type, dst_type;
            if (!from.clean(s, s + n - unit, &src_pa, &src_type) || !to.clean(d, d + n - unit, &dst_pa, &dst_type))
                break;
            if (at == 0) {
                first_src_ = src_type;
                first_dst_ = dst_type;
            } else if (src_type != first_src_ || dst_type != first_dst_) {
                break;
            }
            if ((register_window(dst_type) && len % 8 != 0) || reaches_dmaatb(node_, dst_type, dst_pa, n))
                break;
            const data_t done = move_run(src_type, src_pa, dst_type, dst_pa, n, unit);
            moved += done;
            if (done != n)
                break;
        }
        return moved;
    }

    // As much of len bytes as the wide path moves between two physical
    // addresses.
    data_t move_run(unsigned src_type, data_t src, unsigned dst_type, data_t dst, data_t len, unsigned unit)
    {
        data_t moved = 0;
        while (moved < len) {
            const data_t n = dma_move_stretch(node_, src_type, src + moved, dst_type, dst + moved, len - moved, unit);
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
    // The spaces of the transfer's first unit; a later unit in another
    // space raises an exception.
    unsigned first_src_ = 0, first_dst_ = 0;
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
