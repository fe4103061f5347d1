/*
 * Builds one set of register records in which each word holds a bit mask instead of a register
 * value. Each builder first sets a whole record to ones and then narrows single registers, so a
 * register not named keeps all its bits. The set is built at the first call of shared_reg_masks
 * and shared from then on.
 */
#include "kisim/ki_reg_mask.h"

#include <cstring>
#include <memory>

namespace {

// Writes raw bytes over the whole record, so it must run before any single mask is set and suits
// plain data only.
template <typename Record>
void fill_all_ones(Record& r)
{
    std::memset(&r, 0xFF, sizeof r);
}

template <std::size_t N>
void fill(data_t (&words)[N], data_t mask)
{
    for (data_t& w : words)
        w = mask;
}

void build_user_masks(user_reg_pre_t& u, user_reg_nonpre_t& n)
{
    fill_all_ones(u);
    u.USRCC = 0x0FFFFFFFFFFFFFFFull;
    // Clears bits 60 to 62, which matches pmc_add60: the count is in bits 0 to 59 and the overflow
    // flag in bit 63.
    fill(u.PMC, 0x8FFFFFFFFFFFFFFFull);
    u.PSW = 0xCD00FFFF00003FFFull;
    // Keeps bits 3 to 47, so 0x1005 becomes 0x1000.
    u.IC = 0x0000FFFFFFFFFFF8ull;
    u.ICE = 0x0000FFFFFFFFFFF8ull;
    u.VIXR = 0x000000000000003Full;
    u.VL = 0x00000000000003FFull;
    u.SAR = 0x8000FFFFFFFFFFFFull;
    u.PVL32 = 0x00000000000007FFull;

    fill_all_ones(n);
    n.EXS = 0x00000000008000FFull;   // exception bits cannot be set from outside
}

void build_system_protect_masks(system_protect_reg_pre_t& p, system_protect_reg_nonpre_t& n)
{
    fill_all_ones(p);
    for (auto& dir : p.ATB)
        fill(dir, 0x0000FFFFFFFFFEE7ull);
    fill(p.ATBD, 0x0000FFFFFFFFF007ull);
    fill(p.CRD, 0x800000000000001Full);

    fill_all_ones(n);
    n.EXSRAR = 0x000FFFFFFFFFFFF9ull;
    n.JIDR = 0x00000000000000FFull;
    n.DIDR = 0x00000000000000FFull;
}

void build_common_pre_masks(system_common_reg_pre_t& c)
{
    fill_all_ones(c);
    // Bits 3, 4 and 8 are clear as for ATB, but this mask reaches bit 51 instead of 47.
    for (auto& dir : c.DMAATB)
        fill(dir, 0x000FFFFFFFFFFEE7ull);
    fill(c.DMAATBD, 0x0000FFFFFFFFF007ull);
}

void build_common_nonpre_masks(system_common_reg_nonpre_t& c)
{
    fill_all_ones(c);
    c.STM = 0x0FFFFFFFFFFFFFFFull;
    c.SYNC = 0x00FFFFFFFFFFFFFFull;
    c.TPHBP = 0x00000000000000FFull;
    fill(c.TPHT, 0x000000000000000Full);
    fill(c.CPMC, 0x8FFFFFFFFFFFFFFFull);
    fill(c.CPMMR, 0xFF00000000000000ull);
    c.PCIEXC[0] = 0x8E00FFFF00000000ull;
    c.PCIEXC[1] = 0x800FFFFFFFFFFFFFull;
    for (auto& d : c.DMADESP) {
        d[0] = 0xFFFF00000000000Full;
        d[1] = 0x0000E77F1FFFFFFCull;
        d[2] = 0x000FFFFFFFFFFFFCull;
        d[3] = 0x000FFFFFFFFFFFFCull;
    }
    c.DMACTLP[0] = 0x0000000000000003ull;
    c.DMACTLP[1] = 0x800000000000007Full;
    // Unlike DMADESP, words 2 and 3 stop at bit 47 instead of 51, and word 1 differs too.
    for (auto& engine : c.DMADES.desc)
        for (auto& d : engine) {
            d[0] = 0xFFFF00000000000Full;
            d[1] = 0x0F0FE00F1FFFFFFCull;
            d[2] = 0x0000FFFFFFFFFFFCull;
            d[3] = 0x0000FFFFFFFFFFFCull;
        }
    // Set for every core slot, whatever the number of cores of a card.
    for (auto& core : c.UDMA) {
        for (auto& channel : core.DMACTL) {
            channel[0] = 0x0000000000000003ull;
            channel[1] = 0x800000000000007Full;
        }
        fill(core.DMAJIDR, 0x00000000000000FFull);
    }
    fill(c.PCISYAR, 0x0000FFFFFFFFFFF9ull);
    fill(c.PCISYMR, 0x0000FFFFFFFFFFF9ull);
}

std::unique_ptr<reg_masks_t> build_reg_masks()
{
    auto m = std::make_unique<reg_masks_t>();
    build_user_masks(m->user_pre, m->user_nonpre);
    build_system_protect_masks(m->system_protect_pre, m->system_protect_nonpre);
    build_common_pre_masks(m->system_common_pre);
    build_common_nonpre_masks(m->system_common_nonpre);
    return m;
}

}  // namespace

const reg_masks_t& shared_reg_masks()
{
    // Initialization of a local static runs once even when several threads call first.
    static const std::unique_ptr<reg_masks_t> masks = build_reg_masks();
    return *masks;
}
