// The writable-bit masks, read back by raw window offset so that a field
// placed at the wrong offset shows up as a wrong mask.
#include <gtest/gtest.h>

#include <cstring>

#include "kisim/ki_reg_mask.h"

namespace {

// Selects one of the six mask records. Failure messages print the value as a number, so "record 0"
// is USER_PRE and "record 5" is COMMON_NONPRE.
enum Record { USER_PRE, USER_NONPRE, PROTECT_PRE, PROTECT_NONPRE, COMMON_PRE, COMMON_NONPRE };

// Gives a mask record as plain bytes, so the tests address it by offset alone and never through a
// field name. A field declared in the wrong place then cannot hide behind its own name.
const unsigned char* record_bytes(Record r)
{
    const reg_masks_t& m = shared_reg_masks();
    switch (r) {
    case USER_PRE: return reinterpret_cast<const unsigned char*>(&m.user_pre);
    case USER_NONPRE: return reinterpret_cast<const unsigned char*>(&m.user_nonpre);
    case PROTECT_PRE: return reinterpret_cast<const unsigned char*>(&m.system_protect_pre);
    case PROTECT_NONPRE: return reinterpret_cast<const unsigned char*>(&m.system_protect_nonpre);
    case COMMON_PRE: return reinterpret_cast<const unsigned char*>(&m.system_common_pre);
    case COMMON_NONPRE: return reinterpret_cast<const unsigned char*>(&m.system_common_nonpre);
    }
    // Reached only for a value outside the enumeration; mask_at does not check for null, so a new
    // Record needs its case here and in record_size.
    return nullptr;
}

// Sizes in bytes, each a multiple of 8 as the word scan needs. The two 512 KB records fill one
// 0x100000 core slot of BAR2, and 4 KB + 60 KB fill one 0x10000 core slot of BAR4.
std::size_t record_size(Record r)
{
    switch (r) {
    case USER_PRE: return 512 * 1024;
    case USER_NONPRE: return 4 * 1024;
    case PROTECT_PRE: return 512 * 1024;
    case PROTECT_NONPRE: return 60 * 1024;
    case COMMON_PRE: return 2048 * 1024;
    case COMMON_NONPRE: return 1024 * 1024;
    }
    return 0;
}

// The offset must leave 8 bytes inside the record, as nothing is checked here. Copying with memcpy
// reads the word without treating the bytes as an object of another type.
unsigned long long mask_at(Record r, std::size_t offset)
{
    unsigned long long w;
    std::memcpy(&w, record_bytes(r) + offset, 8);
    return w;
}

// The offset counts from the start of the record, not of the BAR window: DMACTLP_0 is 0xA000 here
// but 0x200000 + 0xA000 in BAR4.
struct MaskCase {
    Record record;
    std::size_t offset;
    unsigned long long mask;
};

TEST(RegMask, WordsAtTheirWindowOffsets)
{
    // Arrays are sampled mostly at their last element, where an error in a base, stride or length
    // adds up. DMACTL35 is core 17, channel 1, so its first word is at 0x50000 + 17 * 0x1000 +
    // 0x10 = 0x61010. DMAATB255_255 is at 0x40000 + 65535 * 8 = 0xBFFF8. Rows with ~0ull check
    // words that carry no restriction.
    const MaskCase cases[] = {
        {USER_PRE, 0x0, 0x0FFFFFFFFFFFFFFFull},             // USRCC
        {USER_PRE, 0x8, 0x8FFFFFFFFFFFFFFFull},             // PMC00
        {USER_PRE, 0xA8, 0x8FFFFFFFFFFFFFFFull},            // PMC20
        {USER_PRE, 0xB0, ~0ull},                            // TMP_ICE
        {USER_PRE, 0x1000, 0xCD00FFFF00003FFFull},          // PSW
        {USER_PRE, 0x1010, 0x0000FFFFFFFFFFF8ull},          // IC
        {USER_PRE, 0x1018, 0x0000FFFFFFFFFFF8ull},          // ICE
        {USER_PRE, 0x1020, 0x3Full},                        // VIXR
        {USER_PRE, 0x1028, 0x3FFull},                       // VL
        {USER_PRE, 0x1030, 0x8000FFFFFFFFFFFFull},          // SAR
        {USER_PRE, 0x1060, 0x7FFull},                       // PVL32
        {USER_PRE, 0x1068, ~0ull},                          // PVL16
        {USER_PRE, 0x1400, ~0ull},                          // SR00
        {USER_PRE, 0x1800, ~0ull},                          // VM00
        {USER_PRE, 0x40000, ~0ull},                         // VR00
        {USER_NONPRE, 0x0, 0x00000000008000FFull},          // EXS
        {USER_NONPRE, 0x8, ~0ull},
        {PROTECT_PRE, 0x0, 0x0000FFFFFFFFFEE7ull},          // ATB00_000
        {PROTECT_PRE, 0xFFF8, 0x0000FFFFFFFFFEE7ull},       // ATB31_255
        {PROTECT_PRE, 0x10000, 0x0000FFFFFFFFF007ull},      // ATBD00
        {PROTECT_PRE, 0x100F8, 0x0000FFFFFFFFF007ull},      // ATBD31
        {PROTECT_PRE, 0x10100, 0x800000000000001Full},      // CRD00
        {PROTECT_PRE, 0x10118, 0x800000000000001Full},      // CRD03
        {PROTECT_PRE, 0x10120, ~0ull},
        {PROTECT_NONPRE, 0x0, 0x000FFFFFFFFFFFF9ull},       // EXSRAR
        {PROTECT_NONPRE, 0x100, ~0ull},                     // HCR
        {PROTECT_NONPRE, 0x3020, 0xFFull},                  // JIDR
        {PROTECT_NONPRE, 0x3028, 0xFFull},                  // DIDR
        {COMMON_PRE, 0x0, ~0ull},                           // PCIATB0000
        {COMMON_PRE, 0x10000, ~0ull},                       // PCIATBA
        {COMMON_PRE, 0x40000, 0x000FFFFFFFFFFEE7ull},       // DMAATB000_000
        {COMMON_PRE, 0xBFFF8, 0x000FFFFFFFFFFEE7ull},       // DMAATB255_255
        {COMMON_PRE, 0xC0000, 0x0000FFFFFFFFF007ull},       // DMAATBD000
        {COMMON_PRE, 0xC07F8, 0x0000FFFFFFFFF007ull},       // DMAATBD255
        {COMMON_PRE, 0x100000, ~0ull},                      // P_CR0000
        {COMMON_NONPRE, 0x0, 0x0FFFFFFFFFFFFFFFull},        // STM
        {COMMON_NONPRE, 0x8, 0x00FFFFFFFFFFFFFFull},        // SYNC
        {COMMON_NONPRE, 0x10, 0xFFull},                     // TPHBP
        {COMMON_NONPRE, 0xF8, 0xFull},                      // TPHT15
        {COMMON_NONPRE, 0x400, ~0ull},                      // PCIRCVSYC
        {COMMON_NONPRE, 0xFF8, 0x8FFFFFFFFFFFFFFFull},      // CPMC255
        {COMMON_NONPRE, 0x10F8, 0xFF00000000000000ull},     // CPMMR31
        {COMMON_NONPRE, 0x2018, ~0ull},                     // INTVEC3
        {COMMON_NONPRE, 0x2400, 0x8E00FFFF00000000ull},     // PCIEXC0
        {COMMON_NONPRE, 0x2408, 0x800FFFFFFFFFFFFFull},     // PCIEXC1
        {COMMON_NONPRE, 0x8FE0, 0xFFFF00000000000Full},     // DMADESP_127_0
        {COMMON_NONPRE, 0x8FE8, 0x0000E77F1FFFFFFCull},     // DMADESP_127_1
        {COMMON_NONPRE, 0x8FF8, 0x000FFFFFFFFFFFFCull},     // DMADESP_127_3
        {COMMON_NONPRE, 0xA000, 0x3ull},                    // DMACTLP_0
        {COMMON_NONPRE, 0xA008, 0x800000000000007Full},     // DMACTLP_1
        {COMMON_NONPRE, 0x33FE0, 0xFFFF00000000000Full},    // DMADES35_127_0
        {COMMON_NONPRE, 0x33FE8, 0x0F0FE00F1FFFFFFCull},    // DMADES35_127_1
        {COMMON_NONPRE, 0x33FF8, 0x0000FFFFFFFFFFFCull},    // DMADES35_127_3
        {COMMON_NONPRE, 0x61010, 0x3ull},                   // DMACTL35_0 (core 17, channel 1)
        {COMMON_NONPRE, 0x61018, 0x800000000000007Full},    // DMACTL35_1
        {COMMON_NONPRE, 0x61028, 0xFFull},                  // DMAJIDR35
        {COMMON_NONPRE, 0x6F018, 0x800000000000007Full},    // DMACTL63_1 (core slot 31)
        {COMMON_NONPRE, 0x70000, 0x0000FFFFFFFFFFF9ull},    // PCISYAR0
        {COMMON_NONPRE, 0x70098, 0x0000FFFFFFFFFFF9ull},    // PCISYMR3
        {COMMON_NONPRE, 0x700A0, ~0ull},
    };
    for (const MaskCase& c : cases)
        EXPECT_EQ(mask_at(c.record, c.offset), c.mask)
            << "record " << c.record << " offset 0x" << std::hex << c.offset;
}

// Every word that no row of the mask table names is fully writable: count
// the restricted words per record.
TEST(RegMask, EveryOtherWordIsAllOnes)
{
    // Each term is one register group of the table above. For USER_PRE these are USRCC, the 21 PMC
    // words, and PSW, IC, ICE, VIXR, VL, SAR and PVL32, 29 in all. The DMA terms cover all 32 core
    // slots with two channels each, 64 channels, although a card has at most 18 cores: masks exist
    // for empty slots too.
    const struct {
        Record record;
        std::size_t restricted_words;
    } cases[] = {
        {USER_PRE, 1 + 21 + 7},
        {USER_NONPRE, 1},
        {PROTECT_PRE, 32 * 256 + 32 + 4},
        {PROTECT_NONPRE, 3},
        {COMMON_PRE, 256 * 256 + 256},
        {COMMON_NONPRE, 3 + 16 + 256 + 32 + 2 + 128 * 4 + 2 + 64 * 128 * 4 + 32 * 2 * 2 + 64 + 8},
    };
    for (const auto& c : cases) {
        std::size_t restricted = 0;
        // Each comparison adds 1 for a word with at least one read-only bit. The count exposes a
        // missing or surplus restriction but not one that moved to another offset, so it
        // complements the offset table and does not replace it.
        for (std::size_t off = 0; off < record_size(c.record); off += 8)
            restricted += mask_at(c.record, off) != ~0ull;
        EXPECT_EQ(restricted, c.restricted_words) << "record " << c.record;
    }
}

// Both calls must return the same object, since cards keep pointers into this set, such as
// mask_user_pre, instead of copies.
TEST(RegMask, SharedSetIsBuiltOnce)
{
    EXPECT_EQ(&shared_reg_masks(), &shared_reg_masks());
}

}  // namespace
