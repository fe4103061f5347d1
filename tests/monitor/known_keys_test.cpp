// The keys each level of a test document and of a table file accepts, the
// hints for those it does not, and the check of a whole document or file.
#include <gtest/gtest.h>

#include <string>

#include "monitor/ft_key_check.h"
#include "monitor/ft_known_keys.h"
#include "monitor/ft_yaml.h"

namespace {

TEST(KnownKeys, NumberedAndHexadecimalKeys)
{
    const struct {
        KeyLevel level;
        const char* key;
        bool known;
    } cases[] = {
        {KeyLevel::Scenario, "L_NODE0", true},
        {KeyLevel::Scenario, "L_NODE7", true},
        {KeyLevel::Scenario, "L_NODE8", false},     // a host carries 8 cards
        {KeyLevel::Scenario, "L_NODE00", false},    // never looked up: the monitor writes "L_NODE0"
        {KeyLevel::Scenario, "L_NODE", false},
        {KeyLevel::Scenario, "L_NODE+1", false},
        {KeyLevel::Node, "L_CORE17", true},
        {KeyLevel::Node, "P_CORE17", true},
        {KeyLevel::Node, "L_CORE18", false},        // a card has 18 cores
        {KeyLevel::Node, "P_CORE05", false},
        {KeyLevel::Node, "L_TQMEM", false},         // a core's, not a card's
        {KeyLevel::Core, "P_TQMEM", false},
        {KeyLevel::AtbFile, "1f", true},
        {KeyLevel::AtbFile, "0x1F", true},
        {KeyLevel::AtbFile, "0000_0001", true},
        {KeyLevel::AtbFile, "100", true},           // a number: its range is the reader's
        {KeyLevel::AtbFile, "0x", false},
        {KeyLevel::AtbFile, "g1", false},
        {KeyLevel::AtbFile, "", false},
        {KeyLevel::AtbFile, "DATA", false},
        {KeyLevel::PageEntries, "ff", true},
        {KeyLevel::PciatbFile, "page_size", true},
        {KeyLevel::PciatbFile, "fff", true},
        {KeyLevel::PciatbFile, "PAGE_SIZE", false},
        {KeyLevel::Registers, "expd", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(find_known_key(c.level, c.key) != nullptr, c.known) << c.key;
}

TEST(KnownKeys, HintsForKeysNotKnown)
{
    const struct {
        KeyLevel level;
        const char* key;
        std::string hint;
    } cases[] = {
        {KeyLevel::Registers, "EXDP", "did you mean \"EXPD\"?"},          // two letters swapped
        {KeyLevel::Registers, "expd", "did you mean \"EXPD\"?"},          // case
        {KeyLevel::Registers, "INT", "did you mean \"INIT\"?"},
        {KeyLevel::Document, "SCENARO", "did you mean \"SCENARIO\"?"},
        {KeyLevel::Document, "FT_NAM", "did you mean \"FT_NAME\"?"},
        {KeyLevel::Scenario, "L_NOD0", "did you mean \"L_NODE0\"?"},
        {KeyLevel::Scenario, "L_NODE1_", "did you mean \"L_NODE1\"?"},
        {KeyLevel::Node, "L_CORE01", "did you mean \"L_CORE1\"?"},
        {KeyLevel::Node, "L_CORE", "did you mean \"L_CORE0\"?"},
        {KeyLevel::Node, "P_CORE18", "P_CORE<n> takes n from 0 to 17"},
        {KeyLevel::Node, "P_TQMEN", "did you mean \"P_TQMEM\"?"},
        {KeyLevel::Core, "CORE_SRV", "did you mean \"CORE_SVR\"?"},
        {KeyLevel::AtbDirectory, "DAT", "did you mean \"DATA\"?"},
        {KeyLevel::MemoryEntry, "adr", "did you mean \"addr\"?"},
        {KeyLevel::Registers, "EXPECTED", ""},                             // nothing close
        {KeyLevel::Document, "SCENARIO_X_Y", ""},
        {KeyLevel::AtbFile, "zz", ""},                                     // numbers are not spelt
    };
    for (const auto& c : cases)
        EXPECT_EQ(known_key_hint(c.level, c.key), c.hint) << c.key;
}

std::string document_error(const std::string& yaml)
{
    try {
        check_test_document_keys(yaml_parse(yaml, "ft.yaml")[0][0]);
    } catch (const YamlError& e) {
        return e.what();
    }
    return "";
}

TEST(KeyCheck, TestDocuments)
{
    const struct {
        const char* yaml;
        std::string error;
    } cases[] = {
        // Register names are the register map's to judge; a value of the
        // wrong kind is the reader's.
        {"- FT_NAME: a\n  SCENARIO:\n    L_NODE0:\n      NODE_SVR: {INIT: {NOT_A_REGISTER: '1'}}\n"
         "      L_CORE0: [1]\n",
         ""},
        {"- FT_NAME: a\n  SCENARIO:\n    L_NODE0:\n      P_TQMEM:\n        EXPD:\n          - {addr: '0', data: ['1']}\n"
         "          - {addr: '0', dat: ['1']}\n",
         "ft.yaml:7: unknown key SCENARIO.L_NODE0.P_TQMEM.EXPD[1].dat (did you mean \"data\"?)"},
        // The repetition written first is named, with the first occurrence.
        {"- FT_NAME: a\n  SCENARIO:\n    L_NODE0:\n      NODE_SVR:\n        INIT:\n          STM: '1'\n          SYNC: '1'\n"
         "          STM: '2'\n          STM: '3'\n          SYNC: '2'\n",
         "ft.yaml:8: key SCENARIO.L_NODE0.NODE_SVR.INIT.STM is given twice (first at line 6)"},
        // Inside the list value of a DMA entry, and before any unknown key.
        {"- FT_NAME: a\n  FT_NAM: b\n  SCENARIO:\n    L_NODE0:\n      NODE_SVR:\n        INIT:\n"
         "          P_DMA_CTL: [{a: 1, a: 2}]\n",
         "ft.yaml:7: key SCENARIO.L_NODE0.NODE_SVR.INIT.P_DMA_CTL[0].a is given twice (first at line 7)"},
        // A map reached twice through an alias is one map.
        {"- FT_NAME: a\n  SCENARIO:\n    L_NODE0:\n      L_CORE0: &c {CORE_SVR: {INIT: {IC: '1'}}}\n"
         "      L_CORE1: *c\n",
         ""},
        {"- FT_NAME: a\n  SCENARIO:\n    HOST: {UIO: ['r 01 8 0 8 0'], UIO_EXT: [{addr: '0', expd: ['0'], cmp: ['0']}]}\n",
         "ft.yaml:3: unknown key SCENARIO.HOST.UIO_EXT[0].cmp (did you mean \"comp\"?)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(document_error(c.yaml), c.error) << c.yaml;
}

TEST(KeyCheck, TableFiles)
{
    const struct {
        const char* yaml;
        TableFileKind kind;
        std::string error;
    } cases[] = {
        {"01:\n  DATA: 3\n  PSPT: {00: c00, 0x01: c00}\n", TableFileKind::Atb, ""},
        {"", TableFileKind::Atb, ""},
        {"- 01\n", TableFileKind::Atb, "t.yaml:1: the file holds no map of directories"},
        {"01:\n  DATA: 3\n  PSPT: {00: c00, g0: c00}\n", TableFileKind::Atb, "t.yaml:3: unknown key 01.PSPT.g0"},
        {"page_size: 0\n0: 1\n0x0fff: 2\n", TableFileKind::Pciatb, ""},
        {"page_size: 0\npage_size: 1\n", TableFileKind::Pciatb, "t.yaml:2: key page_size is given twice (first at line 1)"},
    };
    for (const auto& c : cases) {
        std::string error;
        try {
            const YamlFile file = yaml_parse(c.yaml, "t.yaml");
            check_table_file_keys(file.empty() ? YamlNode() : file[0], c.kind);
        } catch (const YamlError& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error) << c.yaml;
    }
}

}  // namespace
