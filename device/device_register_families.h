// The card's register families in one table: how the names of a family are
// spelled, which registers its numbers count, where a register lies in the
// card's register records (and so in the BAR2 and BAR4 windows), and what
// an entry of that name in a test document's "CORE_SVR" or "NODE_SVR" does.
// The device layer's name map and register lists, the register names that
// test documents may give, and the guide's register reference all follow
// this table.
#pragma once

#include <array>
#include <functional>
#include <span>
#include <string>
#include <string_view>

enum class NameForm {
    Single,     // the stem alone
    Prefix,     // the name map takes every name that begins with the stem (the
                // register lists add the core number, which places nothing);
                // a test document gives the stem alone
    Numbered,   // the stem, then each number, joined by "_": "VR05_010"
};

constexpr int NO_OTHER_SPELLING = -1;

// One number of a name. Where the card's names spell a number two ways
// ("CPMMR05" and "CPMMR5"), both spellings name the register.
struct NameNumber {
    int count = 0;          // the registers it counts: 0 to count - 1
    int digits = 0;         // zero-padded to this many; 0: as many as the number has
    int other_digits = NO_OTHER_SPELLING;
};

// Which spelling of a name to write: the usual one, or the other one of
// the numbers that have two.
enum class Spelling { Usual, Other };

enum class Record {
    None,                   // no register of the windows: a setting of a test document
    UserPre,                // user_reg_pre_t of a core, BAR2
    UserNonpre,             // user_reg_nonpre_t of a core, BAR4
    SystemProtectPre,       // system_protect_reg_pre_t of a core, BAR2
    SystemProtectNonpre,    // system_protect_reg_nonpre_t of a core, BAR4
    CommonPre,              // system_common_reg_pre_t of the card, BAR2
    CommonNonpre,           // system_common_reg_nonpre_t of the card, BAR4
};

// Where a test document may name a family: a core's "CORE_SVR", the card's
// "NODE_SVR", or neither (names that only the device layer uses).
enum class DocumentSection { None, Core, Card };

// What an entry of a test document does with the value.
enum class DocumentUse {
    Word,                   // stores it in the register
    Series,                 // a long value fills the registers that follow: the last number counts on
    AlsoTmpIce,             // ICE: stores it in TMP_ICE as well
    HostPageUnmasked,       // EXSRAR: an address into the default host page passes no mask
    PswCompareMask,         // the core's fields that steer the test
    ExsCompareMask,
    ExsPreset,
    MaskElement,            // sets or clears one element of a mask register
    CommunicationRegister,
    DmaatbJid,              // the card's DMAATB job id word of the number
    IntvecMask,
    PciatbControl,
};

using RegisterPlace = unsigned long long (*)(unsigned long long a, unsigned long long b, unsigned long long d);

struct RegisterFamily {
    const char* stem;
    NameForm form;
    std::array<NameNumber, 3> numbers;  // of a Numbered name, the first number_count()
    Record record;
    RegisterPlace place;                // byte offset in the record of the register with numbers a, b, d
    DocumentSection section;
    DocumentUse use;
    bool masked;                        // an "INIT" value passes the writable-bit mask

    int number_count() const;
};

using RegisterNumbers = std::array<int, 3>;

// Every family, in the order in which the name map tries them: the first
// family that takes a name decides.
std::span<const RegisterFamily> register_families();

// The first family of the stem: where two share it, the one the device
// layer's names and lists use.
const RegisterFamily& register_family(std::string_view stem);

// The name of the family's register with these numbers.
std::string spelled_name(const RegisterFamily& family, const RegisterNumbers& numbers,
                         Spelling spelling = Spelling::Usual);

// Every register of the family in number order (the first number
// outermost), with its name in the spelling given.
void for_each_register(const RegisterFamily& family, Spelling spelling,
                       const std::function<void(const std::string& name, const RegisterNumbers& numbers)>& visit);

// The numbers of a name that a test document gives: true when the name is
// one of the family's names in one of its spellings, whether or not its
// numbers count an existing register. "SR5", "SR005" and "SR5X" are no
// names of "SR"; "CPMMR5" and "CPMMR05" are both names of "CPMMR".
bool read_document_name(const RegisterFamily& family, std::string_view name, RegisterNumbers& numbers);

// True when every number counts a register of the family.
bool numbers_exist(const RegisterFamily& family, const RegisterNumbers& numbers);

// The window (2 or 4) and the window offset of the family's register with
// these numbers, of core `core` for the core records. Numbers are not
// checked; negative ones wrap like the card's 32-bit offsets.
unsigned register_window(const RegisterFamily& family);
unsigned register_window_offset(const RegisterFamily& family, int core, const RegisterNumbers& numbers);
