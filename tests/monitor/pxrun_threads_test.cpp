// pxrun runs with the reference run on the built-in simulator (its core
// threads and DMA thread), the serial run's comparison threads, one per
// core, sharing the card's expected-state model, and a program that must be
// stopped on the card and in the reference: the runs that a race detector
// must see end to end. Each program is hand-assembled; its results are
// reasoned out in the comments.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kisim/ki_node.h"
#include "monitor/ft_page_registry.h"
#include "monitor/ft_shutdown.h"
#include "platform/orvsig/orvsig_container.h"
#include "pxrun_sandbox.h"
#include "tests/support/in_temporary_directory.h"
#include "tests/support/inst_encoder.h"

namespace {

using namespace isa;

std::string hex(unsigned long long v)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", v);
    return text;
}

// S1 := 0; S0 := n; loop: S1 := S1 + step; S0 := S0 - 1; while S0 > 0;
// [address] := S1; monitor call. Starts at code; leaves S1 = n * step and
// S0 = 0; the branch at code + 0x20 goes back to code + 0x10.
std::vector<data_t> counted_sum(uint32_t code, int n, int step, int32_t address)
{
    return {
        lea(1, I(0), M(0, 0)),
        lea(0, I(0), M(0, 0), n),
        lea(1, I(step), S(1)),
        lea(0, I(-1), S(0)),
        bc(OPC_BC, GT, S(0), M(0, 0), static_cast<int32_t>(code + 0x10)),
        lea(2, I(0), M(0, 0), address),
        word(OPC_STS, X(1), I(0), S(2)),
        monc(),
    };
}

// A core's map: the counted sum from code and the registers it must leave.
std::string core_section(const std::string& key, uint32_t code, int n, int step, int32_t address,
                         unsigned long long expected_s1)
{
    std::string text = "      " + key + ":\n" +
                       "        CORE_SVR:\n"
                       "          INIT: {IC: \"" + hex(code) + "\"}\n" +
                       "          EXPD: {SR00: \"0\", SR01: \"" + hex(expected_s1) + "\"}\n" +
                       "        L_TQMEM_INST:\n";
    for (data_t w : counted_sum(code, n, step, address))
        text += "          - \"" + hex(w) + "\"\n";
    return text;
}

// Four words at 0x300000, left as they are by the programs.
const std::string KEPT_WORDS = R"(          - {addr: "300000", size: "20", byte: "8", data: ["1111111111111111_2222222222222222_3333333333333333_4444444444444444"]}
)";

class PxrunThreads : public Sandbox {
protected:
    void SetUp() override
    {
        Sandbox::SetUp();
        work_ = root_ + "/work";
        ASSERT_EQ(run_program({"mkdir", "-p", work_}), 0);
    }

    // The reference run's trace of a core, in pxrun's working directory.
    std::string trace(const std::string& test, int core)
    {
        return read_file(work_ + "/" + test + "_c" + std::to_string(core) + "_n0.log");
    }

    std::string work_;
};

// Two cores at once with their own counted loops, and a privileged DMA copy
// on the card: the reference run runs both core threads and the model's DMA
// thread; the card and the reference agree with the expected state.
TEST_F(PxrunThreads, ReferenceRunOfTwoCoresAndADmaTransfer)
{
    sandbox("1", "0x3", "1");
    // Descriptor 0 copies the 32 bytes at 0x300000 to 0x300100 and ends
    // finished (status 14). Core 0 leaves 40 x 3 = 120 at 0x200000, core 1
    // 30 x 7 = 210 at 0x200008.
    const std::string node = R"(      NODE_SVR:
        INIT:
          P_DMA_DSCR_000: ["0000000000000001", "0000066000000020", "0000000000300000", "0000000000300100"]
          P_DMA_CTL: ["0000000000000001", "0000000000000000"]
        EXPD:
          P_DMA_DSCR_000: ["000000000000000e", "0000066000000020", "0000000000300000", "0000000000300100"]
      P_TQMEM:
        INIT:
)" + KEPT_WORDS + R"(        EXPD:
          - {addr: "300100", size: "20", byte: "8", data: ["1111111111111111_2222222222222222_3333333333333333_4444444444444444"]}
          - {addr: "200000", size: "10", byte: "8", data: ["0000000000000078_00000000000000d2"]}
)" + core_section("L_CORE0", 0x1000, 40, 3, 0x200000, 120) +
                             core_section("L_CORE1", 0x2000, 30, 7, 0x200008, 210);
    install_ft("FT00040", node_document("FT00040_U000", "MULTI_CORE_ONCE", node));
    ASSERT_EQ(finish(start({"-A", "-a", catalog("FT00040_U000\n")}, work_)), 0);
    EXPECT_NE(output().find("  TQ0: GOOD\n"), std::string::npos) << output();
    const std::string log = card_log(0);
    EXPECT_NE(log.find("Node0.Core0.FT00040_U000 <RESULT: OK>\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Node0.Core1.FT00040_U000 <RESULT: OK>\n"), std::string::npos) << log;
    // Each core's trace holds its own loop's branch.
    EXPECT_NE(trace("FT00040_U000", 0).find("d:00001010"), std::string::npos);
    EXPECT_NE(trace("FT00040_U000", 1).find("d:00002010"), std::string::npos);
}

