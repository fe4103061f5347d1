// Forms that the user guide allows, read as written through pxrun: host PIO
// lines without the old value, catalog option values read as the command
// line reads them, and files of more than one YAML document.
#include <gtest/gtest.h>

#include <string>

#include "ft_test_root.h"
#include "monitor/ft_paths.h"
#include "pxrun_sandbox.h"

namespace {

class PxrunForms : public Sandbox {
protected:
    void SetUp() override
    {
        Sandbox::SetUp();
        sandbox("1", "0x1", "1");
    }

    // The verdict of a test of core 0 in the card log of the last run.
    std::string verdict(const std::string& log, const std::string& test)
    {
        const std::string line = "Node0.Core0." + test + " <RESULT: ";
        const size_t at = log.find(line);
        return at == std::string::npos ? "none" : log.substr(at + line.size(), 2);
    }
};

// A test of core 0, which stops at once, with the card memory at 0x200100
// holding 0x64 and expected to hold 0x69 after the list.
std::string host_test(const std::string& name, const std::string& list)
{
    return node_document(name, "SINGLE_CORE_ONCE",
                         "      P_TQMEM:\n"
                         "        INIT: [{addr: '200100', size: '8', byte: '8', data: ['64']}]\n"
                         "        EXPD: [{addr: '200100', size: '8', byte: '8', data: ['69']}]\n" +
                             core_zero(STOP_AT_ONCE)) +
           "    HOST:\n      UIO: [" + list + "]\n";
}

// "fad" and "swp" need six fields and "cas" seven: the old value after
// them is compared where it is given. A line short of a field it needs is
// refused, naming the field.
TEST_F(PxrunForms, HostPioLinesNeedNoOldValue)
{
    const std::string yaml = host_test("FT03006_U000", "'fad 01 8 200100 8 5'") +
                             host_test("FT03006_U001", "'swp 01 8 200100 8 69'") +
                             host_test("FT03006_U002", "'cas 01 8 200100 8 69 64'") +
                             host_test("FT03006_U003", "'fad 01 8 200100 8 5 63'") +
                             host_test("FT03006_U004", "'cas 01 8 200100 8 69'") +
                             host_test("FT03006_U005", "'w 01 8 200100 8'") +
                             host_test("FT03006_U006", "'r 01 8 200100'");
    install_ft("FT03006", yaml);
    const std::string log = run_on_card0("FT03006_U*\n");
    for (const char* test : {"FT03006_U000", "FT03006_U001", "FT03006_U002"})
        EXPECT_EQ(verdict(log, test), "OK") << test << "\n" << log;
    // The old value given is still compared: 0x64, not 0x63.
    EXPECT_EQ(verdict(log, "FT03006_U003"), "NG") << log;
    EXPECT_NE(log.find("  ACTUAL      : 0000000000000064    BAD\n  EXPECT      : 0000000000000063\n"),
              std::string::npos)
        << log;
    const struct {
        const char* test;
        const char* line;
        const char* missing;
    } refused[] = {
        {"FT03006_U004", "cas 01 8 200100 8 69", "compare value"},
        {"FT03006_U005", "w 01 8 200100 8", "data"},
        {"FT03006_U006", "r 01 8 200100", "trace width"},
    };
    const std::string ft = ft_ft_dir() + "FT03006.orv";
    for (const auto& r : refused) {
        EXPECT_EQ(verdict(log, r.test), "NG") << r.test << "\n" << log;
        const std::string line = std::string("PXR: [Error] ") + r.test + ": " + ft + ":" +
                                 std::to_string(line_of(yaml, std::string("'") + r.line + "'")) +
                                 ": HOST UIO the " + r.missing + " is missing: \"" + r.line + "\"\n";
        EXPECT_EQ(count(output(), line), 1) << line << output();
    }
}

// An option value of a catalog is read as the command line reads it: a
// value the command line refuses is warned of once, with the catalog, the
// line and why, and the option keeps the value it had. Here the catalog
// runs twice, both tests each time, with the passing registers reported.
TEST_F(PxrunForms, CatalogOptionValuesAreReadAsOnTheCommandLine)
{
    install_ft("FT03001", node_document("FT03001_U000", "SINGLE_CORE_ONCE", core_zero_keeping_sr01(STOP_AT_ONCE)) +
                              node_document("FT03001_U001", "SINGLE_CORE_ONCE", core_zero_keeping_sr01(STOP_AT_ONCE)));
    const std::string log = run_on_card0("OPT:loop=2\n"
                                         "OPT:err_info_mode=ET\n"
                                         "OPT:loop=-1\n"
                                         "OPT:loop=4294967297\n"
                                         "OPT:quick_mode=x\n"
                                         "OPT:err_info_mode=et\n"
                                         "FT03001_U*\n");
    EXPECT_NE(output().find("  TQ0: GOOD\n"), std::string::npos) << output();
    EXPECT_EQ(count(log, "Node0.Core0.FT03001_U000 <RESULT: OK>\n"), 2) << log;
    EXPECT_EQ(count(log, "Node0.Core0.FT03001_U001 <RESULT: OK>\n"), 2) << log;
    EXPECT_EQ(count(log, "REG NAME      : SR[01]\n"), 4) << log;
    const std::string where = "PXR: [Warning] catalog " + ft_catalog_dir() + "test.cata, line ";
    const std::string count_reason = " is read past: loop needs a decimal number up to 4294967295, not ";
    const std::string warnings[] = {
        where + "3: \"OPT:loop=-1\"" + count_reason + "\"-1\"\n",
        where + "4: \"OPT:loop=4294967297\"" + count_reason + "\"4294967297\"\n",
        where + "5: \"OPT:quick_mode=x\" is read past: quick_mode needs a decimal number up to 4294967295, "
                "not \"x\"\n",
        where + "6: \"OPT:err_info_mode=et\" is read past: err_info_mode needs ES, ED, ET or EN, not \"et\"\n",
    };
    for (const std::string& w : warnings) {
        EXPECT_EQ(count(output(), w), 1) << w << output();
        EXPECT_EQ(count(monitor_log(), w), 1) << w << monitor_log();
    }
    EXPECT_EQ(count(output(), "[Warning]"), 4) << output();
}

// Only the first YAML document of an FT file or a table file is read; the
// documents after it are warned of once per file, at the line where the
// second begins: an FT file's on the screen, in the monitor log and in the
// card log under the file's first test, a table file's on the screen and in
// the monitor log.
TEST_F(PxrunForms, DocumentsAfterTheFirstAreWarnedOf)
{
    const std::string table = "page_size: '1'\n'0': '0000_0000_0000_0010'\n---\n'1': '0000_0000_0400_0010'\n";
    install_ft("FT03009_pciatb", table);
    const std::string yaml =
        "---\n" + node_document("FT03009_U000", "SINGLE_CORE_ONCE",
                                "      PCIATB_FILE: ['FT03009_pciatb.orv']\n" + core_zero_keeping_sr01(STOP_AT_ONCE)) +
        "---\n" +
        node_document("FT03009_U001", "SINGLE_CORE_ONCE",
                      "      L_CORE0:\n"
                      "        CORE_SVR: {INIT: {IC: '1000', SR01: '5'}, EXPD: {SR01: '6'}}\n"
                      "        L_TQMEM_INST: ['" + STOP_AT_ONCE + "']\n");
    install_ft("FT03009", yaml);
    const std::string log = run_on_card0("OPT:loop=2\nFT03009_U*\n");
    EXPECT_EQ(count(log, "Node0.Core0.FT03009_U000 <RESULT: OK>\n"), 2) << log;
    EXPECT_EQ(verdict(log, "FT03009_U001"), "none") << log;
    EXPECT_NE(output().find("  TQ0: GOOD\n"), std::string::npos) << output();

    const std::string tail = ": another YAML document begins here; only the file's first document is read\n";
    const std::string ft_warning = "PXR: [Warning] " + ft_ft_dir() + "FT03009.orv:" +
                                   std::to_string(line_of(yaml, "---", 1)) + tail;
    const std::string table_warning = "PXR: [Warning] " + ft_ft_dir() + "FT03009_pciatb.orv:" +
                                      std::to_string(line_of(table, "---")) + tail;
    for (const std::string& w : {ft_warning, table_warning}) {
        EXPECT_EQ(count(output(), w), 1) << w << output();
        EXPECT_EQ(count(monitor_log(), w), 1) << w << monitor_log();
    }
    EXPECT_EQ(count(log, "<TEST_NAME> FT03009_U000 \n" + ft_warning), 1) << log;
    EXPECT_EQ(count(output(), "[Warning]"), 2) << output();
}

}  // namespace
