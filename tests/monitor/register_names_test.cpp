// The register names of test documents against the card's documentation
// of them: the names of a core's "CORE_SVR" and of the card's "NODE_SVR",
// the digits each number takes, the registers the numbers count, and the
// word and mask that an entry stores through. Names spelled the other way
// the card spells them ("CPMMR5", and "CR0005" as state dumps write the
// communication registers) name the same register.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "monitor/ft_svr_names.h"

namespace {

struct DocumentedName {
    const char* stem;
    int digits[2];      // of each number; none: a name without numbers
    int counts[2];
    size_t offset;      // byte offset of register 0 in its record
    size_t strides[2];  // bytes from one number to the next
    bool masked;
};

std::string spell(const DocumentedName& d, int a, int b)
{
    char text[48];
    if (d.digits[1] > 0)
        std::snprintf(text, sizeof text, "%s%0*d_%0*d", d.stem, d.digits[0], a, d.digits[1], b);
    else if (d.digits[0] > 0)
        std::snprintf(text, sizeof text, "%s%0*d", d.stem, d.digits[0], a);
    else
        std::snprintf(text, sizeof text, "%s", d.stem);
    return text;
}

// Calls visit(name, a, b) for every register the documented name counts.
template <typename Visit>
void for_each_documented(const DocumentedName& d, Visit visit)
{
    const int a_count = d.digits[0] > 0 ? d.counts[0] : 1;
    const int b_count = d.digits[1] > 0 ? d.counts[1] : 1;
    for (int a = 0; a < a_count; ++a)
        for (int b = 0; b < b_count; ++b)
            visit(spell(d, a, b), a, b);
}

size_t word_of(const DocumentedName& d, int a, int b)
{
    return (d.offset + d.strides[0] * size_t(a) + d.strides[1] * size_t(b)) / 8;
}

struct CoreName {
    DocumentedName name;
    CoreRecord record;
};

// clang-format off
const CoreName CORE_NAMES[] = {
    {{"USRCC",  {}, {}, 0x0, {}, true},                      CoreRecord::UserPre},
    {{"PSW",    {}, {}, 0x1000, {}, true},                   CoreRecord::UserPre},
    {{"IC",     {}, {}, 0x1010, {}, true},                   CoreRecord::UserPre},
    {{"VIXR",   {}, {}, 0x1020, {}, true},                   CoreRecord::UserPre},
    {{"VL",     {}, {}, 0x1028, {}, true},                   CoreRecord::UserPre},
    {{"SAR",    {}, {}, 0x1030, {}, true},                   CoreRecord::UserPre},
    {{"PMMR",   {}, {}, 0x1038, {}, true},                   CoreRecord::UserPre},
    {{"PVL32",  {}, {}, 0x1060, {}, true},                   CoreRecord::UserPre},
    {{"PVL16",  {}, {}, 0x1068, {}, false},                  CoreRecord::UserPre},
    {{"PMCR",   {1}, {4}, 0x1040, {8}, false},               CoreRecord::UserPre},
    {{"PMC",    {2}, {21}, 0x8, {8}, true},                  CoreRecord::UserPre},
    {{"SR",     {2}, {64}, 0x1400, {8}, false},              CoreRecord::UserPre},
    {{"VR",     {2, 3}, {64, 256}, 0x40000, {0x800, 8}, false}, CoreRecord::UserPre},
    {{"EXS",    {}, {}, 0x0, {}, false},                     CoreRecord::UserNonpre},
    {{"CRD",    {2}, {4}, 0x10100, {8}, true},               CoreRecord::SystemProtectPre},
    {{"HCR",    {}, {}, 0x100, {}, false},                   CoreRecord::SystemProtectNonpre},
    {{"JIDR",   {}, {}, 0x3020, {}, true},                   CoreRecord::SystemProtectNonpre},
    {{"DIDR",   {}, {}, 0x3028, {}, true},                   CoreRecord::SystemProtectNonpre},
};

// Card registers of system_common_reg_nonpre_t; each numbered one passes
// the mask of its register 0.
const DocumentedName CARD_NAMES[] = {
    {"STM",       {}, {}, 0x0, {}, true},
    {"SYNC",      {}, {}, 0x8, {}, true},
    {"TPHBP",     {}, {}, 0x10, {}, true},
    {"PCIRCVSYC", {}, {}, 0x400, {}, false},
    {"TPHT",      {2}, {16}, 0x80, {8}, true},
    {"CPMC",      {3}, {256}, 0x800, {8}, true},
    {"CPMMR",     {2}, {32}, 0x1000, {8}, true},
    {"INTVEC",    {1}, {4}, 0x2000, {8}, true},
    {"PCIEXC",    {1}, {2}, 0x2400, {8}, false},
    {"PCISYAR",   {1}, {4}, 0x70000, {8}, true},
    {"PCISYMR",   {1}, {4}, 0x70080, {8}, true},
};
// clang-format on

void expect_core_word(const std::string& name, int k, CoreRecord record, size_t word, bool masked)
{
    const CoreSlot s = core_slot(name, k, 0);
    ASSERT_EQ(s.kind, CoreSlotKind::Word) << name;
    EXPECT_EQ(s.record, record) << name;
    EXPECT_EQ(s.word, word) << name;
    EXPECT_EQ(s.mask_word, word) << name;
    EXPECT_EQ(s.masked, masked) << name;
    EXPECT_EQ(s.also_tmp_ice, name == "ICE") << name;
}

TEST(RegisterNames, DocumentedCoreNamesStoreInTheirRegisters)
{
    for (const CoreName& c : CORE_NAMES)
        for_each_documented(c.name, [&](const std::string& name, int a, int b) {
            expect_core_word(name, 0, c.record, word_of(c.name, a, b), c.name.masked);
        });
    expect_core_word("ICE", 0, CoreRecord::UserPre, 0x1018 / 8, true);
    // A long value fills the next scalar registers and vector elements, as
    // far as they go.
    expect_core_word("SR10", 1, CoreRecord::UserPre, 0x1400 / 8 + 11, false);
    expect_core_word("VR05_010", 3, CoreRecord::UserPre, (0x40000 + 5 * 0x800) / 8 + 13, false);
    EXPECT_EQ(core_slot("SR63", 1, 0).kind, CoreSlotKind::None);
    EXPECT_EQ(core_slot("VR05_255", 1, 0).kind, CoreSlotKind::None);
    expect_core_word("PSW", 5, CoreRecord::UserPre, 0x1000 / 8, true);
    // EXSRAR passes no mask with an address into the default host page.
    EXPECT_TRUE(core_slot("EXSRAR", 0, 0x0000000000000007ull).masked);
    EXPECT_FALSE(core_slot("EXSRAR", 0, 0x0000F90000000007ull).masked);
    EXPECT_EQ(core_slot("EXSRAR", 0, 0).word, 0u);
    EXPECT_EQ(core_slot("EXSRAR", 0, 0).record, CoreRecord::SystemProtectNonpre);

    EXPECT_EQ(core_slot("PSW_MASK", 0, 0).kind, CoreSlotKind::PswCompareMask);
    EXPECT_EQ(core_slot("EXS_MASK", 0, 0).kind, CoreSlotKind::ExsCompareMask);
    EXPECT_EQ(core_slot("EXS_INIT", 0, 0).kind, CoreSlotKind::ExsPreset);
    for (int m = 0; m < 16; ++m)
        for (int e = 0; e < 256; ++e) {
            char name[32];
            std::snprintf(name, sizeof name, "VM%02d_%03d", m, e);
            const CoreSlot s = core_slot(name, 2, 0);   // every word of a value sets the same element
            ASSERT_EQ(s.kind, CoreSlotKind::MaskElement) << name;
            ASSERT_EQ(s.vm, m) << name;
            ASSERT_EQ(s.element, e) << name;
        }
}

void expect_card_word(const std::string& name, size_t word, bool masked, size_t mask_word)
{
    const NodeSlot s = node_slot(name);
    ASSERT_EQ(s.kind, NodeSlotKind::Word) << name;
    EXPECT_EQ(s.word, word) << name;
    EXPECT_EQ(s.masked, masked) << name;
    EXPECT_EQ(s.mask_word, mask_word) << name;
}

TEST(RegisterNames, DocumentedCardNamesStoreInTheirRegisters)
{
    for (const DocumentedName& d : CARD_NAMES)
        for_each_documented(d, [&](const std::string& name, int a, int b) {
            expect_card_word(name, word_of(d, a, b), d.masked, word_of(d, 0, 0));
        });
    for (int n = 0; n < 1024; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "P_CR%04d", n);
        const NodeSlot s = node_slot(name);
        ASSERT_EQ(s.kind, NodeSlotKind::CommunicationRegister) << name;
        ASSERT_EQ(s.number, n) << name;
    }
    for (int n = 0; n < 16; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "DMAATB_JID%02d", n);
        EXPECT_EQ(node_slot(name).kind, NodeSlotKind::DmaatbJid) << name;
        EXPECT_EQ(node_slot(name).number, n) << name;
    }
    EXPECT_EQ(node_slot("INTVEC_MASK").kind, NodeSlotKind::IntvecMask);
    EXPECT_EQ(node_slot("PCIATBA").kind, NodeSlotKind::PciatbControl);
}