// The serial run with the reference run in every turn: each core runs the
// program of its own section in a turn of its own, then one comparison
// thread per core loads that core's expected state into the card's one
// expected-state model and compares; each of them also compares the node's
// memory image. Core 1's expected register is wrong, so only core 1 fails.
TEST_F(PxrunThreads, SerialRunComparesEachCoreAgainstItsOwnExpectedState)
{
    sandbox("1", "0x3", "1");
    // Core 0: 12 x 5 = 60; core 1: 9 x 17 = 153 (0x99), expected 154.
    const std::string node = "      P_TQMEM:\n        INIT:\n" + KEPT_WORDS + "        EXPD:\n" + KEPT_WORDS +
                             core_section("P_CORE0", 0x1000, 12, 5, 0x280000, 60) +
                             core_section("P_CORE1", 0x1000, 9, 17, 0x280008, 154);
    install_ft("FT00041", node_document("FT00041_U000", "SINGLE_CORE_SERI", node));
    ASSERT_EQ(finish(start({"-A", "-a", catalog("FT00041_U000\n")}, work_)), 0);
    EXPECT_NE(output().find("  TQ0: ERROR\n"), std::string::npos) << output();
    EXPECT_EQ(status_value(0, "STATE"), "ERROR");
    // The card log holds the cores' reports in core order.
    const std::string log = card_log(0);
    const size_t ok = log.find(".FT00041_U000 <RESULT: OK>\n");
    const size_t ng = log.find(".FT00041_U000 <RESULT: NG>\n");
    ASSERT_NE(ok, std::string::npos) << log;
    ASSERT_NE(ng, std::string::npos) << log;
    EXPECT_LT(ok, ng) << log;
    EXPECT_EQ(count(log, "<RESULT: "), 2) << log;
    // Only core 1's register is reported.
    EXPECT_EQ(count(log, "BAD\n"), 1) << log;
    EXPECT_NE(log.find("     ACTUAL      : 0000 0000 0000 0099\n"
                       "     EXPECT      : 0000 0000 0000 009a\n"),
              std::string::npos)
        << log;
    for (int core : {0, 1})
        EXPECT_NE(trace("FT00041_U000", core).find("d:00001010"), std::string::npos) << core;
}

// A program that never stops, with no time to wait for it: the card's core
// is stopped by the time-out store before its state is read back, and the
// reference run ends its still running core's thread before the comparison
// rebuilds the model. The registers the program never changes pass.
TEST_F(PxrunThreads, ProgramThatNeverStopsIsStoppedOnTheCardAndInTheReference)
{
    sandbox("1", "0x1", "1");
    install_ft("FT00042", node_document("FT00042_U000", "SINGLE_CORE_ONCE", core_zero_keeping_sr01(LOOP_FOREVER)));
    ASSERT_EQ(finish(start({"-A", "-w", "0", "-a", catalog("FT00042_U000\n")}, work_)), 0);
    EXPECT_NE(output().find("  TQ0: GOOD\n"), std::string::npos) << output();
    EXPECT_NE(card_log(0).find("Node0.Core0.FT00042_U000 <RESULT: OK>\n"), std::string::npos) << card_log(0);
    EXPECT_TRUE(file_exists(work_ + "/FT00042_U000_c0_n0.log"));
}

// A monitor's runs in this process, on cards 0 to cards - 1 with cores 0 and
// 1 each, where the host pages it holds can be counted between tests: the
// cards' models, and the pages a monitor process maps when it starts and
// keeps for the whole run (the shadows of the register and memory
// transfers).
class InProcessCards {
public:
    InProcessCards(FT_Monitor& mon, Util& util, int cards = 1) : mon_(mon), util_(util), cards_(cards)
    {
        for (int d = 0; d < cards; ++d) {
            const char* names[3] = {"Cnt", "Ref", "Imp"};
            for (int i = 0; i < 3; ++i) {
                models_[d][i].reset(mon.tq_init(d, names[i]));
                models_[d][i]->node_num = static_cast<uint32_t>(d);
            }
            mon.cnt_node[d] = models_[d][0].get();
            mon.ref_node[d] = models_[d][1].get();
            mon.imp_node[d] = models_[d][2].get();
            for (Node* n : {mon.ref_node[d], mon.imp_node[d]}) {
                n->control = mon.cnt_node[d];
                n->mem->allocate_fixed_mem(0, 1ull << 30);
            }
            mon.mem_size[d] = 1ull << 30;
            mon.active_cores[d] = {0, 1};
        }
        auto shadow = [&](int kind) {
            shadows_.push_back(util.get_page(kind, 1));
            return shadows_.back();
        };
        for (int c : {0, 1}) {
            mon.svr_page[c] = shadow(1);
            mon.svr_page2[c] = shadow(1);
            mon.spare_page[c] = shadow(1);
            mon.mem_page[c] = shadow(0);
        }
        mon.node_page = shadow(1);
        mon.node_page2 = shadow(1);
        mon.wait = 10;
        mon.interval_time = 1000;
    }

