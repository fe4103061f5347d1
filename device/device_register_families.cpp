// The table of the card's register families and what the name map, the
// register lists and the test documents read from it.
#include "device/device_register_families.h"

#include <cstddef>
#include <cstdio>
#include <stdexcept>

#include "kisim/ki_regs.h"
#include "monitor/ft_value_text.h"

namespace {

using u64 = unsigned long long;

// Each macro gives a member's byte offset within one register record. The table adds the numbers'
// strides to it, and register_window_offset adds where the record itself lies in its window.
#define UP(member) offsetof(user_reg_pre_t, member)
#define UN(member) offsetof(user_reg_nonpre_t, member)
#define SPP(member) offsetof(system_protect_reg_pre_t, member)
#define SPN(member) offsetof(system_protect_reg_nonpre_t, member)
#define SCP(member) offsetof(system_common_reg_pre_t, member)
#define SCN(member) offsetof(system_common_reg_nonpre_t, member)

// For names without a number: number_count must find 0 here, which makes spelled_name return the
// bare stem.
constexpr std::array<NameNumber, 3> no_numbers{};

// Numbers left out stay default entries at the end. number_count stops at the first entry whose
// count is not positive, so the numbers in use must come first, without a gap.
constexpr std::array<NameNumber, 3> numbers(NameNumber a, NameNumber b = {}, NameNumber c = {})
{
    return {a, b, c};
}

// A communication register's place in its record: 32 registers a page of
// 0x1000 bytes.
constexpr u64 cr_place(u64 n)
{
    // The product is masked before the register's place within the page is added. Register 33 is
    // register 1 of page 1: 0x1000 + 8 = 0x1008. The mask keeps page offsets up to 0x1F000, which
    // is 32 pages, so a number from 1024 on would wrap round to page 0; the place itself checks no
    // range.
    return ((n / CR_PER_PAGE) * sizeof(cr_page_t) & 0x1F000) + (n % CR_PER_PAGE) * 8;
}

// A user DMA engine k = 2 x core + channel: its core's block of controls.
constexpr u64 engine_block(u64 k)
{
    // The division drops the channel: engines 2 and 3 both give the block of core 1. The families
    // that use this add the channel themselves as a % 2, with a stride of 0x10 bytes for "DMACTL"
    // and of 8 bytes for "DMAJIDR".
    return (k / 2) * sizeof(udma_core_ctl_t);
}

// These short names, like the sections and the aliases R and U below, keep a family's row of the
// table readable.
constexpr NameForm SINGLE = NameForm::Single;
constexpr NameForm PREFIX = NameForm::Prefix;
constexpr NameForm NUMBERED = NameForm::Numbered;

constexpr DocumentSection NO_DOC = DocumentSection::None;
constexpr DocumentSection CORE = DocumentSection::Core;
constexpr DocumentSection CARD = DocumentSection::Card;

using R = Record;
using U = DocumentUse;

// In the name map's order. Where the order decides: "PCIATBA" is no
// "PCIATB" entry (no number), "PMCR0" no "PMC" counter, "ATBD05" no "ATB"
// entry, "DMACTLP_0" no "DMACTL" word and "DMADESP_" names no "DMADES"
// words; "P_CR01_02" is taken by "P_CR" as register 1.
// clang-format off
const RegisterFamily FAMILIES[] = {
    // User DMA engine k = 2 x core + channel: descriptor words, controls and job ids.
    {"DMADES",     NUMBERED, numbers({UDMA_ENGINES, 2}, {UDMA_DESCRIPTORS, 3}, {4, 1}), R::CommonNonpre,
     [](u64 a, u64 b, u64 d) -> u64 { return SCN(DMADES) + a * 0x1000 + b * 0x20 + d * 8; }, NO_DOC, U::Word, false},
    {"DMADESP_",   NUMBERED, numbers({PDMA_DESCRIPTORS, 3}, {4, 1}), R::CommonNonpre,
     [](u64 a, u64 b, u64) -> u64 { return SCN(DMADESP) + a * 0x20 + b * 8; }, NO_DOC, U::Word, false},
    {"DMACTL",     NUMBERED, numbers({UDMA_ENGINES, 2}, {2, 0}), R::CommonNonpre,
     [](u64 a, u64 b, u64) -> u64 { return SCN(UDMA) + engine_block(a) + (a % 2) * 0x10 + b * 8; }, NO_DOC, U::Word, false},
    {"DMAJIDR",    NUMBERED, numbers({UDMA_ENGINES, 2}), R::CommonNonpre,
     [](u64 a, u64, u64) -> u64 { return SCN(UDMA) + engine_block(a) + (a % 2) * 8 + 0x20; }, NO_DOC, U::Word, false},
    {"DMACTLP_",   NUMBERED, numbers({2, 0}), R::CommonNonpre,
     [](u64 a, u64, u64) -> u64 { return SCN(DMACTLP) + a * 8; }, NO_DOC, U::Word, false},
    // The card holds the job ids in no register: every number lands on one
    // word of the descriptor block, which no name of this system uses.
    {"DMAATB_JID", NUMBERED, numbers({16, 2}), R::CommonNonpre,
     [](u64, u64, u64) -> u64 { return 0x22020; }, CARD, U::DmaatbJid, false},
    {"JIDR",       PREFIX,   no_numbers, R::SystemProtectNonpre,
     [](u64, u64, u64) -> u64 { return SPN(JIDR); }, CORE, U::Word, true},
    {"DIDR",       PREFIX,   no_numbers, R::SystemProtectNonpre,
     [](u64, u64, u64) -> u64 { return SPN(DIDR); }, CORE, U::Word, true},
    {"EXSRAR",     SINGLE,   no_numbers, R::SystemProtectNonpre,
     [](u64, u64, u64) -> u64 { return SPN(EXSRAR); }, CORE, U::HostPageUnmasked, true},
    {"HCR",        SINGLE,   no_numbers, R::SystemProtectNonpre,
     [](u64, u64, u64) -> u64 { return SPN(HCR); }, CORE, U::Word, false},
    {"CRD",        NUMBERED, numbers({4, 2}), R::SystemProtectPre,
     [](u64 a, u64, u64) -> u64 { return SPP(CRD) + a * 8; }, CORE, U::Word, true},
    {"PCIATB",     NUMBERED, numbers({PCIATB_SLOTS, 4}), R::CommonPre,
     [](u64 a, u64, u64) -> u64 { return SCP(PCIATB) + a * 8; }, NO_DOC, U::Word, false},
    {"PCIATBA",    SINGLE,   no_numbers, R::CommonPre,
     [](u64, u64, u64) -> u64 { return SCP(PCIATBA); }, CARD, U::PciatbControl, false},
    {"DMAATBD",    NUMBERED, numbers({DMAATB_DIRS, 3}), R::CommonPre,
     [](u64 a, u64, u64) -> u64 { return SCP(DMAATBD) + a * 8; }, NO_DOC, U::Word, false},
    {"DMAATB",     NUMBERED, numbers({DMAATB_DIRS, 3}, {ATB_ENTRIES, 3}), R::CommonPre,
     [](u64 a, u64 b, u64) -> u64 { return SCP(DMAATB) + a * 0x800 + b * 8; }, NO_DOC, U::Word, false},
    {"STM",        SINGLE,   no_numbers, R::CommonNonpre,
     [](u64, u64, u64) -> u64 { return SCN(STM); }, CARD, U::Word, true},
    {"SYNC",       SINGLE,   no_numbers, R::CommonNonpre,
     [](u64, u64, u64) -> u64 { return SCN(SYNC); }, CARD, U::Word, true},
    {"TPHBP",      SINGLE,   no_numbers, R::CommonNonpre,
     [](u64, u64, u64) -> u64 { return SCN(TPHBP); }, CARD, U::Word, true},
    {"TPHT",       NUMBERED, numbers({16, 2}), R::CommonNonpre,
     [](u64 a, u64, u64) -> u64 { return SCN(TPHT) + a * 8; }, CARD, U::Word, true},
    {"PCIRCVSYC",  SINGLE,   no_numbers, R::CommonNonpre,
     [](u64, u64, u64) -> u64 { return SCN(PCIRCVSYC); }, CARD, U::Word, false},
    {"CPMC",       NUMBERED, numbers({256, 3}), R::CommonNonpre,
     [](u64 a, u64, u64) -> u64 { return SCN(CPMC) + a * 8; }, CARD, U::Word, true},
    // The card's register lists write "CPMMR5", its register records "CPMMR05".
    {"CPMMR",      NUMBERED, numbers({32, 2, 1}), R::CommonNonpre,
     [](u64 a, u64, u64) -> u64 { return SCN(CPMMR) + a * 8; }, CARD, U::Word, true},
    {"PCISYAR",    NUMBERED, numbers({4, 1}), R::CommonNonpre,
     [](u64 a, u64, u64) -> u64 { return SCN(PCISYAR) + a * 8; }, CARD, U::Word, true},
    {"PCISYMR",    NUMBERED, numbers({4, 1}), R::CommonNonpre,
     [](u64 a, u64, u64) -> u64 { return SCN(PCISYMR) + a * 8; }, CARD, U::Word, true},
    {"INTVEC",     NUMBERED, numbers({4, 1}), R::CommonNonpre,
     [](u64 a, u64, u64) -> u64 { return SCN(INTVEC) + a * 8; }, CARD, U::Word, true},
    {"PCIEXC",     NUMBERED, numbers({2, 1}), R::CommonNonpre,
     [](u64 a, u64, u64) -> u64 { return SCN(PCIEXC) + a * 8; }, CARD, U::Word, false},
    {"P_CR",       NUMBERED, numbers({CR_COUNT, 4}), R::CommonPre,
     [](u64 a, u64, u64) -> u64 { return SCP(CR) + cr_place(a); }, CARD, U::CommunicationRegister, false},
    // The simulator's state dumps write the communication registers so.
    {"CR",         NUMBERED, numbers({CR_COUNT, 4}), R::CommonPre,
     [](u64 a, u64, u64) -> u64 { return SCP(CR) + cr_place(a); }, CARD, U::CommunicationRegister, false},
    // Never reached: "P_CR" takes every name this family would. It would
    // place register a x 100 + b in the communication-register function
    // window of BAR4.
    {"P_CR",       NUMBERED, numbers({100, 2}, {100, 2}), R::CommonNonpre,
     [](u64 a, u64 b, u64) -> u64 { return 0x80000 + cr_place(a * 100 + b); }, NO_DOC, U::Word, false},
    {"USRCC",      SINGLE,   no_numbers, R::UserPre,
     [](u64, u64, u64) -> u64 { return UP(USRCC); }, CORE, U::Word, true},
    {"PMC",        NUMBERED, numbers({PMC_COUNT, 2}), R::UserPre,
     [](u64 a, u64, u64) -> u64 { return UP(PMC) + a * 8; }, CORE, U::Word, true},
    {"TMP_ICE",    SINGLE,   no_numbers, R::UserPre,
     [](u64, u64, u64) -> u64 { return UP(TMP_ICE); }, NO_DOC, U::Word, false},
    {"PSW",        SINGLE,   no_numbers, R::UserPre,
     [](u64, u64, u64) -> u64 { return UP(PSW); }, CORE, U::Word, true},
    {"IC",         SINGLE,   no_numbers, R::UserPre,
     [](u64, u64, u64) -> u64 { return UP(IC); }, CORE, U::Word, true},
    {"ICE",        SINGLE,   no_numbers, R::UserPre,
     [](u64, u64, u64) -> u64 { return UP(ICE); }, CORE, U::AlsoTmpIce, true},
    {"VIXR",       SINGLE,   no_numbers, R::UserPre,
     [](u64, u64, u64) -> u64 { return UP(VIXR); }, CORE, U::Word, true},
    {"VL",         SINGLE,   no_numbers, R::UserPre,
     [](u64, u64, u64) -> u64 { return UP(VL); }, CORE, U::Word, true},
    {"PVL32",      SINGLE,   no_numbers, R::UserPre,
     [](u64, u64, u64) -> u64 { return UP(PVL32); }, CORE, U::Word, true},
    {"PVL16",      SINGLE,   no_numbers, R::UserPre,
     [](u64, u64, u64) -> u64 { return UP(PVL16); }, CORE, U::Word, false},
    {"SAR",        SINGLE,   no_numbers, R::UserPre,
     [](u64, u64, u64) -> u64 { return UP(SAR); }, CORE, U::Word, true},
    {"PMMR",       SINGLE,   no_numbers, R::UserPre,
     [](u64, u64, u64) -> u64 { return UP(PMMR); }, CORE, U::Word, true},
    {"PMCR",       NUMBERED, numbers({4, 0}), R::UserPre,
     [](u64 a, u64, u64) -> u64 { return UP(PMCR) + a * 8; }, CORE, U::Word, false},
    {"SR",         NUMBERED, numbers({SCALAR_REGS, 2}), R::UserPre,
     [](u64 a, u64, u64) -> u64 { return UP(SR) + a * 8; }, CORE, U::Series, false},
    // Vector register a, element b.
    {"VR",         NUMBERED, numbers({VECTOR_REGS, 2}, {VECTOR_ELEMENTS, 3}), R::UserPre,
     [](u64 a, u64 b, u64) -> u64 { return UP(VR) + a * 0x800 + b * 8; }, CORE, U::Series, false},
    // Mask register a, word b: the register lists write "VM03_1", the name map "VM03_001".
    {"VM",         NUMBERED, numbers({MASK_REGS, 2}, {MASK_WORDS, 3, 1}), R::UserPre,
     [](u64 a, u64 b, u64) -> u64 { return UP(VM) + a * 0x20 + b * 8; }, NO_DOC, U::Word, false},
    {"EXS",        SINGLE,   no_numbers, R::UserNonpre,
     [](u64, u64, u64) -> u64 { return UN(EXS); }, CORE, U::Word, false},
    // ATB directory a, entry b.
    {"ATB",        NUMBERED, numbers({ATB_DIRS, 2}, {ATB_ENTRIES, 3}), R::SystemProtectPre,
     [](u64 a, u64 b, u64) -> u64 { return SPP(ATB) + a * 0x800 + b * 8; }, NO_DOC, U::Word, false},
    {"ATBD",       NUMBERED, numbers({ATB_DIRS, 2}), R::SystemProtectPre,
     [](u64 a, u64, u64) -> u64 { return SPP(ATBD) + a * 8; }, NO_DOC, U::Word, false},

    // Names of test documents only, past the name map's families.
    // Mask register a, element b: a test document sets mask registers
    // element by element.
    {"VM",         NUMBERED, numbers({MASK_REGS, 2}, {VECTOR_ELEMENTS, 3}), R::None,
     nullptr, CORE, U::MaskElement, false},
    {"PSW_MASK",   SINGLE,   no_numbers, R::None, nullptr, CORE, U::PswCompareMask, false},
    {"EXS_MASK",   SINGLE,   no_numbers, R::None, nullptr, CORE, U::ExsCompareMask, false},
    {"EXS_INIT",   SINGLE,   no_numbers, R::None, nullptr, CORE, U::ExsPreset, false},
    {"INTVEC_MASK", SINGLE,  no_numbers, R::None, nullptr, CARD, U::IntvecMask, false},
};
// clang-format on

// A number written with at least `digits` digits (none: as many as it has).
std::string spelled_number(int n, int digits)
{
    // The digits are a least width, filled with zeros, and cut nothing off: 5 with two digits
    // gives "05", 100 with two digits gives "100", and with 0 digits 7 gives "7".
    char text[16];
    std::snprintf(text, sizeof text, "%0*d", digits, n);
    return text;
}

// Chosen for each number on its own. In the "VM" family of mask words, the other spelling shortens
// the word from three digits to one while the register keeps its two, which gives "VM03_1" beside
// "VM03_001".
int digits_of(const NameNumber& number, Spelling spelling)
{
    return spelling == Spelling::Other && number.other_digits != NO_OTHER_SPELLING ? number.other_digits
                                                                                    : number.digits;
}

// The value of a text of decimal digits that is one spelling of a number:
// -1 for any other text.
int read_spelled_number(std::string_view text, const NameNumber& number)
{
    // Nine digits also keep the value within an int, whose limit is 2147483647.
    constexpr size_t MOST_DIGITS = 9;   // no number of a name comes near
    const int n = decimal_number(text, MOST_DIGITS);
    if (n < 0)
        return -1;
    // The number is written out again and compared with the text, so that too many or too few
    // leading zeros are refused. For "CPMMR", whose number has two digits or one, "05" and "5"
    // both give 5, while "005" gives -1. Whether the register exists is not asked here: a text
    // such as "99" passes and is left to numbers_exist.
    for (Spelling s : {Spelling::Usual, Spelling::Other})
        if (spelled_number(n, digits_of(number, s)) == text)
            return n;
    return -1;
}

// Goes one level deeper for each number of the name and calls visit when all are set, so the last
// number runs fastest: "VM00_000", "VM00_001" and so on before "VM01_000". The one numbers array
// is filled in place through the whole walk; a visitor that wants to keep the numbers must copy
// them.
void visit_numbers(const RegisterFamily& family, Spelling spelling, RegisterNumbers& numbers, int position,
                   const std::function<void(const std::string&, const RegisterNumbers&)>& visit)
{
    if (position == family.number_count()) {
        visit(spelled_name(family, numbers, spelling), numbers);
        return;
    }
    // The positions after this one may still hold values from the round before; the deeper calls
    // set them again before visit sees them.
    for (int n = 0; n < family.numbers[position].count; ++n) {
        numbers[position] = n;
        visit_numbers(family, spelling, numbers, position + 1, visit);
    }
}

}  // namespace