// The other spellings of the card: the register lists' "CPMMR5" and the
// state dumps' "CR0005".
TEST(RegisterNames, OtherSpellingsNameTheSameRegister)
{
    for (int n = 0; n < 32; ++n) {
        char usual[32], other[32];
        std::snprintf(usual, sizeof usual, "CPMMR%02d", n);
        std::snprintf(other, sizeof other, "CPMMR%d", n);
        SCOPED_TRACE(other);
        expect_card_word(other, node_slot(usual).word, true, 0x1000 / 8);
        EXPECT_EQ(node_slot(other).word, 0x1000 / 8 + size_t(n));
    }
    for (int n : {0, 5, 31, 32, 1023}) {
        char name[32];
        std::snprintf(name, sizeof name, "CR%04d", n);
        const NodeSlot s = node_slot(name);
        EXPECT_EQ(s.kind, NodeSlotKind::CommunicationRegister) << name;
        EXPECT_EQ(s.number, n) << name;
    }
}

// Names with a digit more or fewer than the card gives, numbers past the
// registers, small letters, trailing text: no register, in the section
// where the documented name is one. The other spellings admit only
// themselves.
TEST(RegisterNames, NearMissesNameNoRegister)
{
    std::vector<std::string> misses = {"CPMMR005", "CPMMR32", "CPMMR", "CPMMR5X", "CR5", "CR00005", "CR1024", "CR",
                                       "CRX0005", "P_CR5", "cr0005", "VM3_017", "VM03_17", "VM16_000", "VM03_256",
                                       "PSW_MASK0", "EXS_MASK_", "JIDR00", "DIDR5", "INTVEC_MASK0", "DMAATB_JID16",
                                       "DMAATB_JID1", "PCIATBA0", "PCIATB0000", "TMP_ICE", "ATBD00", "DMAJIDR00"};
    const auto add_misses = [&](const DocumentedName& d) {
        std::string lower = d.stem;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        misses.push_back(lower + spell(d, 0, 0).substr(std::string(d.stem).size()));
        misses.push_back(spell(d, 0, 0) + "X");
        if (d.digits[0] == 0)
            return;
        DocumentedName wider = d;
        ++wider.digits[0];
        misses.push_back(spell(wider, 0, 0));
        misses.push_back(spell(d, d.counts[0], 0));
        if (d.digits[0] > 1 && std::string(d.stem) != "CPMMR") {
            DocumentedName narrower = d;
            --narrower.digits[0];
            misses.push_back(spell(narrower, 0, 0));
        }
        if (d.digits[1] > 0) {
            DocumentedName wider_second = d;
            ++wider_second.digits[1];
            misses.push_back(spell(wider_second, 0, 0));
            misses.push_back(spell(d, 0, d.counts[1]));
        }
    };
    for (const CoreName& c : CORE_NAMES)
        add_misses(c.name);
    for (const DocumentedName& d : CARD_NAMES)
        add_misses(d);
    for (const std::string& name : misses) {
        EXPECT_EQ(core_slot(name, 0, 0).kind, CoreSlotKind::None) << name;
        EXPECT_EQ(node_slot(name).kind, NodeSlotKind::None) << name;
    }
    // A name of one section names nothing in the other.
    EXPECT_EQ(core_slot("STM", 0, 0).kind, CoreSlotKind::None);
    EXPECT_EQ(core_slot("CPMMR05", 0, 0).kind, CoreSlotKind::None);
    EXPECT_EQ(node_slot("SR05").kind, NodeSlotKind::None);
    EXPECT_EQ(node_slot("EXS").kind, NodeSlotKind::None);
}

}  // namespace