    ~InProcessCards()
    {
        for (int d = 0; d < cards_; ++d) {
            if (models_[d][1]->log_file != nullptr)
                std::fclose(models_[d][1]->log_file);
            models_[d][1]->log_file = nullptr;
            mon_.ref_node[d] = mon_.imp_node[d] = mon_.cnt_node[d] = nullptr;
        }
        for (void* page : shadows_) {
            tq_atb_entry_t host{reinterpret_cast<uintptr_t>(page) | (2u << 9)};
            util_.free_dma_sub(nullptr, host, 0);
        }
    }

    // Runs the one test of the YAML text, with the reference run or not; the
    // document run's verdict.
    int run_test(const std::string& yaml, bool reference)
    {
        mon_.mode = mode_bit(MODE_BIT_ERR_INFO_ES) | (reference ? mode_bit(MODE_BIT_KISIM_LOG) : 0);
        mon_.parse_doc[0] = yaml_parse(yaml, "FT00001.orv");
        mon_.parse_slot = -1;
        FtStatus = 1;
        std::list<std::string> all{"*"};
        std::list<std::string> excludes;
        return mon_.ft_exec("FT00001.orv", all, excludes, 0);
    }

    size_t shadow_pages() const { return shadows_.size(); }

private:
    FT_Monitor& mon_;
    Util& util_;
    const int cards_;
    const InTemporaryDirectory traces_;     // where the reference runs write theirs
    std::unique_ptr<Node> models_[2][3];    // "Cnt", "Ref", "Imp" of at most two cards
    std::vector<void*> shadows_;
};

// The node sections of the parallel and the serial run: each core runs a
// counted sum of its own.
std::string parallel_node()
{
    return "      P_TQMEM:\n        INIT:\n" + KEPT_WORDS + core_section("L_CORE0", 0x1000, 3, 5, 0x280000, 15) +
           core_section("L_CORE1", 0x2000, 4, 5, 0x280008, 20);
}

std::string serial_node()
{
    return "      P_TQMEM:\n        INIT:\n" + KEPT_WORDS + core_section("P_CORE0", 0x1000, 3, 5, 0x280000, 15) +
           core_section("P_CORE1", 0x1000, 4, 5, 0x280008, 20);
}

// The ways of running a test whose pages a monitor takes: its "Imp" tables
// for the card; the reference run's tables and the expected tables of the
// comparison in "Ref"; the serial run's tables of every turn.
const struct RunKind {
    const char* what;
    const char* core_mode;
    bool serial;
    bool reference;
} RUN_KINDS[] = {
    {"parallel", "MULTI_CORE_ONCE", false, false},
    {"parallel with the reference run", "MULTI_CORE_ONCE", false, true},
    {"serial with the reference run", "SINGLE_CORE_SERI", true, true},
};

// One monitor process runs test after test: the host pages it takes for
// the card's DMAATB (a directory-30 page per model, the directory-0 page of
// the FT00001 tests, the pages of the serial run's turns and of the
// reference runs) are all given back after each test, so the pages it holds
// stay bounded whatever the number of tests.
TEST_F(PxrunThreads, HostPagesStayBoundedOverManyTests)
{
    if (!group_)
        GTEST_SKIP() << "the monitor's file group is not available";
    sandbox("1", "0x3", "1");
    InProcessCards card(mon, *util);
    constexpr int TESTS = 4;
    for (const RunKind& run : RUN_KINDS) {
        SCOPED_TRACE(run.what);
        const std::string node = run.serial ? serial_node() : parallel_node();
        for (int t = 0; t < TESTS; ++t) {
            const std::string name = "FT00001_U1" + std::to_string(10 + t);
            ASSERT_EQ(card.run_test(node_document(name, run.core_mode, node), run.reference), 1)
                << name << "\n" << card_log(0);
            ASSERT_EQ(FtStatus.load(), 1) << name << "\n" << card_log(0);
            // Only the shadow pages are left.
            EXPECT_EQ(ft_page_count(), card.shadow_pages()) << name;
        }
    }
}

