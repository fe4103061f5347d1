// The register records of one card. Their byte layout is the layout of the
// card's two register windows, so the simulator, the device layer and the
// monitor address a register by the same window offset:
//
//   BAR2  core c: user_reg_pre_t at c * 0x100000,
//                 system_protect_reg_pre_t at c * 0x100000 + 0x80000
//         card:   system_common_reg_pre_t at 0x2000000
//   BAR4  core c: user_reg_nonpre_t at c * 0x10000,
//                 system_protect_reg_nonpre_t at c * 0x10000 + 0x1000
//         card:   system_common_reg_nonpre_t at 0x200000
//
// Every register is one 64-bit word held little-endian. Words that no
// register occupies are ordinary storage and read as last written.
#pragma once

#include <cstddef>

#include "kisim/ki_types.h"

// Window offsets of the records.
constexpr unsigned long long BAR2_CORE_STRIDE = 0x100000;
constexpr unsigned long long BAR2_SYSTEM_PROTECT_OFFSET = 0x80000;
constexpr unsigned long long BAR2_COMMON_OFFSET = 0x2000000;
constexpr unsigned long long BAR4_CORE_STRIDE = 0x10000;
constexpr unsigned long long BAR4_SYSTEM_PROTECT_OFFSET = 0x1000;
constexpr unsigned long long BAR4_COMMON_OFFSET = 0x200000;

constexpr int VECTOR_REGS = 64;
constexpr int VECTOR_ELEMENTS = 256;
constexpr int MASK_REGS = 16;
constexpr int MASK_WORDS = 4;
constexpr int SCALAR_REGS = 64;
constexpr int PMC_COUNT = 21;
constexpr int ATB_DIRS = 32;
constexpr int ATB_ENTRIES = 256;
constexpr int DMAATB_DIRS = 256;
constexpr int PCIATB_ENTRIES = 2048;       // entries the translation uses
constexpr int PCIATB_SLOTS = 0x10000 / 8;  // words below PCIATBA
constexpr int CR_PAGES = 32;
constexpr int CR_PER_PAGE = 32;
constexpr int CR_COUNT = CR_PAGES * CR_PER_PAGE;
constexpr int PDMA_DESCRIPTORS = 128;
constexpr int UDMA_ENGINES = 2 * CORE_SLOTS;   // engine k = 2 * core + channel
constexpr int UDMA_DESCRIPTORS = 128;

// A core's user registers (BAR2, 512 KiB).
struct user_reg_pre_t {
    data_t USRCC;                                   // 0x0
    data_t PMC[PMC_COUNT];                          // 0x8: PMC00..PMC20
    data_t TMP_ICE;                                 // 0xB0
    data_t unassigned_0[(0x1000 - 0xB8) / 8];
    data_t PSW;                                     // 0x1000
    data_t unassigned_1;
    data_t IC;                                      // 0x1010: next fetch address
    data_t ICE;                                     // 0x1018
    data_t VIXR;                                    // 0x1020
    data_t VL;                                      // 0x1028
    data_t SAR;                                     // 0x1030
    data_t PMMR;                                    // 0x1038
    data_t PMCR[4];                                 // 0x1040
    data_t PVL32;                                   // 0x1060
    data_t PVL16;                                   // 0x1068
    data_t unassigned_2[(0x1400 - 0x1070) / 8];
    data_t SR[SCALAR_REGS];                         // 0x1400
    data_t unassigned_3[(0x1800 - 0x1600) / 8];
    // Mask element i is bit 63 - (i mod 64) of word i / 64. VM[0] is all
    // ones after clearing and never written from outside.
    data_t VM[MASK_REGS][MASK_WORDS];               // 0x1800
    data_t unassigned_4[(0x40000 - 0x1A00) / 8];
    data_t VR[VECTOR_REGS][VECTOR_ELEMENTS];        // 0x40000
    // The register part ends here; the rest is plain storage.
    data_t unassigned_5[(0x80000 - 0x60000) / 8];   // 0x60000
};

// End of the register part of user_reg_pre_t: clearing stops here.
constexpr std::size_t USER_REG_PRE_REGISTER_END = 0x60000;

// A core's execution status (BAR4, 4 KiB).
struct user_reg_nonpre_t {
    data_t EXS;   // state in bits 1:0, exception bits above
    data_t unassigned[(0x1000 - 0x8) / 8];
};

// A core's translation and communication-register directories (BAR2, 512 KiB).
struct system_protect_reg_pre_t {
    data_t ATB[ATB_DIRS][ATB_ENTRIES];              // 0x0: ATB%02d_%03d
    data_t ATBD[ATB_DIRS];                          // 0x10000
    data_t CRD[4];                                  // 0x10100: bit 63 valid, bits 4:0 page
    data_t unassigned[(0x80000 - 0x10120) / 8];
};

