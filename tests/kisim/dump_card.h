// The small card of the state-dump tests: one core, a few registers of every
// kind set, an ATB with directories of every page-size code and entries that
// repeat a frame, a DMAATB with every address-space type, PCIATB words on
// both sides of the 2048 entries, and memory items that end at a blank
// block or at a page end, and written memory beyond the card's limit.
#pragma once

#include <memory>

#include "kisim/ki_node.h"

inline std::unique_ptr<Node> make_dump_card()
{
    auto card = std::make_unique<Node>(1, "Exp", 0, 0);
    Node& n = *card;
    Core& c = *n.cores[0];
    auto poke = [&](data_t a, data_t v) { n.mem->write(a, v, 8, MEM_DIRECT, nullptr, nullptr, nullptr); };

    // Node registers, privileged DMA (DMACTLP_0 starts halted: 2) and CRs.
    system_common_reg_nonpre_t& nr = *n.system_common_nonpre;
    nr.STM = 0x11;
    nr.SYNC = 0x22;
    nr.TPHBP = 0x33;
    nr.TPHT[15] = 0x44;
    nr.PCIRCVSYC = 0x55;
    nr.DMADESP[5][0] = 1;
    nr.DMADESP[5][3] = 4;
    nr.DMADESP[127][3] = 0x7F;
    n.set_cr(0, 0xC0);
    n.set_cr(1023, 0xCFFF);

    // Core registers.
    user_reg_pre_t& r = *c.user_pre;
    r.USRCC = 1;
    r.PMC[20] = 0x20;
    r.PSW = 3;
    c.user_nonpre->EXS = EXS_STOP;
    r.IC = 0x1000;
    r.ICE = 2;
    r.VIXR = 3;
    r.VL = 0x100;
    r.SAR = 5;
    r.PMMR = 6;
    r.PMCR[3] = 7;
    r.SR[0] = 0x5000;
    r.SR[63] = ~0ull;
    c.set_vmr(1, 0, true);
    c.set_vmr(15, 255, true);
    r.VR[0][0] = 0xA;
    r.VR[63][255] = 0xB;
    c.system_protect_pre->CRD[0] = 0x8000000000000001ull;
    c.system_protect_pre->CRD[3] = 3;
    c.system_protect_nonpre->JIDR = 0x12;
    c.system_protect_nonpre->DIDR = 0x34;

    // ATB: 4 KiB directory 0 (frame 0x10000 twice, an invalid and a host
    // entry), 2 MiB directory 1 (one frame twice), 4 KiB directory 2 mapping
    // 0x11000 again, a valid 256 MiB directory 3, a 64 MiB directory 4 and
    // an invalid directory 31. Zero entries are valid and map frame 0.
    system_protect_reg_pre_t& atb = *c.system_protect_pre;
    atb.ATBD[0] = 0x1;
    atb.ATB[0][0] = 0x10000;
    atb.ATB[0][1] = 0x10004;
    atb.ATB[0][2] = 0x11000;
    atb.ATB[0][3] = 0x12001;
    atb.ATB[0][4] = 0x13000 | (GX_SPACE_HOST << 9);
    atb.ATBD[1] = 0x40000003;
    atb.ATB[1][0] = 0x200000;
    atb.ATB[1][1] = 0x200004;
    atb.ATBD[2] = 0x100001;
    atb.ATB[2][0] = 0x11000;
    atb.ATBD[3] = 0x80000007;
    atb.ATB[3][0] = 0x10000;
    atb.ATBD[4] = 0x1000000005;
    atb.ATB[4][0] = 0x4000122;   // offset bits are not part of the frame
    atb.ATB[4][1] = 0x8000000;
    atb.ATBD[31] = 0x4;
    atb.ATB[31][0] = 0x10000;

    // DMAATB: directory 0 with every space type, 1 without a word, 31 with
    // no entries, 40 beyond the dumped directories.
    system_common_reg_pre_t& cr = *n.system_common_pre;
    cr.DMAATBD[0] = 0x1;
    cr.DMAATB[0][0] = 0x100000;
    cr.DMAATB[0][1] = 0x200000 | (2 << 9);
    cr.DMAATB[0][2] = 0x300000 | (4 << 9);
    cr.DMAATB[0][3] = 0x400000 | (5 << 9);
    cr.DMAATB[0][4] = 0x500000 | (6 << 9);
    cr.DMAATB[0][5] = 0x600000 | (1 << 9);
    cr.DMAATB[0][255] = 0x7;
    cr.DMAATB[1][0] = 0x1234;
    cr.DMAATBD[31] = 0x3;
    cr.DMAATBD[40] = 0x5;
    cr.DMAATB[40][0] = 0x99;

    // PCIATB and the words after its 2048 entries.
    cr.PCIATB[0] = 1;
    cr.PCIATB[2047] = 0x7FF;
    cr.PCIATB[2048] = 0x800;
    cr.PCIATB[4095] = 0xFFF;
    cr.PCIATB[4096] = 0x1000;

    // Memory.
    poke(0x10000, 0x1111111111111111ull);
    poke(0x10008, 0x2222222222222222ull);
    poke(0x10010, 0x3333333333333333ull);
    poke(0x10018, 0x4444444444444444ull);
    n.mem->write(0x10020, 0xAB, 1, MEM_DIRECT, nullptr, nullptr, nullptr);
    for (data_t a = 0x10060; a < 0x10080; a += 8)
        poke(a, 0x0101010101010101ull);   // written, but only with the fill
    poke(0x10098, 0x98);
    poke(0x10FE0, 0xFE0);                  // last block of a 4 KiB page
    poke(0x11000, 0x11000);                // first block of the next one
    poke(0x20FFF8, 0x20FFF8);              // one item across two memory pages
    poke(0x210000, 0x210000);
    poke(0x7FFFFE0, 0x7FFFFE0);            // last block of a 64 MiB page
    poke(0x8000000, 0x8000000);            // beyond the limit set below
    n.mem_limit = 0x8000000;
    return card;
}
