// The name map and the register lists that the register table gives,
// against the card's documented name map: its rules, each a scanf pattern
// and an offset formula tried in order, and its register lists, each a
// printf pattern counted through. Every name those spell or read must
// still name the same register at the same offset of the same window.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "device/device.h"
#include "device/device_register_families.h"
#include "device/device_svr_map.h"

namespace {

using u64 = unsigned long long;

// How a rule's pattern is held against a name. EXACT needs the whole name, PREFIX accepts whatever
// follows the pattern, and NUMBERS has sscanf convert the digits, so it also accepts text after
// the last number.
enum class Form { EXACT, PREFIX, NUMBERS };

// One row of the documented map. The rows of RULES are tried from the top, so a row's position is
// part of its meaning: moving one can give a name to another register.
struct DocumentedRule {
    const char* pattern;
    Form form;
    // Conversions in the pattern. A NUMBERS rule matches only when sscanf returns exactly this
    // count, so DMADES01_002, with two of its three numbers, is refused.
    int numbers;
    unsigned bar;
    // Takes the core first, then the numbers in pattern order. Rules for card-wide registers leave
    // c unnamed, so they give the same offset for every core.
    u64 (*offset)(u64 c, u64 a, u64 b, u64 d);
    // Used only to spell names, never to limit a match. CPMMR99 is past the 32 counted registers
    // and still yields 0x201000 + 99 * 8 = 0x201318.
    int counts[3];          // the registers each number counts
};

// Distance between two cores' registers in BAR2. SR05 of core 17 lies at 17 * 0x100000 + 0x1400 +
// 5 * 8 = 0x1101428.
constexpr u64 CORE2 = 0x100000;
// The same distance in BAR4, where a core's share is sixteen times smaller.
constexpr u64 CORE4 = 0x10000;

constexpr u64 cr_place(u64 k)
{
    // Each 0x1000 step holds 32 words at its start: number 31 is at 0xF8, 32 at 0x1000 and 1023 at
    // 0x1F0F8. The mask keeps 32 such steps, so larger numbers wrap: 1024 is back at 0, and 9999
    // gives 0x18078.
    return ((k / 32) * 0x1000 & 0x1F000) + (k % 32) * 8;
}

// clang-format off
const DocumentedRule RULES[] = {
    {"DMADES%02d_%03d_%1d", Form::NUMBERS, 3, 4, [](u64, u64 a, u64 b, u64 d) { return 0x210000 + a * 0x1000 + b * 0x20 + d * 8; }, {64, 128, 4}},
    {"DMADESP_%03d_%1d",    Form::NUMBERS, 2, 4, [](u64, u64 a, u64 b, u64) { return 0x208000 + a * 0x20 + b * 8; }, {128, 4}},
    {"DMACTL%02d_%d",       Form::NUMBERS, 2, 4, [](u64, u64 a, u64 b, u64) { return 0x250000 + (a / 2) * 0x1000 + (a % 2) * 0x10 + b * 8; }, {64, 2}},
    {"DMAJIDR%02d",         Form::NUMBERS, 1, 4, [](u64, u64 a, u64, u64) { return 0x250000 + (a / 2) * 0x1000 + (a % 2) * 8 + 0x20; }, {64}},
    {"DMACTLP_%d",          Form::NUMBERS, 1, 4, [](u64, u64 a, u64, u64) { return 0x20A000 + a * 8; }, {2}},
    {"DMAATB_JID%02d",      Form::NUMBERS, 1, 4, [](u64, u64, u64, u64) -> u64 { return 0x222020; }, {16}},
    {"JIDR",                Form::PREFIX,  0, 4, [](u64 c, u64, u64, u64) { return c * CORE4 + 0x4020; }, {}},
    {"DIDR",                Form::PREFIX,  0, 4, [](u64 c, u64, u64, u64) { return c * CORE4 + 0x4028; }, {}},
    {"EXSRAR",              Form::EXACT,   0, 4, [](u64 c, u64, u64, u64) { return c * CORE4 + 0x1000; }, {}},
    {"HCR",                 Form::EXACT,   0, 4, [](u64 c, u64, u64, u64) { return c * CORE4 + 0x1100; }, {}},
    {"CRD%02d",             Form::NUMBERS, 1, 2, [](u64 c, u64 a, u64, u64) { return c * CORE2 + 0x90100 + a * 8; }, {4}},
    {"PCIATB%04d",          Form::NUMBERS, 1, 2, [](u64, u64 a, u64, u64) { return 0x2000000 + a * 8; }, {8192}},
    {"PCIATBA",             Form::EXACT,   0, 2, [](u64, u64, u64, u64) -> u64 { return 0x2010000; }, {}},
    {"DMAATBD%03d",         Form::NUMBERS, 1, 2, [](u64, u64 a, u64, u64) { return 0x20C0000 + a * 8; }, {256}},
    {"DMAATB%03d_%03d",     Form::NUMBERS, 2, 2, [](u64, u64 a, u64 b, u64) { return 0x2040000 + a * 0x800 + b * 8; }, {256, 256}},
    {"STM",                 Form::EXACT,   0, 4, [](u64, u64, u64, u64) -> u64 { return 0x200000; }, {}},
    {"SYNC",                Form::EXACT,   0, 4, [](u64, u64, u64, u64) -> u64 { return 0x200008; }, {}},
    {"TPHBP",               Form::EXACT,   0, 4, [](u64, u64, u64, u64) -> u64 { return 0x200010; }, {}},
    {"TPHT%02d",            Form::NUMBERS, 1, 4, [](u64, u64 a, u64, u64) { return 0x200080 + a * 8; }, {16}},
    {"PCIRCVSYC",           Form::EXACT,   0, 4, [](u64, u64, u64, u64) -> u64 { return 0x200400; }, {}},
    {"CPMC%03d",            Form::NUMBERS, 1, 4, [](u64, u64 a, u64, u64) { return 0x200800 + a * 8; }, {256}},
    {"CPMMR%02d",           Form::NUMBERS, 1, 4, [](u64, u64 a, u64, u64) { return 0x201000 + a * 8; }, {32}},
    {"PCISYAR%1d",          Form::NUMBERS, 1, 4, [](u64, u64 a, u64, u64) { return 0x270000 + a * 8; }, {4}},
    {"PCISYMR%1d",          Form::NUMBERS, 1, 4, [](u64, u64 a, u64, u64) { return 0x270080 + a * 8; }, {4}},
    {"INTVEC%1d",           Form::NUMBERS, 1, 4, [](u64, u64 a, u64, u64) { return 0x202000 + a * 8; }, {4}},
    {"PCIEXC%1d",           Form::NUMBERS, 1, 4, [](u64, u64 a, u64, u64) { return 0x202400 + a * 8; }, {2}},
    {"P_CR%04d",            Form::NUMBERS, 1, 2, [](u64, u64 a, u64, u64) { return 0x2100000 + cr_place(a); }, {1024}},
    {"P_CR%02d_%02d",       Form::NUMBERS, 2, 4, [](u64, u64 a, u64 b, u64) { return 0x280000 + cr_place(a * 100 + b); }, {11, 100}},
    {"USRCC",               Form::EXACT,   0, 2, [](u64 c, u64, u64, u64) { return c * CORE2; }, {}},
    {"PMC%02d",             Form::NUMBERS, 1, 2, [](u64 c, u64 a, u64, u64) { return c * CORE2 + 8 + a * 8; }, {21}},
    {"TMP_ICE",             Form::EXACT,   0, 2, [](u64 c, u64, u64, u64) { return c * CORE2 + 0xB0; }, {}},
    {"PSW",                 Form::EXACT,   0, 2, [](u64 c, u64, u64, u64) { return c * CORE2 + 0x1000; }, {}},
    {"IC",                  Form::EXACT,   0, 2, [](u64 c, u64, u64, u64) { return c * CORE2 + 0x1010; }, {}},
    {"ICE",                 Form::EXACT,   0, 2, [](u64 c, u64, u64, u64) { return c * CORE2 + 0x1018; }, {}},
    {"VIXR",                Form::EXACT,   0, 2, [](u64 c, u64, u64, u64) { return c * CORE2 + 0x1020; }, {}},
    {"VL",                  Form::EXACT,   0, 2, [](u64 c, u64, u64, u64) { return c * CORE2 + 0x1028; }, {}},
    {"PVL32",               Form::EXACT,   0, 2, [](u64 c, u64, u64, u64) { return c * CORE2 + 0x1060; }, {}},
    {"PVL16",               Form::EXACT,   0, 2, [](u64 c, u64, u64, u64) { return c * CORE2 + 0x1068; }, {}},
    {"SAR",                 Form::EXACT,   0, 2, [](u64 c, u64, u64, u64) { return c * CORE2 + 0x1030; }, {}},
    {"PMMR",                Form::EXACT,   0, 2, [](u64 c, u64, u64, u64) { return c * CORE2 + 0x1038; }, {}},
    {"PMCR%d",              Form::NUMBERS, 1, 2, [](u64 c, u64 a, u64, u64) { return c * CORE2 + 0x1040 + a * 8; }, {4}},
    {"SR%02d",              Form::NUMBERS, 1, 2, [](u64 c, u64 a, u64, u64) { return c * CORE2 + 0x1400 + a * 8; }, {64}},
    {"VR%02d_%03d",         Form::NUMBERS, 2, 2, [](u64 c, u64 a, u64 b, u64) { return c * CORE2 + 0x40000 + a * 0x800 + b * 8; }, {64, 256}},
    {"VM%02d_%03d",         Form::NUMBERS, 2, 2, [](u64 c, u64 a, u64 b, u64) { return c * CORE2 + 0x1800 + a * 0x20 + b * 8; }, {16, 4}},
    {"EXS",                 Form::EXACT,   0, 4, [](u64 c, u64, u64, u64) { return c * CORE4; }, {}},
    {"ATB%02d_%03d",        Form::NUMBERS, 2, 2, [](u64 c, u64 a, u64 b, u64) { return c * CORE2 + 0x80000 + a * 0x800 + b * 8; }, {32, 256}},
    {"ATBD%02d",            Form::NUMBERS, 1, 2, [](u64 c, u64 a, u64, u64) { return c * CORE2 + 0x90000 + a * 8; }, {32}},
};
// clang-format on

struct Placed {
    bool found = false;
    unsigned offset = 0;
    unsigned bar = 0;