// How many numbers the family's names carry, found by counting the leading entries with a positive
// count. Spelling, reading, walking and range checks all go by this value, so an entry behind an
// unused one would be ignored by all of them.
int RegisterFamily::number_count() const
{
    int count = 0;
    while (count < static_cast<int>(numbers.size()) && numbers[count].count > 0)
        ++count;
    return count;
}

// A view of the static table, valid while the program runs. Callers see the rows in table order,
// on which the choice between overlapping names depends.
std::span<const RegisterFamily> register_families()
{
    return FAMILIES;
}

// The first row with the stem wins. "P_CR" and "VM" stand in the table twice, so "VM" gives the
// family of mask words and not the later one of mask elements; that one has to be found by walking
// register_families. An unknown stem throws, so callers should pass stems that the table holds.
const RegisterFamily& register_family(std::string_view stem)
{
    for (const RegisterFamily& f : FAMILIES)
        if (stem == f.stem)
            return f;
    throw std::logic_error("no register family " + std::string(stem));
}

// Joins the stem and the numbers, with an underscore between numbers but none after the stem:
// "DMADES" with 1, 2 and 3 becomes "DMADES01_002_3". A stem such as "DMADESP_" brings its own
// underscore. The numbers are not checked, so one out of range is written out as it is.
std::string spelled_name(const RegisterFamily& family, const RegisterNumbers& numbers, Spelling spelling)
{
    std::string name = family.stem;
    for (int i = 0; i < family.number_count(); ++i) {
        if (i > 0)
            name += '_';
        name += spelled_number(numbers[i], digits_of(family.numbers[i], spelling));
    }
    return name;
}