// A serial run on two cards with the reference run: the reference run of
// every turn runs both cards, so the turns of card 1 build card 0's
// reference tables again after card 0's comparison; those pages go back
// when the test ends too.
TEST_F(PxrunThreads, HostPagesOfASerialRunOnTwoCardsStayBounded)
{
    if (!group_)
        GTEST_SKIP() << "the monitor's file group is not available";
    sandbox("2", "0x3", "1");
    InProcessCards cards(mon, *util, 2);
    for (int t = 0; t < 3; ++t) {
        const std::string name = "FT00001_U1" + std::to_string(10 + t);
        const std::string yaml = "- FT_NAME: " + name + "\n" +
                                 "  FT_MODE: 0013_0000_0000_0000\n"
                                 "  NODE_RUN_MODE: MULTI_NODE_ONCE\n"
                                 "  CORE_RUN_MODE: SINGLE_CORE_SERI\n"
                                 "  SCENARIO:\n"
                                 "    L_NODE0:\n" + serial_node() +
                                 "    L_NODE1:\n" + serial_node();
        ASSERT_EQ(cards.run_test(yaml, true), 1) << name << "\n" << card_log(0) << card_log(1);
        EXPECT_EQ(ft_page_count(), cards.shadow_pages()) << name;
    }
}

// DMAATB files give each host entry a page of its own, whatever the
// directory word says: the pages go back when the test ends also when the
// directory is invalid, carries the tag of a card's window, is named twice
// in one file or by two files of the test, or when the test fails half-way
// through its tables. Each run takes one or two 4 KiB pages per model and
// table; after many tests only the shadow pages are left.
TEST_F(PxrunThreads, HostPagesOfTableFilesStayBoundedOverManyTests)
{
    if (!group_)
        GTEST_SKIP() << "the monitor's file group is not available";
    sandbox("1", "0x3", "1");
    InProcessCards card(mon, *util);
    const auto put = [&](const std::string& name, const std::string& yaml) {
        write_file(ft_ft_dir() + name, orvsig::pack({{"TQ_CONFIG", yaml}}, 2847316059u));
    };
    // Host entries (type 2) of 4 KiB directories; each gets a fresh page.
    const std::string host_entries = "  PSPT: {00: '0000000000000400', 01: '0000000000000400'}\n";
    put("invalid_dir.orv", "05:\n  DATA: 0000000050000000\n" + host_entries);
    put("window_tag.orv", "06:\n  DATA: 0000F00000000001\n" + host_entries);
    put("named_twice.orv", "07:\n  DATA: 0000000070000001\n" + host_entries + "7:\n  DATA: 0000000070000001\n" +
                               host_entries);
    put("first_of_two.orv", "08:\n  DATA: 0000000080000001\n" + host_entries);
    put("second_of_two.orv", "08:\n  DATA: 0000000080000001\n" + host_entries);
    // The pages of directory 9 are taken before directory 0a fails the
    // test: its entry's value keyword is malformed.
    put("fails_half_way.orv", "09:\n  DATA: 0000000090000000\n" + host_entries +
                                  "0a:\n  DATA: 00000000a0000001\n  PSPT: {00: $00}\n");
    // The verdict of each test: passed (1), failed (0) or either (-1).
    const struct {
        const char* what;
        const char* files;
        int verdict;
    } shapes[] = {
        {"an invalid directory", "[invalid_dir.orv]", 1},
        {"a card window's tag", "[window_tag.orv]", 1},
        // A directory named twice in one file may fail the test; its pages
        // go back all the same.
        {"a directory named twice in one file", "[named_twice.orv]", -1},
        {"a directory named by two files", "[first_of_two.orv, second_of_two.orv]", 1},
        {"a test failing half-way through its tables", "[fails_half_way.orv]", 0},
    };
    constexpr int TESTS = 3;
    for (const RunKind& run : RUN_KINDS) {
        SCOPED_TRACE(run.what);
        for (const auto& shape : shapes) {
            SCOPED_TRACE(shape.what);
            const std::string node = "      DMAATB_FILE: " + std::string(shape.files) + "\n" +
                                     (run.serial ? serial_node() : parallel_node());
            for (int t = 0; t < TESTS; ++t) {
                const std::string name = "FT00001_U1" + std::to_string(10 + t);
                const int verdict = card.run_test(node_document(name, run.core_mode, node), run.reference);
                if (shape.verdict >= 0) {
                    EXPECT_EQ(verdict, shape.verdict) << name << "\n" << card_log(0);
                    EXPECT_EQ(FtStatus.load(), shape.verdict) << name << "\n" << card_log(0);
                }
                EXPECT_EQ(ft_page_count(), card.shadow_pages()) << name;
            }
        }
    }
}

}  // namespace
