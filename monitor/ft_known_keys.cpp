/*
 * Holds the accepted keys as constant tables, one per level, and looks keys up in them. An entry
 * whose value holds further keys names their level, so a caller descends by passing that level
 * back in. Lookup takes the first entry whose form matches; for a key without a match, a hint is
 * sought by edit distance among the names that can be spelt out. Returned pointers and spans refer
 * to the static tables and stay valid for the whole run.
 */
#include "monitor/ft_known_keys.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "monitor/ft_value_text.h"

namespace {

// Logical cards and cores: a host carries at most 8 cards, a card at most
// 18 cores.
constexpr int HIGHEST_NODE = 7;
constexpr int HIGHEST_CORE = 17;

// The longest key a hint is looked for: the known keys are far shorter, and
// the distance to each costs the product of the two lengths.
constexpr size_t LONGEST_HINTED_KEY = 64;

using L = KeyLevel;

// A key whose value is not walked: with no level in holds, the key check stops here.
constexpr KnownKey value(std::string_view name)
{
    return {name, KeyForm::Exact, 0, std::nullopt};
}

constexpr KnownKey map_of(std::string_view name, KeyLevel level)
{
    return {name, KeyForm::Exact, 0, level};
}

constexpr KnownKey list_of(std::string_view name, KeyLevel level)
{
    // The last field sets list, so the key check applies the level to each item of the sequence
    // instead of to the value itself.
    return {name, KeyForm::Exact, 0, level, true};
}

constexpr KnownKey numbered(std::string_view name, int highest, KeyLevel level)
{
    return {name, KeyForm::Numbered, highest, level};
}

constexpr KnownKey number(std::string_view name, std::optional<KeyLevel> level = std::nullopt)
{
    // The name is only a label such as "<entry>": matching reads the key as a number and never
    // compares it with the name.
    return {name, KeyForm::HexNumber, 0, level};
}

constexpr std::array DOCUMENT{
    value("FT_NAME"),
    value("FT_MODE"),
    value("NODE_RUN_MODE"),
    value("CORE_RUN_MODE"),
    map_of("SCENARIO", L::Scenario),
    value("BOUNDARY_EXCEPT"),
    value("IO_ACCESS_EXCP"),
    value("BAR01_SIZE"),
};
constexpr std::array SCENARIO{
    numbered("L_NODE<n>", HIGHEST_NODE, L::Node),
    map_of("HOST", L::Host),
};
constexpr std::array NODE{
    map_of("NODE_SVR", L::Registers),
    map_of("P_TQMEM", L::MemoryImages),
    map_of("L_GXMEM", L::MemoryImages),
    value("DMAATB_FILE"),
    value("PCIATB_FILE"),
    numbered("L_CORE<n>", HIGHEST_CORE, L::Core),
    numbered("P_CORE<n>", HIGHEST_CORE, L::Core),
};
constexpr std::array CORE{
    map_of("CORE_SVR", L::Registers),
    value("L_TQMEM_INST"),
    map_of("L_TQMEM", L::MemoryImages),
    value("ATB_FILE"),
};
// The register names inside "INIT" and "EXPD" are the register map's to
// judge, not this table's.
constexpr std::array REGISTERS{
    value("INIT"),
    value("EXPD"),
};
constexpr std::array MEMORY_IMAGES{
    list_of("INIT", L::MemoryEntry),
    list_of("EXPD", L::MemoryEntry),
};
constexpr std::array MEMORY_ENTRY{
    value("addr"), value("size"), value("byte"), value("data"),
    value("endian"), value("incmode"), value("random"), value("jidr"),
};
constexpr std::array HOST{
    value("UIO"),
    list_of("UIO_EXT", L::PioEntry),
};
constexpr std::array PIO_ENTRY{
    value("addr"), value("bar"), value("operation"), value("byte"),
    value("endian"), value("data"), value("expd"), value("comp"),
};
constexpr std::array ATB_FILE{
    number("<directory>", L::AtbDirectory),
};
constexpr std::array ATB_DIRECTORY{
    value("DATA"),
    map_of("PSPT", L::PageEntries),
};
constexpr std::array PAGE_ENTRIES{
    number("<entry>"),
};
constexpr std::array PCIATB_FILE{
    value("page_size"),
    number("<entry>"),
};

// Each KeyLevel needs a row here, since known_keys_of relies on finding one.
constexpr std::array LEVELS{
    KeyLevelKeys{L::Document, "test document", DOCUMENT},
    KeyLevelKeys{L::Scenario, "SCENARIO", SCENARIO},
    KeyLevelKeys{L::Node, "L_NODE<n>", NODE},
    KeyLevelKeys{L::Core, "L_CORE<n>, P_CORE<n>", CORE},
    KeyLevelKeys{L::Registers, "NODE_SVR, CORE_SVR", REGISTERS},
    KeyLevelKeys{L::MemoryImages, "P_TQMEM, L_TQMEM, L_GXMEM", MEMORY_IMAGES},
    KeyLevelKeys{L::MemoryEntry, "memory image entry", MEMORY_ENTRY},
    KeyLevelKeys{L::Host, "HOST", HOST},
    KeyLevelKeys{L::PioEntry, "UIO_EXT entry", PIO_ENTRY},
    KeyLevelKeys{L::AtbFile, "ATB_FILE, DMAATB_FILE file", ATB_FILE},
    KeyLevelKeys{L::AtbDirectory, "ATB directory", ATB_DIRECTORY},
    KeyLevelKeys{L::PageEntries, "PSPT", PAGE_ENTRIES},
    KeyLevelKeys{L::PciatbFile, "PCIATB_FILE file", PCIATB_FILE},
};

std::string_view number_prefix(const KnownKey& k)
{
    // "L_CORE<n>" gives "L_CORE"; a name without '<' comes back whole, as find then returns npos.
    return k.name.substr(0, k.name.find('<'));
}

// The number written as "%d" writes it: no sign, no leading zero.
bool numbered_key(const KnownKey& k, std::string_view key)
{
    const std::string_view prefix = number_prefix(k);
    if (key.substr(0, prefix.size()) != prefix)
        return false;
    // The prefix matched, so the key is at least that long and substr cannot throw. For
    // "L_CORE<n>", "L_CORE17" passes, "L_CORE18" is above the highest number and "L_CORE07" fails
    // on its leading zero, while a lone "0" is allowed.
    const std::string_view digits = key.substr(prefix.size());
    const int n = decimal_number(digits, 2);
    return n >= 0 && !(digits.size() > 1 && digits[0] == '0') && n <= k.highest;
}

bool matches(const KnownKey& k, std::string_view key)
{
    switch (k.form) {
    case KeyForm::Exact: return key == k.name;
    case KeyForm::Numbered: return numbered_key(k, key);
    case KeyForm::HexNumber: return static_cast<bool>(read_value(key, VALUE_NUMBER));
    }
    return false;
}

std::string upper(std::string_view t)
{
    std::string u(t);
    // The cast to unsigned char matters: toupper is undefined for a negative char, which a
    // non-ASCII byte may be.
    for (char& c : u)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

// Edits (insert, delete, replace, swap of neighbours) from a to b.
size_t edit_distance(const std::string& a, const std::string& b)
{
    // d[i][j] is the cost of turning the first i characters of a into the first j of b. The first
    // column is all deletions, the first row all insertions.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // A swap of neighbours counts once: "EXDP" to "EXPD" costs d[2][2] + 1 = 1, where two
            // replacements would cost 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// The last run of digits in a key as a number; -1 when it has none or too
// many.
int last_number(std::string_view key)
{
    const size_t end = key.find_last_of("0123456789");
    if (end == std::string_view::npos)
        return -1;
    // In "L_CORE18X" the last digit is at 7 and the last non-digit before it at 5, so the run
    // starts at 6 and reads "18".
    const size_t start = key.find_last_not_of("0123456789", end) + 1;    // npos + 1 is 0
    const std::string_view digits = key.substr(start, end + 1 - start);
    // Four digits at most keep stoi far from overflow.
    if (digits.size() > 4)
        return -1;
    return std::stoi(std::string(digits));
}

}  // namespace

std::span<const KeyLevelKeys> known_key_levels()
{
    return LEVELS;
}

const KeyLevelKeys& known_keys_of(KeyLevel level)
{
    // The result of find_if is dereferenced unchecked: the level must have its row in LEVELS.
    return *std::find_if(LEVELS.begin(), LEVELS.end(), [level](const KeyLevelKeys& l) { return l.level == level; });
}

const KnownKey* find_known_key(KeyLevel level, std::string_view key)
{
    for (const KnownKey& k : known_keys_of(level).keys)
        if (matches(k, key))
            return &k;
    return nullptr;
}

std::string known_key_hint(KeyLevel level, std::string_view key)
{
    if (key.size() > LONGEST_HINTED_KEY)
        return "";
    // Both sides are compared in upper case, so a key wrong only in case has distance 0 and gets
    // its hint.
    const std::string wanted = upper(key);
    std::string best;
    size_t best_distance = 0;
    for (const KnownKey& k : known_keys_of(level).keys) {
        std::string candidate;
        if (k.form == KeyForm::Exact) {
            candidate = std::string(k.name);
        } else if (k.form == KeyForm::Numbered) {
            // A key without a usable number is tried with 0: "L_CORE" is compared with "L_CORE0",
            // one edit away.
            const int n = std::max(last_number(key), 0);
            const std::string_view prefix = number_prefix(k);
            if (n > k.highest) {
                // "L_CORE18" ends the search here with "L_CORE<n> takes n from 0 to 17". With
                // another prefix the entry is skipped, as it has no valid spelling for that
                // number.
                if (upper(key).rfind(upper(prefix), 0) == 0)
                    return std::string(k.name) + " takes n from 0 to " + std::to_string(k.highest);
                continue;
            }
            candidate = std::string(prefix) + std::to_string(n);
        } else {
            continue;   // numbers: nothing to spell
        }
        const size_t distance = edit_distance(wanted, upper(candidate));
        // The strict comparison leaves a tie with the entry that stands earlier in the table.
        if (best.empty() || distance < best_distance) {
            best = candidate;
            best_distance = distance;
        }
    }
    // Short names are close at one edit, longer ones at two.
    const size_t close = std::max(wanted.size(), best.size()) <= 4 ? 1 : 2;
    // "EXDP" is one edit from "EXPD" and gets the hint; "EXQQ" is two away, too far for four
    // letters.
    if (best.empty() || best_distance > close)
        return "";
    return "did you mean \"" + best + "\"?";
}