// Visits every combination of numbers below the families' counts. A family without numbers is
// visited once, with its bare stem and all numbers 0.
void for_each_register(const RegisterFamily& family, Spelling spelling,
                       const std::function<void(const std::string&, const RegisterNumbers&)>& visit)
{
    RegisterNumbers numbers{};
    visit_numbers(family, spelling, numbers, 0, visit);
}

// Tells whether the name has the family's form, not whether such a register exists: a true answer
// still needs numbers_exist before the numbers are used for an offset. After false the numbers may
// be partly filled, with -1 at the one refused.
bool read_document_name(const RegisterFamily& family, std::string_view name, RegisterNumbers& numbers)
{
    // Positions the family does not use must be 0 and not left from an earlier call, since
    // register_window_offset hands all three to the family's place function.
    numbers = {};
    const std::string_view stem = family.stem;
    // Prefix families are matched whole here, just as single ones are: "JIDR" is accepted and
    // "JIDR0" is not.
    if (family.form != NameForm::Numbered)
        return name == stem;
    // For a name shorter than the stem, substr gives what there is and the comparison fails. A
    // longer stem that begins alike gets past this test and fails at its number: "DMADESP_000_1"
    // begins with "DMADES", but "P" is no number.
    if (name.substr(0, stem.size()) != stem)
        return false;
    std::string_view rest = name.substr(stem.size());
    for (int i = 0; i < family.number_count(); ++i) {
        const bool last = i + 1 == family.number_count();
        // An earlier number ends at the next underscore and must have one; the last takes all that
        // remains. Anything extra after it, another underscore included, thus becomes part of its
        // text and is refused as no number.
        const size_t end = last ? rest.size() : rest.find('_');
        if (end == std::string_view::npos)
            return false;
        numbers[i] = read_spelled_number(rest.substr(0, end), family.numbers[i]);
        if (numbers[i] < 0)
            return false;
        rest = last ? std::string_view{} : rest.substr(end + 1);
    }
    return true;
}

