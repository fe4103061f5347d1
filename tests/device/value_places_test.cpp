// Every place that reads a value text reads it as the one reader does
// (monitor/ft_value_text.h): generated texts of digits, separators,
// keywords, comparators, notes and stray characters go through each place,
// and what the place stores, or that it refuses the text, is compared with
// the reader's reading of the text for that kind of value.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "device_rig.h"
#include "kisim/ki_node.h"
#include "monitor/ft_paths.h"
#include "monitor/ft_value_text.h"
#include "monitor/ft_yaml.h"
#include "platform/orvsig/orvsig_container.h"
#include "tests/support/card_memory.h"

namespace {

// Cores 1 and 2 run the test; card 0 plays logical node 0, so "$x$" adds
// the core a value is loaded for, "@0@" is 0, "%0%" is 1, and "@1@" and
// "%1%" name a node that no card plays.
const std::vector<int> CORES = {1, 2};
constexpr int CORE = 2;
constexpr unsigned long long PROGRAM = 0x1000;
constexpr unsigned long long IMAGE = 0x100000;
constexpr unsigned long long PIO = 0x200000;

// Texts such as a test file might hold, well formed or not.
std::vector<std::string> generated_texts(size_t count)
{
    static const char* const PIECES[] = {
        "0", "1", "7", "9", "a", "f", "A", "F", "0", "5", "c", "e", "3", "8", "b", "D",
        "_", "_", " ", "$0$", "$x,3$", "@0@", "@1@", "%0%", "%1%", "$0", "g", "-", "<", ",", "x",
    };
    static const char* const ENDS[] = {"", "", "", "", ";==,ufix,8B", ";>=,sfix,4BL,8B", ";<,flt,4BU;a note", ";bad",
                                       ";", ";monc", ";==,ufix"};
    std::mt19937 rng(7);
    std::vector<std::string> texts;
    for (size_t i = 0; i < count; ++i) {
        std::string text = rng() % 6 == 0 ? "0x" : "";
        const size_t pieces = rng() % 40;
        for (size_t p = 0; p < pieces; ++p) {
            // Mostly digits: stray pieces are rarer.
            const size_t n = std::size(PIECES);
            text += PIECES[rng() % 4 == 0 ? rng() % n : rng() % 16];
        }
        text += ENDS[rng() % std::size(ENDS)];
        texts.push_back(text);
    }
    return texts;
}

// A table file of the FT directory, sealed as the monitor reads it.
void write_table_file(const std::string& name, const std::string& text)
{
    std::ofstream(ft_ft_dir() + name, std::ios::binary | std::ios::trunc)
        << orvsig::pack({{"TQ_CONFIG", text}}, 2847316059u);
}

// A single-quoted YAML scalar of text.
std::string single_quoted(const std::string& text)
{
    return "'" + text + "'";
}

class ValuePlaces : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rig.opened);
        numbers = rig.mon.util->keyword_numbers(CORE);
        Core& core = *rig.imp->cores[CORE];
        map_identity(core);
        core.user_pre->IC = PROGRAM;
    }

    // The reader's reading of text as rule reads it for core.
    ValueReading expected(const std::string& text, const ValueRule& rule, int core = CORE)
    {
        const KeywordNumbers n = rig.mon.util->keyword_numbers(core);
        return read_value(text, rule, &n);
    }

    const YamlNode& parse(const std::string& yaml)
    {
        file = yaml_parse(yaml, "place");
        return file[0];
    }

    DeviceRig rig{Backend::KISIM, CORES};
    KeywordNumbers numbers;
    YamlFile file;
    const std::vector<std::string> texts = generated_texts(300);
};

TEST_F(ValuePlaces, CoreRegister)
{
    Core& core = *rig.imp->cores[CORE];
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const ValueReading r = expected(text, VALUE_CORE_REGISTER);
        const YamlNode& section = parse("CORE_SVR: {EXPD: {SR00: " + single_quoted(text) + "}}");
        const int loaded = rig.mon.init_core_svr(&core, section, "EXPD");
        ASSERT_EQ(loaded == 1, bool(r)) << r.reason;
        for (size_t k = 0; r && k < r.word_count(); ++k)
            EXPECT_EQ(core.user_pre->SR[k], r.word_at(k)) << k;
    }
}

TEST_F(ValuePlaces, CardRegisterAndDmaDescriptorWord)
{
    const unsigned long long* words = &rig.imp->system_common_nonpre->DMADESP[0][0];
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // A card register is loaded for the card's first core.
        const ValueReading r = expected(text, VALUE_CARD_REGISTER, CORES.front());
        const YamlNode& section = parse("NODE_SVR: {EXPD: {CPMC000: " + single_quoted(text) + "}}");
        const int loaded = rig.mon.init_node_svr(rig.imp, section, "EXPD");
        ASSERT_EQ(loaded == 1, bool(r)) << r.reason;
        if (r) {
            EXPECT_EQ(rig.imp->system_common_nonpre->CPMC[0], r.word);
        }

        const ValueReading d = expected(text, VALUE_WORD, CORES.front());
        const int dma = rig.mon.init_node_svr(
            rig.imp, parse("NODE_SVR: {EXPD: {P_DMA_DSCR_000: [" + single_quoted(text) + ", '1', '2', '3']}}"), "EXPD");
        ASSERT_EQ(dma == 1, bool(d)) << d.reason;
        if (d) {
            EXPECT_EQ(words[0], d.word);
        }
    }
}

