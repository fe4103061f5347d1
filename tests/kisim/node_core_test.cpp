// Building a card, clearing it, placing it over caller windows, and the
// typed register accessors.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "card_fixture.h"
#include "kisim/ki_reg_mask.h"

namespace {

// Offsets of the non-zero words of a record.
template <typename Record>
std::vector<std::size_t> nonzero_words(const Record* r, std::size_t bytes = sizeof(Record))
{
    // Offsets are in bytes from the start of the record and come out in ascending order, so a test
    // can compare the result with a literal list. Passing a smaller `bytes` limits the scan to the
    // leading part of a record.
    std::vector<std::size_t> at;
    const data_t* w = reinterpret_cast<const data_t*>(r);
    for (std::size_t i = 0; i < bytes / 8; ++i)
        if (w[i])
            at.push_back(i * 8);
    return at;
}

using Offsets = std::vector<std::size_t>;

// A request for 20 cores is cut to 18 and a negative one to 0. Slot numbers 18 and 31 have no
// core, and core_at answers them with null.
TEST(Node, BuildsAtMostEighteenCoresEachKnowingItsCard)
{
    Node n(20, "Exp", 0, 0);
    ASSERT_EQ(n.num_cores, 18u);
    for (int i = 0; i < 18; ++i) {
        // ASSERT rather than EXPECT, because the next lines dereference the pointer.
        ASSERT_NE(n.cores[i], nullptr);
        EXPECT_EQ(n.cores[i]->get_core_id(), i);
        EXPECT_EQ(n.cores[i]->node, &n);
        EXPECT_EQ(n.logical_core[i], unsigned(i));
    }
    EXPECT_EQ(n.core_at(18), nullptr);
    EXPECT_EQ(n.core_at(31), nullptr);
    EXPECT_EQ(Node(-3, "Exp", 0, 0).num_cores, 0u);
}

// A new card is all zero except for a few words: the halted DMA controls, the four words of each
// core's VM00 and the all-ones compare and interrupt masks.
TEST(Node, StartsClearedWithEnginesHalted)
{
    Node n(3, "Cnt", 0, 0);
    EXPECT_EQ(n.name, "Cnt");
    EXPECT_EQ(n.node_num, 0u);
    EXPECT_EQ(n.control, nullptr);
    EXPECT_EQ(n.log_file, nullptr);
    EXPECT_EQ(n.intvec_mask, ~0ull);
    // Addresses are compared, not contents: the card points into the one shared mask set instead
    // of holding its own copy.
    EXPECT_EQ(n.mask_user_pre, &shared_reg_masks().user_pre);
    EXPECT_EQ(n.mask_system_common_nonpre, &shared_reg_masks().system_common_nonpre);

    EXPECT_EQ(nonzero_words(n.system_common_pre), Offsets{});
    // DMACTLP_0 and word 0 of both channels of each existing core: halted.
    EXPECT_EQ(nonzero_words(n.system_common_nonpre),
              (Offsets{0xA000, 0x50000, 0x50010, 0x51000, 0x51010, 0x52000, 0x52010}));
    EXPECT_EQ(n.system_common_nonpre->DMACTLP[0], 2u);
    for (unsigned c = 0; c < n.num_cores; ++c) {
        const Core& core = *n.cores[c];
        // VM00 is four 8-byte words from 0x1800, hence 0x1800 to 0x1818. They are the only
        // non-zero words of the whole record.
        EXPECT_EQ(nonzero_words(core.user_pre), (Offsets{0x1800, 0x1808, 0x1810, 0x1818}));
        EXPECT_EQ(core.user_pre->VM[0][3], ~0ull);
        EXPECT_EQ(nonzero_words(core.user_nonpre), Offsets{});
        EXPECT_EQ(nonzero_words(core.system_protect_pre), Offsets{});
        EXPECT_EQ(nonzero_words(core.system_protect_nonpre), Offsets{});
        EXPECT_EQ(core.exs_preset, 0u);
        EXPECT_EQ(core.psw_compare_mask, ~0ull);
        EXPECT_EQ(core.exs_compare_mask, ~0ull);
        EXPECT_EQ(core.still, 0);
        EXPECT_EQ(core.stop, 0u);
    }
}

TEST(Core, ClearSvrKeepsTheStorageAboveTheRegisters)
{
    auto n = make_card(1);
    Core& c = *n->cores[0];
    c.user_pre->SR[5] = 7;
    // The last vector word, at 0x40000 + 63 * 0x800 + 255 * 8 = 0x5FFF8, directly below the
    // storage at 0x60000 that must survive. Together the two writes pin the clearing boundary from
    // both sides.
    c.user_pre->VR[63][255] = 7;
    c.user_pre->unassigned_5[0] = 0x1234;   // 0x60000: not a register
    c.user_nonpre->EXS = 1;
    c.system_protect_pre->ATBD[3] = 9;
    c.system_protect_nonpre->DIDR = 9;
    c.exs_preset = 5;
    c.psw_compare_mask = 0;

    // With argument 1 even VM00 ends up zero, so the scan of the register part finds nothing. The
    // compare mask still goes back to all ones, not to zero.
    c.clear_svr(1);
    EXPECT_EQ(nonzero_words(c.user_pre, USER_REG_PRE_REGISTER_END), Offsets{});
    EXPECT_EQ(c.user_pre->unassigned_5[0], 0x1234u);
    EXPECT_EQ(c.user_nonpre->EXS, 0u);
    EXPECT_EQ(c.system_protect_pre->ATBD[3], 0u);
    EXPECT_EQ(c.system_protect_nonpre->DIDR, 0u);
    EXPECT_EQ(c.exs_preset, 0u);
    EXPECT_EQ(c.psw_compare_mask, ~0ull);

    // With argument 0 the same clearing leaves VM00 at all ones, the state a new core starts in.
    c.clear_svr(0);
    EXPECT_EQ(c.user_pre->VM[0][0], ~0ull);
}

// The card's clear covers the communication registers, the common records and intvec_mask. Memory
// and the cores' own registers keep their values; a core is cleared through its own clear_svr.
TEST(Node, ClearSvrZeroesTheCardRecordsOnly)
{
    auto n = make_card(1);
    n->set_cr(1023, 5);
    n->system_common_nonpre->STM = 5;
    n->intvec_mask = 0;
    n->mem->write(0x100, 5, 8, MEM_DIRECT, nullptr, nullptr, nullptr);
    n->cores[0]->user_pre->SR[0] = 5;
    n->clear_svr();
    EXPECT_EQ(n->get_cr(1023), 0);
    EXPECT_EQ(n->system_common_nonpre->STM, 0u);
    EXPECT_EQ(n->intvec_mask, ~0ull);
    unsigned long long v;
    n->mem->read(0x100, &v, 8, MEM_DIRECT, nullptr, nullptr, nullptr);
    EXPECT_EQ(v, 5u);
    EXPECT_EQ(n->cores[0]->user_pre->SR[0], 5u);
}

// A card placed over buffers laid out like the BAR2 and BAR4 windows, as the
// device layer places one over mapped windows.
TEST(Node, PlacedOverCallerWindows)
{
    // The 0xAA fill makes an untouched byte distinguishable from a cleared one (0) and from VM00
    // (0xFF). The buffers are declared outside the inner block so that they outlive the card.
    std::vector<unsigned char> bar2(BAR2_SIZE, 0xAA), bar4(BAR4_SIZE, 0xAA);
    const auto b2 = reinterpret_cast<unsigned long long>(bar2.data());
    const auto b4 = reinterpret_cast<unsigned long long>(bar4.data());
    {
        Node n(2, "tq0", b2, b4);
        Core& c1 = *n.cores[1];
        // Core slots are 0x100000 apart in BAR2 and 0x10000 apart in BAR4. With 32 slots the
        // common records follow at 32 * 0x100000 = 0x2000000 and 32 * 0x10000 = 0x200000.
        EXPECT_EQ(reinterpret_cast<unsigned long long>(c1.user_pre), b2 + 0x100000);
        EXPECT_EQ(reinterpret_cast<unsigned long long>(c1.system_protect_pre), b2 + 0x180000);
        EXPECT_EQ(reinterpret_cast<unsigned long long>(c1.user_nonpre), b4 + 0x10000);
        EXPECT_EQ(reinterpret_cast<unsigned long long>(c1.system_protect_nonpre), b4 + 0x11000);
        EXPECT_EQ(reinterpret_cast<unsigned long long>(n.system_common_pre), b2 + 0x2000000);
        EXPECT_EQ(reinterpret_cast<unsigned long long>(n.system_common_nonpre), b4 + 0x200000);

        // Registers cleared; storage above the register part and slots
        // without a core are the caller's and stay as they were.
        EXPECT_EQ(bar2[0x100000 + 0x1400], 0);
        EXPECT_EQ(bar2[0x100000 + 0x1800], 0xFF);   // VM00
        EXPECT_EQ(bar2[0x100000 + 0x60000], 0xAA);
        EXPECT_EQ(bar2[0x200000], 0xAA);            // core slot 2: none
        EXPECT_EQ(bar4[0x20000], 0xAA);
        // The last byte of the 2 MB common record: unlike a core's user record, this one is
        // cleared right to its end.
        EXPECT_EQ(bar2[0x2000000 + 0x1FFFFF], 0);
        EXPECT_EQ(bar4[0x200000 + 0xA000], 2);      // DMACTLP_0 halted

        // The caller's direct stores are seen at once.
        const data_t psw = 0x0123456789ABCDEFull;
        // A raw store to the PSW offset bypasses the writable-bit mask, and get_sreg returns the
        // word unmasked. Masking therefore belongs to the write path, and the accessor reads the
        // window itself rather than a copy.
        std::memcpy(&bar2[0x100000 + 0x1000], &psw, 8);
        EXPECT_EQ(c1.get_sreg(TQ_PSW), psw);
        c1.set_sreg(tq_s_regs(TQ_SR00 + 3), 0x55);
        EXPECT_EQ(bar2[0x100000 + 0x1418], 0x55);
    }
    // The card is gone; the windows are still the caller's.
    EXPECT_EQ(bar2[0x100000 + 0x1418], 0x55);
}

TEST(Core, ScalarRegisterNumbers)
{
    auto n = make_card(1);
    Core& c = *n->cores[0];
    // `stored` differs from `written` where the setter changes the value. PSW and SAR lose their
    // read-only bits, while EXS takes all 64 bits here. A PMC value reaching bit 60 keeps its low
    // part and gets bit 63 set: 0x1000000000000005 becomes 0x8000000000000005.
    struct { int reg; unsigned long long written, stored; data_t* where; } cases[] = {
        {TQ_USRCC, 0x11, 0x11, &c.user_pre->USRCC},
        {TQ_PMMR, 0x12, 0x12, &c.user_pre->PMMR},
        {TQ_PMC00, 0x1000000000000005ull, 0x8000000000000005ull, &c.user_pre->PMC[0]},
        {TQ_PMC00 + 20, 0x13, 0x13, &c.user_pre->PMC[20]},
        {TQ_PSW, ~0ull, 0xCD00FFFF00003FFFull, &c.user_pre->PSW},
        {TQ_EXS, ~0ull, ~0ull, &c.user_nonpre->EXS},
        {TQ_IC, 0x14, 0x14, &c.user_pre->IC},
        {TQ_ICE, 0x15, 0x15, &c.user_pre->ICE},
        {TQ_VIXR, 0x16, 0x16, &c.user_pre->VIXR},
        {TQ_VL, 0x17, 0x17, &c.user_pre->VL},
        {TQ_SAR, ~0ull, 0x8000FFFFFFFFFFFFull, &c.user_pre->SAR},
        {TQ_PMCR0 + 3, 0x18, 0x18, &c.user_pre->PMCR[3]},
        {TQ_SR00, 0x19, 0x19, &c.user_pre->SR[0]},
        {TQ_SR00 + 63, 0x1A, 0x1A, &c.user_pre->SR[63]},
    };
    for (auto& k : cases) {
        EXPECT_EQ(c.set_sreg(tq_s_regs(k.reg), k.written), 0);
        EXPECT_EQ(*k.where, k.stored) << "register " << k.reg;
        EXPECT_EQ(c.get_sreg(tq_s_regs(k.reg)), k.stored) << "register " << k.reg;
    }
    // Numbers that select nothing.
    for (int r : {34, 99, -1, 1000}) {
        c.set_sreg(tq_s_regs(r), 0x77);
        EXPECT_EQ(c.get_sreg(tq_s_regs(r)), 0u) << r;
    }
    // The scan stops just before PSW at 0x1000. A stray 0x77 from the loop above, landing in a
    // word that should be zero, would push the count past three.
    EXPECT_EQ(nonzero_words(c.user_pre, 0x1000).size(), 1u + 2u);   // USRCC, PMC00, PMC20
}

TEST(Core, VectorAndMaskRegisters)
{
    auto n = make_card(1);
    Core& c = *n->cores[0];
    c.user_pre->VM[4][1] = 0xABCD;
    EXPECT_EQ(c.get_vreg(TQ_VMR, 4, 1), 0xABCDu);   // word 1 of VM4

    // For TQ_VMR the index means different things: get_vreg takes a word number, set_vreg an
    // element number. Element e is bit 63 - e % 64 of word e / 64, so element 1 is bit 62 of word
    // 0 and element 255 is bit 0 of word 3.
    c.set_vreg(TQ_VMR, 1, 4, 1, -1);                // element 1
    EXPECT_EQ(c.user_pre->VM[4][0], 1ull << 62);
    EXPECT_EQ(c.get_vmr(4, 1), 1);
    c.set_vmr(4, 255, true);
    EXPECT_EQ(c.user_pre->VM[4][3], 1u);
    c.set_vmr(4, 1, false);
    EXPECT_EQ(c.user_pre->VM[4][0], 0u);

    // VM00 is never changed; a negative mask number selects every element.
    c.set_vmr(0, 7, false);
    EXPECT_EQ(c.user_pre->VM[0][0], ~0ull);
    EXPECT_EQ(c.get_vmr(-1, 200), 1);

    // The written map in PSW is set even when the mask keeps the element out.
    c.set_vreg(TQ_VR, 0x99, 5, 0, 3);
    EXPECT_EQ(c.user_pre->PSW, 1ull << 46);
    EXPECT_EQ(c.user_pre->VR[5][0], 0u);
    c.set_vmr(3, 0, true);
    c.set_vreg(TQ_VR, 0x99, 5, 0, 3);
    EXPECT_EQ(c.get_vreg(TQ_VR, 5, 0), 0x99u);
    c.set_vreg(TQ_VR, 0x42, 63, 255, -1);
    EXPECT_EQ(c.user_pre->VR[63][255], 0x42u);
    EXPECT_EQ(c.user_pre->PSW, (1ull << 46) | (1ull << 32));

    // Out-of-range numbers read 0 and store nothing, PSW included.
    const data_t psw = c.user_pre->PSW;
    struct { int kind, reg, i; } bad[] = {
        {TQ_VR, 64, 0}, {TQ_VR, -1, 0}, {TQ_VR, 0, 256}, {TQ_VR, 0, -1},
        {TQ_VMR, 16, 0}, {TQ_VMR, 1, -1}, {2, 0, 0},
    };
    for (auto& b : bad) {
        // Mask -1 lets every element through, so only the range check can stop the store. Without
        // it, index 256 of VR0 would run on into VR1.
        c.set_vreg(tq_v_regs(b.kind), ~0ull, b.reg, b.i, -1);
        EXPECT_EQ(c.get_vreg(tq_v_regs(b.kind), b.reg, b.i), 0u) << b.kind << " " << b.reg << " " << b.i;
    }
    EXPECT_EQ(c.user_pre->PSW, psw);
    EXPECT_EQ(c.get_vmr(16, 0), 0);
    EXPECT_EQ(c.get_vmr(1, 256), 0);
    c.set_vmr(16, 0, true);
    c.set_vmr(1, 300, true);
    // What remains is PSW, the four words of VM00, element 0 of VM3 (0x1860), and words 1 and 3 of
    // VM4 (0x1888, 0x1898). Any other offset would mean a rejected write had landed; the scan ends
    // before the vector registers.
    EXPECT_EQ(nonzero_words(c.user_pre, 0x40000), (Offsets{0x1000, 0x1800, 0x1808, 0x1810, 0x1818, 0x1860, 0x1888, 0x1898}));
}

TEST(Core, CommunicationRegistersThroughDirectories)
{
    auto n = make_card(1);
    Core& c = *n->cores[0];
    for (int i = 0; i < CR_COUNT; ++i)
        n->set_cr(i, 1000 + i);
    // Register 229 is 7 * 32 + 5, so it lives in page 7 at index 5.
    EXPECT_EQ(n->get_cr(229), 1229);
    EXPECT_EQ(n->system_common_pre->CR[7].reg[5], 1229u);
    EXPECT_EQ(n->set_cr(1024, 1), 0);
    EXPECT_EQ(n->set_cr(-1, 1), 0);
    // An out-of-range number reads as 0, which a caller cannot tell from a register that holds 0.
    EXPECT_EQ(n->get_cr(1024), 0);
    EXPECT_EQ(n->get_cr(-1), 0);

    // Bit 63 marks the directory valid and the low bits select a page, here 7. Number 0x45 is 2 *
    // 32 + 5, so it goes through directory 2 to register 5 of page 7, which is register 229.
    c.set_sys_reg(tq_sys_regs(2), 0x8000000000000007ull);
    EXPECT_EQ(c.get_sys_reg(tq_sys_regs(2)), 0x8000000000000007ull);
    unsigned long long v = 0;
    EXPECT_EQ(c.get_comreg_val(0x45, &v), EXC_NOML);   // CRD02, register 5
    EXPECT_EQ(v, 1229u);
    EXPECT_EQ(c.set_comreg_val(0x45, 7), EXC_NOML);
    EXPECT_EQ(n->get_cr(229), 7);

    // The page is the same but bit 63 is clear: both directions report EXC_ILSA, a read sets the
    // result to 0 and a write leaves the register alone.
    c.set_sys_reg(tq_sys_regs(2), 0x7);   // not valid
    EXPECT_EQ(c.get_comreg_val(0x45, &v), EXC_ILSA);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(c.set_comreg_val(0x45, 8), EXC_ILSA);
    EXPECT_EQ(n->get_cr(229), 7);

    // Directories are numbered 0 to 3, so 4 and -1 select nothing and read as 0.
    c.set_sys_reg(tq_sys_regs(4), 1);
    EXPECT_EQ(c.get_sys_reg(tq_sys_regs(4)), 0u);
    EXPECT_EQ(c.get_sys_reg(tq_sys_regs(-1)), 0u);
}

TEST(Node, PrivilegedDmaDescriptorsAndControls)
{
    auto n = make_card(1);
    const data_t desc[4] = {1, 2, 3, 4};
    n->update_pdma_dsc(desc, 127);
    EXPECT_EQ(n->system_common_nonpre->DMADESP[127][3], 4u);
    n->update_pdma_dsc(desc, 128);   // out of range: nothing
    n->update_pdma_dsc(desc, -1);
    // Row 127 starts at 0x8000 + 127 * 32 = 0x8FE0. Rows 128 and -1 would fall at 0x9000 and
    // 0x7FE0, both inside the scanned range, so a stray copy would show. The scan stops before
    // DMACTLP_0 at 0xA000, which is non-zero on a new card.
    EXPECT_EQ(nonzero_words(n->system_common_nonpre, 0xA000), (Offsets{0x8FE0, 0x8FE8, 0x8FF0, 0x8FF8}));
    const data_t ctl[2] = {1, 0x8000000000000000ull};
    n->update_pdma_ctl_reg(ctl);
    EXPECT_EQ(n->system_common_nonpre->DMACTLP[0], 1u);
    EXPECT_EQ(n->system_common_nonpre->DMACTLP[1], 0x8000000000000000ull);
}

}  // namespace