// The counts are exclusive: with a count of 4, the numbers 0 to 3 exist. A family without numbers
// passes. The place functions check nothing themselves, so this test belongs before
// register_window_offset for numbers that come from a document.
bool numbers_exist(const RegisterFamily& family, const RegisterNumbers& numbers)
{
    for (int i = 0; i < family.number_count(); ++i)
        if (numbers[i] < 0 || numbers[i] >= family.numbers[i].count)
            return false;
    return true;
}

// The result is the BAR number, 2 for the "Pre" records and 4 for the "Nonpre" ones. 0 marks names
// that stand for no register, and register_window_offset returns 0 for those as well; as 0 can
// also be a real offset, the window is what tells the two apart.
unsigned register_window(const RegisterFamily& family)
{
    switch (family.record) {
    case Record::UserPre:
    case Record::SystemProtectPre:
    case Record::CommonPre:
        return 2;
    case Record::UserNonpre:
    case Record::SystemProtectNonpre:
    case Record::CommonNonpre:
        return 4;
    case Record::None:
        break;
    }
    return 0;
}

// Adds the record's start in its window to the register's place in the record. For "SR" number 5
// of core 1 that is BAR2_CORE_STRIDE + UP(SR) + 40. The core is not checked against the number of
// cores.
unsigned register_window_offset(const RegisterFamily& family, int core, const RegisterNumbers& numbers)
{
    const u64 c = static_cast<u64>(core);
    u64 record = 0;
    switch (family.record) {
    case Record::UserPre: record = c * BAR2_CORE_STRIDE; break;
    case Record::SystemProtectPre: record = c * BAR2_CORE_STRIDE + BAR2_SYSTEM_PROTECT_OFFSET; break;
    // The common records exist once for the card, so the core does not enter into their offset and
    // any core gives the same result.
    case Record::CommonPre: record = BAR2_COMMON_OFFSET; break;
    case Record::UserNonpre: record = c * BAR4_CORE_STRIDE; break;
    case Record::SystemProtectNonpre: record = c * BAR4_CORE_STRIDE + BAR4_SYSTEM_PROTECT_OFFSET; break;
    case Record::CommonNonpre: record = BAR4_COMMON_OFFSET; break;
    // Must return before the call below: the rows without a record hold a null place function.
    case Record::None: return 0;
    }
    // All three numbers are passed whatever the family uses; the place functions leave out those
    // they have no name for.
    const u64 place = family.place(static_cast<u64>(numbers[0]), static_cast<u64>(numbers[1]),
                                   static_cast<u64>(numbers[2]));
    // The card's offsets are 32 bits wide: negative numbers wrap.
    return static_cast<unsigned>(record + place);
}