// A memory image of 8-byte units, each the next 16 digits, the last one
// shorter.
TEST_F(ValuePlaces, ImageUnit)
{
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const ValueReading r = expected(text, VALUE_IMAGE_DATA);
        const YamlNode& list = parse("[{addr: '100000', size: '8', byte: '8', data: [" + single_quoted(text) + "]}]");
        ASSERT_EQ(rig.mon.write_mem_common(rig.imp, list, "P_TQMEM", CORE, nullptr, 0) == 1, bool(r)) << r.reason;
        for (size_t p = 0; r && p < r.digits.size(); p += 16)
            EXPECT_EQ(peek(*rig.imp, IMAGE + p / 2), std::stoull(r.digits.substr(p, 16), nullptr, 16)) << p;
    }
}

// A program word into the model and, through the device, into the card.
TEST_F(ValuePlaces, ProgramWord)
{
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const ValueReading r = expected(text, VALUE_PROGRAM_WORD);
        const YamlNode& section = parse("L_TQMEM_INST: [" + single_quoted(text) + "]");
        ASSERT_EQ(rig.mon.init_pseudo_mem(rig.imp, section, "INIT", "ATB", CORE, 0) == 1, bool(r)) << r.reason;
        ASSERT_EQ(rig.dev->write_lmem(rig.imp, CORE, section) == 1, bool(r)) << r.reason;
        if (r) {
            EXPECT_EQ(peek(*rig.imp, PROGRAM), r.word);
            EXPECT_EQ(peek(rig.card(), PROGRAM), r.word);
        }
    }
}

// The entries of an ATB file: those the reader reads, all in one file, are
// loaded through the writable bits of the entry; each it refuses makes its
// file unusable.
TEST_F(ValuePlaces, TableEntry)
{
    Core& core = *rig.imp->cores[CORE];
    std::string readable = "01:\n  DATA: '0000_0000_4000_0003'\n  PSPT:\n";
    std::vector<std::pair<int, ValueReading>> loaded;
    int refused = 0;
    for (const std::string& text : texts) {
        const ValueReading r = expected(text, VALUE_WORD);
        const std::string entry = format_text("    %02x: ", unsigned(loaded.size())) + single_quoted(text) + "\n";
        if (r && loaded.size() < ATB_ENTRIES) {
            loaded.emplace_back(int(loaded.size()), r);
            readable += entry;
        } else if (!r && refused++ < 40) {
            SCOPED_TRACE(text);
            write_table_file("refused.orv", "01:\n  DATA: '0000_0000_4000_0003'\n  PSPT:\n" + entry);
            EXPECT_EQ(rig.mon.read_atb(nullptr, &core, "refused.orv"), TABLE_FILE_UNUSABLE) << r.reason;
        }
    }
    write_table_file("readable.orv", readable);
    ASSERT_EQ(rig.mon.read_atb(nullptr, &core, "readable.orv"), 1);
    for (const auto& [k, r] : loaded)
        EXPECT_EQ(core.system_protect_pre->ATB[1][k], r.word & rig.imp->mask_system_protect_pre->ATB[1][k]) << k;
}

// The fields of a host PIO text line (a text holds no blank there: blanks
// part the fields) and the data elements of a host PIO map.
TEST_F(ValuePlaces, PioField)
{
    for (std::string text : texts) {
        std::erase(text, ' ');
        if (text.empty())
            continue;
        SCOPED_TRACE(text);
        const ValueReading field = read_value(text, VALUE_NUMBER);
        rig.mon.pio_ok = 1;
        const unsigned char line = rig.dev->exec_pio(rig.imp, parse("['w 01 8 200000 8 " + text + "']"), nullptr, 0);
        ASSERT_EQ(line == 1, bool(field)) << field.reason;
        if (field) {
            EXPECT_EQ(peek(rig.card(), PIO), field.word);
        }

        const ValueReading digits = read_value(text, VALUE_DIGITS);
        const unsigned char map =
            rig.dev->exec_pio(rig.imp, parse("[{addr: '200100', data: [" + single_quoted(text) + "]}]"), nullptr, 1);
        ASSERT_EQ(map == 1, bool(digits)) << digits.reason;
        for (size_t p = 0; digits && p < digits.digits.size(); p += 16)
            EXPECT_EQ(peek(rig.card(), PIO + 0x100 + p / 2), std::stoull(digits.digits.substr(p, 16), nullptr, 16));
    }
}

}  // namespace