    // Compares all three members, so two failed lookups are equal only if both leave offset and
    // bar at zero. The table's lookup is thereby also checked for what it leaves in its outputs
    // when it finds nothing.
    bool operator==(const Placed&) const = default;
};

// googletest picks this up for its failure messages. It has to stay in the namespace of Placed to
// be found there.
std::ostream& operator<<(std::ostream& os, const Placed& p)
{
    char text[48];
    // The text without a register has no conversions; printf then evaluates the two extra
    // arguments and ignores them.
    std::snprintf(text, sizeof text, p.found ? "BAR%u 0x%X" : "no register", p.bar, p.offset);
    return os << text;
}

// False when the text before the pattern's first number differs from the
// name's: scanf could not match. Spares most scanf calls.
bool same_lead(const char* pattern, const char* name)
{
    // For DMAATB%03d_%03d the lead is the six characters of DMAATB. A name shorter than the lead
    // ends at its null character, where strncmp sees a difference and stops.
    const size_t lead = std::strcspn(pattern, "%");
    return std::strncmp(pattern, name, lead) == 0;
}

// The documented chain: the first rule whose pattern scanf matches in full.
Placed documented_place(const char* name, int core)
{
    for (const DocumentedRule& rule : RULES) {
        if (rule.form == Form::NUMBERS && !same_lead(rule.pattern, name))
            continue;
        // Declared inside the loop so that numbers left by a partial match do not reach the next
        // rule. Numbers a pattern lacks stay 0 in the call of its offset formula.
        int n[3] = {0, 0, 0};
        bool match = false;
        switch (rule.form) {
        case Form::EXACT: match = std::strcmp(name, rule.pattern) == 0; break;
        case Form::PREFIX: match = std::strncmp(name, rule.pattern, std::strlen(rule.pattern)) == 0; break;
        // Patterns with fewer than three conversions ignore the spare pointers. Widths limit the
        // digits read: SR123 gives 12 and so offset 0x1460 on core 0, while PMCR%d has no width
        // and reads PMCR12 as 12. A name that ends before its number makes sscanf return EOF,
        // which equals no count.
        case Form::NUMBERS: match = std::sscanf(name, rule.pattern, &n[0], &n[1], &n[2]) == rule.numbers; break;
        }
        // A negative number wraps in u64 and the sum wraps back, so SR-1 on core 0 lands one word
        // below SR00, at 0x1400 - 8 = 0x13F8.
        if (match)
            return {true, unsigned(rule.offset(u64(core), u64(n[0]), u64(n[1]), u64(n[2]))), rule.bar};
    }
    return {};
}

Placed table_place(const char* name, int core)
{
    Placed p;
    // The lookup fills offset and bar in place; p starts out as the "no register" value so that a
    // miss can compare equal to the documented chain's miss.
    p.found = svr_lookup(name, core, &p.offset, &p.bar);
    return p;
}

template <typename... Numbers>
std::string printed(const char* pattern, Numbers... numbers)
{
    char text[64];
    // snprintf cuts off anything beyond 63 characters; the longest names here, such as
    // DMADES63_127_3, have 14. The pattern is not a literal at this point, so the caller must pass
    // int arguments that fit its conversions.
    std::snprintf(text, sizeof text, pattern, numbers...);
    return text;
}

// Every name a documented rule spells for the registers its numbers count.
std::vector<std::string> documented_names(const DocumentedRule& rule)
{
    std::vector<std::string> names;
    const int* c = rule.counts;
    switch (rule.numbers) {
    // Without numbers the pattern is itself the name. This covers the PREFIX rules too, which are
    // spelled here without any suffix.
    case 0: names.push_back(rule.pattern); break;
    case 1:
        for (int a = 0; a < c[0]; ++a)
            names.push_back(printed(rule.pattern, a));
        break;
    case 2:
        for (int a = 0; a < c[0]; ++a)
            for (int b = 0; b < c[1]; ++b)
                names.push_back(printed(rule.pattern, a, b));
        break;
    default:
        for (int a = 0; a < c[0]; ++a)
            for (int b = 0; b < c[1]; ++b)
                for (int d = 0; d < c[2]; ++d)
                    names.push_back(printed(rule.pattern, a, b, d));
    }
    return names;
}

TEST(RegisterFamilies, EveryDocumentedNameKeepsItsRegister)
{
    size_t checked = 0;
    for (const DocumentedRule& rule : RULES) {
        SCOPED_TRACE(rule.pattern);
        for (const std::string& name : documented_names(rule))
            for (int core : {0, 17}) {
                // The expected place comes from the whole chain, not from the rule that spelled
                // the name, because an earlier rule may take it. P_CR01_02 is read by P_CR%04d as
                // number 1 and lands in BAR2 at 0x2100008. Core 17 beside core 0 shows whether the
                // core's distance is applied.
                ASSERT_EQ(table_place(name.c_str(), core), documented_place(name.c_str(), core)) << name;
                ++checked;
            }
    }
    // Keeps the test from passing on an emptied rule table or zero counts. Each name counts once
    // per core, so the DMADES rule alone brings 64 * 128 * 4 * 2 = 65536 checks.
    EXPECT_GT(checked, 100000u);
}

// Names no register list spells, read as scanf reads them: blanks and signs
// before a number, text after the last one, numbers past the registers,
// a number too long for its width.
TEST(RegisterFamilies, OddNamesReadAsBefore)
{
    for (const char* name :
         {"SR 5", "SR+5", "SR-1", "PMCR+3", "PMCR12", "PMCR003", "SR5", "SR05X", "SR123", "SR", "SRO5", "sr05",
          "VR05", "VR5_7", "VR-1_-1", "VR05_0100", "VM03_1", "VM03_017", "CPMMR5", "CPMMR005", "CPMMR99",
          "JIDR", "JIDRXYZ", "DIDR99", "EXS0", "EXSRAR1", "ICX", "IC", "P_CR01_02", "P_CR9999", "P_CR",
          "DMAATB_JID99", "DMAATB_JID", "PCIATB", "PCIATBA", "PCIATBA0", "DMADES01_002", "DMADESP_1_1",
          "DMACTLP_7", "DMACTL3_1", "ATBD5", "ATB1_1", "TMP_ICE", "TMPICE", "INTVEC_MASK", "PSW_MASK",
          "EXS_INIT", "", "FOO", "CRD5", "CRD"}) {
        // Core 0 shows the bare offset and core 3 adds the distance between cores. Names that
        // match nothing must fail in both maps alike.
        for (int core : {0, 3})
            EXPECT_EQ(table_place(name, core), documented_place(name, core)) << name << " core " << core;
    }
}

// The simulator's state dumps name the communication registers "CR%04d":
// the same registers as "P_CR%04d".
TEST(RegisterFamilies, DumpNamesOfCommunicationRegistersAreTheirRegisters)
{
    // 31 and 32 lie on either side of the first 0x1000 step of cr_place, and 1023 is the last
    // register.
    for (int n : {0, 5, 31, 32, 1023}) {
        const std::string dump = printed("CR%04d", n);
        // The documented chain has no rule for this spelling, so the expected place has to be
        // asked for under the P_CR name.
        EXPECT_FALSE(documented_place(dump.c_str(), 0).found);
        EXPECT_EQ(table_place(dump.c_str(), 0), documented_place(printed("P_CR%04d", n).c_str(), 0)) << dump;
    }
    EXPECT_FALSE(table_place("CR", 0).found);
}

void append_printed(std::vector<std::string>& list, const char* pattern, int count)
{
    // Appends in rising order from 0; order counts because the lists are compared element by
    // element.
    for (int i = 0; i < count; ++i)
        list.push_back(printed(pattern, i));
}

// The documented register lists, name for name.
std::vector<std::string> documented_list(bool card, int core, unsigned kind)
{
    std::vector<std::string> list;
    if (!card && kind == 2) {
        list = {"USRCC", "PSW",  "IC",    "ICE",   "TMP_ICE", "VIXR",  "VL",
                "SAR",   "PMMR", "PMCR0", "PMCR1", "PMCR2",   "PMCR3", "PVL32", "PVL16"};
        append_printed(list, "PMC%02d", 21);
        append_printed(list, "SR%02d", 64);
        for (int r = 0; r < 64; ++r)
            for (int e = 0; e < 256; ++e)
                list.push_back(printed("VR%02d_%03d", r, e));
        // These names carry a one-digit word number, while the rule spells three digits. scanf
        // reads VM03_1 and VM03_001 alike, so both name the same register.
        for (int r = 0; r < 16; ++r)
            for (int w = 0; w < 4; ++w)
                list.push_back(printed("VM%02d_%d", r, w));
        append_printed(list, "CRD%02d", 4);
    } else if (!card && kind == 4) {
        // The printed number is only part of the name. JIDR07 matches the JIDR prefix rule, whose
        // offset follows the core argument and not the 07.
        list = {"HCR", "EXSRAR", printed("JIDR%02d", core), printed("DIDR%02d", core)};
    } else if (kind == 2) {
        list = {"PCIATBA"};
        append_printed(list, "P_CR%04d", 1024);
    } else {
        list = {"STM", "SYNC", "TPHBP", "PCIRCVSYC"};
        // The list stops at 36 although the rule counts 64. Each DMAJIDR name comes directly
        // before the 512 descriptor words of the same number.
        for (int k = 0; k < 36; ++k) {
            list.push_back(printed("DMAJIDR%02d", k));
            for (int d = 0; d < 128; ++d)
                for (int w = 0; w < 4; ++w)
                    list.push_back(printed("DMADES%02d_%03d_%01d", k, d, w));
        }
        append_printed(list, "TPHT%02d", 16);
        append_printed(list, "CPMC%03d", 256);
        // A width of 1 pads nothing, so the list says CPMMR5 where the rule's own spelling is
        // CPMMR05. Both are read as 5, at 0x201028.
        append_printed(list, "CPMMR%1d", 32);
        append_printed(list, "PCISYAR%1d", 4);
        append_printed(list, "PCISYMR%1d", 4);
        append_printed(list, "INTVEC%1d", 4);
        append_printed(list, "PCIEXC%1d", 2);
        for (int d = 0; d < 128; ++d)
            for (int w = 0; w < 4; ++w)
                list.push_back(printed("DMADESP_%03d_%01d", d, w));
    }
    return list;
}

TEST(RegisterFamilies, ListsHoldTheDocumentedNamesInOrder)
{
    for (bool card : {false, true})
        for (unsigned kind : {2u, 4u}) {
            SCOPED_TRACE(std::string(card ? "card" : "core") + " BAR" + std::to_string(kind));
            std::vector<std::string> list;
            if (card)
                Device::make_nodesvr_list(list, 0, kind);
            else
                Device::make_svr_list(list, 7, kind);
            const std::vector<std::string> documented = documented_list(card, 7, kind);
            // Compares length, order and spelling at once, so a missing, doubled or moved name
            // fails. Core 7 must be the same in both calls, since JIDR07 and DIDR07 contain it.
            ASSERT_EQ(list, documented);
            // The lists use spellings that the rules do not print, such as CPMMR5, so their places
            // are checked here as well.
            for (const std::string& name : list)
                ASSERT_EQ(table_place(name.c_str(), 7), documented_place(name.c_str(), 7)) << name;
        }
}

// Every name that the table spells, in either spelling, is one of its own
// names where the name map finds it.
TEST(RegisterFamilies, EverySpelledNameReadsBackAsItsRegister)
{
    for (const RegisterFamily& f : register_families()) {
        SCOPED_TRACE(f.stem);
        for (Spelling s : {Spelling::Usual, Spelling::Other})
            for_each_register(f, s, [&](const std::string& name, const RegisterNumbers& numbers) {
                RegisterNumbers read;
                // A failed ASSERT leaves only the lambda, so the walk goes on with the next name
                // and one family can report many failures.
                ASSERT_TRUE(read_document_name(f, name, read)) << name;
                ASSERT_EQ(read, numbers) << name;
                // A family without a record has no place in a window, so for it only the reading
                // back of the name is checked.
                if (f.record == Record::None)
                    return;
                const Placed p = table_place(name.c_str(), 2);
                ASSERT_TRUE(p.found) << name;
                // The first family of the map that takes the name may be
                // another one ("P_CR01_02"), but none of the families named
                // in test documents.
                if (f.section != DocumentSection::None) {
                    // Built from the family's own numbers for core 2, the core also given to the
                    // lookup above; the two must change together.
                    const Placed own{true, register_window_offset(f, 2, numbers), register_window(f)};
                    ASSERT_EQ(p, own) << name;
                }
            });
    }
}

// A test document stores a core register in one of the core's records and
// a card register word in the card's BAR4 record; its settings of no
// register lie in no record.
TEST(RegisterFamilies, DocumentRegistersLieInTheRecordsTheyAreStoredIn)
{
    for (const RegisterFamily& f : register_families()) {
        SCOPED_TRACE(f.stem);
        // The five uses that stand for a setting of the test and not for a register.
        const bool setting = f.use == DocumentUse::PswCompareMask || f.use == DocumentUse::ExsCompareMask ||
                             f.use == DocumentUse::ExsPreset || f.use == DocumentUse::MaskElement ||
                             f.use == DocumentUse::IntvecMask;
        // Holds in both directions: a setting must have no record, and everything else must have
        // one.
        EXPECT_EQ(f.record == Record::None, setting);
        if (f.section == DocumentSection::Core && !setting) {
            EXPECT_TRUE(f.record == Record::UserPre || f.record == Record::UserNonpre ||
                        f.record == Record::SystemProtectPre || f.record == Record::SystemProtectNonpre);
        }
        if (f.section == DocumentSection::Card && f.use == DocumentUse::Word) {
            EXPECT_EQ(f.record, Record::CommonNonpre);
        }
        // Such a family may only be a plain word. As Word is not among the settings, the check
        // above then also demands a record for it.
        if (f.section == DocumentSection::None) {
            EXPECT_EQ(f.use, DocumentUse::Word);
        }
    }
}

}  // namespace