// A core's EXS store address, HCR and job ids (BAR4, 60 KiB).
struct system_protect_reg_nonpre_t {
    data_t EXSRAR;                                  // 0x0: bit 0 enable, bits 47:3 host address
    data_t unassigned_0[(0x100 - 0x8) / 8];
    data_t HCR;                                     // 0x100
    data_t unassigned_1[(0x3020 - 0x108) / 8];
    data_t JIDR;                                    // 0x3020
    data_t DIDR;                                    // 0x3028
    data_t unassigned_2[(0xF000 - 0x3030) / 8];
};

// One page of 32 communication registers; only its first 256 bytes are
// registers.
struct cr_page_t {
    data_t reg[CR_PER_PAGE];
    data_t unassigned[(0x1000 - 0x100) / 8];
};

// The card's translation tables and communication registers (BAR2, 2 MiB).
struct system_common_reg_pre_t {
    data_t PCIATB[PCIATB_SLOTS];                    // 0x0
    data_t PCIATBA;                                 // 0x10000: bit 0 = 64 MiB pages
    data_t unassigned_1[(0x40000 - 0x10008) / 8];
    data_t DMAATB[DMAATB_DIRS][ATB_ENTRIES];        // 0x40000
    data_t DMAATBD[DMAATB_DIRS];                    // 0xC0000
    data_t unassigned_2[(0x100000 - 0xC0800) / 8];
    cr_page_t CR[CR_PAGES];                         // 0x100000
    data_t unassigned_3[(0x200000 - 0x120000) / 8];
};

// The user DMA descriptor block: engine k, descriptor n, word w.
struct dma_control_pack_t {
    data_t desc[UDMA_ENGINES][UDMA_DESCRIPTORS][4];
};

// User DMA control of one core slot: two channels.
struct udma_core_ctl_t {
    data_t DMACTL[2][2];                            // [channel][word]
    data_t DMAJIDR[2];                              // [channel]
    data_t unassigned[(0x1000 - 0x30) / 8];
};

// The card's node registers and DMA engines (BAR4, 1 MiB).
struct system_common_reg_nonpre_t {
    data_t STM;                                     // 0x0
    data_t SYNC;                                    // 0x8
    data_t TPHBP;                                   // 0x10
    data_t unassigned_0[(0x80 - 0x18) / 8];
    data_t TPHT[16];                                // 0x80
    data_t unassigned_1[(0x400 - 0x100) / 8];
    data_t PCIRCVSYC;                               // 0x400
    data_t unassigned_2[(0x800 - 0x408) / 8];
    data_t CPMC[256];                               // 0x800
    data_t CPMMR[32];                               // 0x1000
    data_t unassigned_3[(0x2000 - 0x1100) / 8];
    data_t INTVEC[4];                               // 0x2000
    data_t unassigned_4[(0x2400 - 0x2020) / 8];
    data_t PCIEXC[2];                               // 0x2400
    data_t unassigned_5[(0x8000 - 0x2410) / 8];
    data_t DMADESP[PDMA_DESCRIPTORS][4];            // 0x8000: privileged descriptors
    data_t unassigned_6[(0xA000 - 0x9000) / 8];
    data_t DMACTLP[2];                              // 0xA000: word 0 bit 0 run, bit 1 halted
    data_t unassigned_7[(0x10000 - 0xA010) / 8];
    dma_control_pack_t DMADES;                      // 0x10000: user descriptors
    udma_core_ctl_t UDMA[CORE_SLOTS];               // 0x50000
    data_t PCISYAR[4];                              // 0x70000
    data_t unassigned_8[(0x70080 - 0x70020) / 8];
    data_t PCISYMR[4];                              // 0x70080
    data_t unassigned_9[(0x100000 - 0x700A0) / 8];
};

// Layout checks: every register at its window offset, every record at its size.
static_assert(sizeof(user_reg_pre_t) == 512 * 1024);
static_assert(offsetof(user_reg_pre_t, PMC) == 0x8);
static_assert(offsetof(user_reg_pre_t, TMP_ICE) == 0xB0);
static_assert(offsetof(user_reg_pre_t, PSW) == 0x1000);
static_assert(offsetof(user_reg_pre_t, IC) == 0x1010);
static_assert(offsetof(user_reg_pre_t, ICE) == 0x1018);
static_assert(offsetof(user_reg_pre_t, VIXR) == 0x1020);
static_assert(offsetof(user_reg_pre_t, VL) == 0x1028);
static_assert(offsetof(user_reg_pre_t, SAR) == 0x1030);
static_assert(offsetof(user_reg_pre_t, PMMR) == 0x1038);
static_assert(offsetof(user_reg_pre_t, PMCR) == 0x1040);
static_assert(offsetof(user_reg_pre_t, PVL32) == 0x1060);
static_assert(offsetof(user_reg_pre_t, PVL16) == 0x1068);
static_assert(offsetof(user_reg_pre_t, SR) == 0x1400);
static_assert(offsetof(user_reg_pre_t, VM) == 0x1800);
static_assert(offsetof(user_reg_pre_t, VR) == 0x40000);
static_assert(offsetof(user_reg_pre_t, unassigned_5) == USER_REG_PRE_REGISTER_END);

static_assert(sizeof(user_reg_nonpre_t) == 4 * 1024);
static_assert(offsetof(user_reg_nonpre_t, EXS) == 0x0);

static_assert(sizeof(system_protect_reg_pre_t) == 512 * 1024);
static_assert(offsetof(system_protect_reg_pre_t, ATB) == 0x0);
static_assert(offsetof(system_protect_reg_pre_t, ATBD) == 0x10000);
static_assert(offsetof(system_protect_reg_pre_t, CRD) == 0x10100);
static_assert(offsetof(system_protect_reg_pre_t, unassigned) == 0x10120);

static_assert(sizeof(system_protect_reg_nonpre_t) == 60 * 1024);
static_assert(offsetof(system_protect_reg_nonpre_t, EXSRAR) == 0x0);
static_assert(offsetof(system_protect_reg_nonpre_t, HCR) == 0x100);
static_assert(offsetof(system_protect_reg_nonpre_t, JIDR) == 0x3020);
static_assert(offsetof(system_protect_reg_nonpre_t, DIDR) == 0x3028);

static_assert(sizeof(cr_page_t) == 0x1000);
static_assert(sizeof(system_common_reg_pre_t) == 2048 * 1024);
static_assert(offsetof(system_common_reg_pre_t, PCIATB) == 0x0);
static_assert(offsetof(system_common_reg_pre_t, PCIATBA) == 0x10000);
static_assert(offsetof(system_common_reg_pre_t, DMAATB) == 0x40000);
static_assert(offsetof(system_common_reg_pre_t, DMAATBD) == 0xC0000);
static_assert(offsetof(system_common_reg_pre_t, CR) == 0x100000);
static_assert(offsetof(system_common_reg_pre_t, unassigned_3) == 0x120000);

static_assert(sizeof(dma_control_pack_t) == 256 * 1024);
static_assert(sizeof(udma_core_ctl_t) == 0x1000);
static_assert(offsetof(udma_core_ctl_t, DMAJIDR) == 0x20);
static_assert(sizeof(system_common_reg_nonpre_t) == 1024 * 1024);
static_assert(offsetof(system_common_reg_nonpre_t, SYNC) == 0x8);
static_assert(offsetof(system_common_reg_nonpre_t, TPHBP) == 0x10);
static_assert(offsetof(system_common_reg_nonpre_t, TPHT) == 0x80);
static_assert(offsetof(system_common_reg_nonpre_t, PCIRCVSYC) == 0x400);
static_assert(offsetof(system_common_reg_nonpre_t, CPMC) == 0x800);
static_assert(offsetof(system_common_reg_nonpre_t, CPMMR) == 0x1000);
static_assert(offsetof(system_common_reg_nonpre_t, INTVEC) == 0x2000);
static_assert(offsetof(system_common_reg_nonpre_t, PCIEXC) == 0x2400);
static_assert(offsetof(system_common_reg_nonpre_t, DMADESP) == 0x8000);
static_assert(offsetof(system_common_reg_nonpre_t, DMACTLP) == 0xA000);
static_assert(offsetof(system_common_reg_nonpre_t, DMADES) == 0x10000);
static_assert(offsetof(system_common_reg_nonpre_t, UDMA) == 0x50000);
static_assert(offsetof(system_common_reg_nonpre_t, PCISYAR) == 0x70000);
static_assert(offsetof(system_common_reg_nonpre_t, PCISYMR) == 0x70080);
static_assert(offsetof(system_common_reg_nonpre_t, unassigned_9) == 0x700A0);

// A BAR2 or BAR4 window must hold every core slot and the card record.
static_assert(BAR2_COMMON_OFFSET + sizeof(system_common_reg_pre_t) == BAR2_SIZE);
static_assert(CORE_SLOTS * BAR2_CORE_STRIDE == BAR2_COMMON_OFFSET);
static_assert(BAR2_SYSTEM_PROTECT_OFFSET + sizeof(system_protect_reg_pre_t) == BAR2_CORE_STRIDE);
static_assert(BAR4_SYSTEM_PROTECT_OFFSET + sizeof(system_protect_reg_nonpre_t) == BAR4_CORE_STRIDE);
static_assert(CORE_SLOTS * BAR4_CORE_STRIDE == BAR4_COMMON_OFFSET);
