// Register and memory comparison of a run's result: which registers are
// compared, with which comparator, and the report text in each
// error-information mode, written out by hand.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "ft_test_root.h"
#include "kisim/ki_host_mem.h"
#include "kisim/ki_node.h"
#include "monitor/ft_yaml.h"

namespace {

// One register block as the report shows it.
std::string block(const std::string& name, const std::string& actual, const std::string& expected, bool bad,
                  const std::string& mask = "")
{
    // Line order matters because the tests compare whole reports: name, then BAD on the same line
    // for a mismatch, then ACTUAL before EXPECT, then MASK if one is given. Even a mask of zero
    // has to be passed as text, since an empty string leaves the line out.
    std::string b = "\n   REG NAME      : " + name;
    if (bad)
        b += "                   : BAD";
    b += "\n     ACTUAL      : " + actual + "\n     EXPECT      : " + expected + "\n";
    if (!mask.empty())
        b += "     MASK        : " + mask + "\n";
    return b;
}

// A zero register as the report prints it: sixteen hex digits in groups of four.
const char* const ZERO = "0000 0000 0000 0000";

// Every test works on three models: ref holds the expected values, imp the actual ones, and a
// nonzero word in cnt marks a register as named by the test document. The tests fill the models
// directly instead of loading them from a document, so a mark, an expected value and the document
// text can be set independently of each other.
class ResultCompareTest : public MonitorTest {
protected:
    void SetUp() override
    {
        MonitorTest::SetUp();
        // Each model gets card memory from 0 up to 0x40000000. The highest card address used below
        // is 0x20000100, core 2's place in the parallel-mode test, so a higher core number there
        // would need a look at this range.
        for (auto* m : {&ref, &imp, &cnt}) {
            m->reset(new Node(MAX_CARD_CORES, "Exp", 0, 0));
            (*m)->mem->allocate_fixed_mem(0, 0x40000000);
        }
        // Both compared models point to the one control model, so a mark set through cnt applies
        // to the expected and the actual side alike.
        ref->control = cnt.get();
        imp->control = cnt.get();
        // Core 0 starts without marks; otherwise the tests that expect a register to be skipped
        // would depend on what a new model contains.
        cnt->cores[0]->clear_svr(1);
    }

    void set_mode(const char* code)
    {
        // The old error-information bits are cleared before the new one is set, so a loop over
        // modes never has two active at once. The other bits, such as the forced comparison, stay
        // as they were.
        mon.mode = (mon.mode & ~MODE_ERR_INFO_BITS) | err_info_mode_bit(code);
    }

    // The first test document's first map: {section: {...}}.
    const YamlNode& section(const std::string& text)
    {
        // The returned reference points into file_, which the next call replaces. A test that
        // calls this twice must be finished with the first section by then.
        file_ = yaml_parse(text, "t.yaml");
        return file_[0];
    }

    // Stores one 8-byte word at a card address, without address translation. The ASSERT leaves
    // only this helper when it fails, so the calling test still runs on.
    void write_card(Node& model, unsigned long long address, unsigned long long value)
    {
        enum_page_size_t ps;
        ASSERT_EQ(model.mem->write(address, value, 8, MEM_DIRECT, &ps, nullptr, nullptr), 0u);
    }

    std::unique_ptr<Node> ref, imp, cnt;
    // Text accumulates here over all comparisons of a test. Loops over cases use a stream of their
    // own so that each case starts from an empty report.
    std::ostringstream report;
    YamlFile file_;
};

// ---- node registers ----

TEST_F(ResultCompareTest, NodeWithNothingExpectedComparesNothing)
{
    // The actual SYNC differs from the expected model, but the section has only INIT and cnt has
    // no mark. The result stays 1 with the forced comparison too: unlike for core registers, that
    // mode does not widen the set of node registers.
    imp->system_common_nonpre->SYNC = 5;
    const YamlNode& s = section("NODE_SVR: {INIT: {SYNC: '5'}}\n");
    EXPECT_EQ(mon.compare_node_svr(ref.get(), imp.get(), s, report), 1);
    mon.mode |= mode_bit(MODE_BIT_FORCE_COMPARE);
    EXPECT_EQ(mon.compare_node_svr(ref.get(), imp.get(), s, report), 1);
    EXPECT_EQ(report.str(), "");
}

TEST_F(ResultCompareTest, NamedDescriptorIsComparedInAllFourWordsInEachMode)
{
    // Core 1, channel E (1), descriptor 3: engine 3.
    cnt->system_common_nonpre->DMADES.desc[3][3][0] = 1;
    // Only word 0 carries a mark while the difference sits in word 2, so the test fails unless one
    // marked word brings in the whole descriptor.
    ref->system_common_nonpre->DMADES.desc[3][3][2] = 0x20;
    imp->system_common_nonpre->DMADES.desc[3][3][2] = 0x21;
    const YamlNode& s = section("{}\n");
    const std::string bad = block("DMA_DSCR_E01_[3][2]", "0000 0000 0000 0021", "0000 0000 0000 0020", true);
    // ES and ED print just the bad word, ET all four words in index order, EN none. The result is
    // 0 in every mode: the mode changes the text, not the verdict.
    struct {
        const char* mode;
        std::string report;
    } cases[] = {
        {"ES", bad},
        {"ED", bad},
        {"EN", ""},
        {"ET", block("DMA_DSCR_E01_[3][0]", ZERO, ZERO, false) + block("DMA_DSCR_E01_[3][1]", ZERO, ZERO, false) +
                   bad + block("DMA_DSCR_E01_[3][3]", ZERO, ZERO, false)},
    };
    for (const auto& c : cases) {
        set_mode(c.mode);
        std::ostringstream r;
        EXPECT_EQ(mon.compare_node_svr(ref.get(), imp.get(), s, r), 0) << c.mode;
        EXPECT_EQ(r.str(), c.report) << c.mode;
    }
}

TEST_F(ResultCompareTest, NodeCounterComparatorIsHeldUntilAKeyReplacesIt)
{
    set_mode("ET");
    auto& m = *cnt->system_common_nonpre;
    auto& e = *ref->system_common_nonpre;
    auto& a = *imp->system_common_nonpre;
    // All three registers are marked, but only CPMC001 has a key in the document. Its "<" stays in
    // force for CPMC002 and then STM because neither has a key to replace it; with "==" they would
    // fail on 10 against 20.
    m.CPMC[1] = m.CPMC[2] = m.STM = 1;
    e.CPMC[1] = e.CPMC[2] = e.STM = 10;
    a.CPMC[1] = a.CPMC[2] = a.STM = 20;    // "<" holds (expected on the left), "==" would not
    const YamlNode& s = section("NODE_SVR: {EXPD: {CPMC001: '10;<,ufix,8B'}}\n");
    EXPECT_EQ(mon.compare_node_svr(ref.get(), imp.get(), s, report), 1);
    const std::string ten = "0000 0000 0000 000a", twenty = "0000 0000 0000 0014";
    // The numbers printed are those stored in the models, 10 as a and 20 as 14 in hex, not the
    // text of the document.
    EXPECT_EQ(report.str(), block("CPMC001", twenty, ten, false) + block("CPMC002", twenty, ten, false) +
                                block("STM", twenty, ten, false));
}

TEST_F(ResultCompareTest, CommunicationRegistersAreComparedByTheirMarks)
{
    // Communication registers are stored in groups of 32, so group 1, index 2 is 1 * 32 + 2 = 34.
    // The report shows the flat number in four decimal digits.
    cnt->system_common_pre->CR[1].reg[2] = 1;   // register 34
    ref->set_cr(34, 7);
    imp->set_cr(34, 8);
    imp->set_cr(35, 9);                          // not named
    EXPECT_EQ(mon.compare_node_svr(ref.get(), imp.get(), section("{}\n"), report), 0);
    EXPECT_EQ(report.str(), block("P_CR[0034]", "0000 0000 0000 0008", "0000 0000 0000 0007", true));
}

// ---- core registers ----

TEST_F(ResultCompareTest, CoreWithoutExpectationVisitsOnlyIc)
{
    // ET prints registers that pass as well, so the report doubles as a list of what was visited.
    // SR[3] differs but does not appear, which shows that it was skipped and not merely accepted.
    set_mode("ET");
    imp->cores[0]->user_pre->IC = 0x40;
    imp->cores[0]->user_pre->SR[3] = 1;
    EXPECT_EQ(mon.compare_core_svr(ref.get(), imp.get(), 0, section("{}\n"), report), 1);
    // IC passes with 0x40 against 0 because its mask is zero, so no bit counts. This is also the
    // case where the report has a MASK line.
    EXPECT_EQ(report.str(), block("IC", "0000 0000 0000 0040", ZERO, false, ZERO));
}

TEST_F(ResultCompareTest, ForcedCompareTakesEveryRegisterButCrd)
{
    set_mode("ES");
    mon.mode |= mode_bit(MODE_BIT_FORCE_COMPARE);
    Core& a = *imp->cores[0];
    // The last element of each register array is used, so a loop that stops one short would miss
    // the difference.
    a.user_pre->SR[63] = 1;
    a.user_pre->VR[63][255] = 2;
    a.user_pre->VM[15][3] = 3;
    a.system_protect_pre->CRD[0] = 4;      // never compared when forced
    a.system_protect_nonpre->HCR = 5;
    a.user_nonpre->EXS = 0x100000000001ull;   // stopped by a monitor call
    a.still = 0;
    // Nothing is marked in cnt, yet four differences are reported. They come out in the
    // comparison's own order, with VM ahead of VR although VR is set first above.
    EXPECT_EQ(mon.compare_core_svr(ref.get(), imp.get(), 0, section("{}\n"), report), 0);
    EXPECT_EQ(report.str(), block("SR[63]", "0000 0000 0000 0001", ZERO, true) +
                                block("VM[15][03]", "0000 0000 0000 0003", ZERO, true) +
                                block("VR[63][255]", "0000 0000 0000 0002", ZERO, true) +
                                block("HCR", "0000 0000 0000 0005", ZERO, true));
}

TEST_F(ResultCompareTest, ForcedExsFollowsTheMonitorCallRuleOnlyForARunningCore)
{
    mon.mode |= mode_bit(MODE_BIT_FORCE_COMPARE);
    Core& a = *imp->cores[0];
    // Rows one and three differ in bit 44 alone, which decides between a monitor call and a plain
    // stop. Row two adds E0, bits 7 to 5, which lie in the ignored range. Rows three and four have
    // the same EXS and differ only in still, so the last one passes because the register is left
    // out, not because its value is right.
    struct {
        data_t exs;
        uint8_t still;
        int want;
    } cases[] = {
        {0x100000000001ull, 0, 1},            // monitor call, stopped
        {0x1000000000E1ull, 0, 1},            // bits 23:2 do not count
        {0x000000000001ull, 0, 0},            // stopped without a monitor call
        {0x000000000001ull, 1, 1},            // never started: EXS not compared
    };
    for (const auto& c : cases) {
        a.user_nonpre->EXS = c.exs;
        a.still = c.still;
        std::ostringstream r;
        EXPECT_EQ(mon.compare_core_svr(ref.get(), imp.get(), 0, section("{}\n"), r), c.want) << std::hex << c.exs;
    }
}

TEST_F(ResultCompareTest, ForcedCountersFollowTheirSelectors)
{
    mon.mode |= mode_bit(MODE_BIT_FORCE_COMPARE);
    Core& e = *ref->cores[0];
    Core& a = *imp->cores[0];
    // Selector 0 for PMC00 and PMC03 (compared), 5 for PMC04 (never), 8 for
    // PMC05 (compared), 9 for PMC06 (zeroed, not compared); PMC16 wraps to
    // the PMC00 field and is always compared.
    const data_t pmmr = 0x0000580900000000ull | (0x9ull << 36);
    // Each selector is four bits, counted from the top of the word: PMC00 has bits 63:60, PMC03
    // bits 51:48 (0), PMC04 bits 47:44 (5), PMC05 bits 43:40 (8) and PMC06 bits 39:36 (9, from the
    // second term). Counter 20 uses field 20 - 16 = 4, the same selector as PMC04.
    e.user_pre->PMMR = a.user_pre->PMMR = pmmr;
    // Both sides start equal with a distinct value per counter, so a report that names the wrong
    // counter would also show the wrong number: PMC03 is 103, hex 67.
    for (int i = 0; i < PMC_COUNT; ++i)
        e.user_pre->PMC[i] = a.user_pre->PMC[i] = 100 + i;
    a.user_pre->PMC[6] = 0;       // the expected PMC06 is zeroed: selector 9 > 3
    a.user_pre->PMC[4] = 1;       // not compared
    a.user_pre->PMC[20] = 0;      // PMC04's selector 5: zeroed, and always compared
    a.still = 1;                  // EXS is not compared on a core that never ran
    EXPECT_EQ(mon.compare_core_svr(ref.get(), imp.get(), 0, section("{}\n"), report), 1);
    // The comparison writes to the expected model: PMC06 was 106 before the call. Comparing the
    // same pair again therefore starts from changed expected values, as the second call below
    // does.
    EXPECT_EQ(e.user_pre->PMC[6], 0u);
    a.user_pre->PMC[3] = 1;       // selector 0: compared
    std::ostringstream r;
    EXPECT_EQ(mon.compare_core_svr(ref.get(), imp.get(), 0, section("{}\n"), r), 0);
    EXPECT_EQ(r.str(), block("PMC03", "0000 0000 0000 0001", "0000 0000 0000 0067", true));
}

TEST_F(ResultCompareTest, MaskWordIsComparedWhenItsLastElementIsNamed)
{
    // Mask registers are compared by 64-bit word, not by element. Elements 0 to 63 share word 0,
    // so a mark on element 63 alone must be enough to bring it in.
    cnt->cores[0]->set_vmr(2, 63, true);
    imp->cores[0]->user_pre->VM[2][0] = 0x8000000000000001ull;
    EXPECT_EQ(mon.compare_core_svr(ref.get(), imp.get(), 0, section("{}\n"), report), 0);
    EXPECT_EQ(report.str(), block("VM[02][00]", "8000 0000 0000 0001", ZERO, true));
}

TEST_F(ResultCompareTest, ScalarComparatorCoversTheRegistersItsTextFilled)
{
    Core& m = *cnt->cores[0];
    Core& e = *ref->cores[0];
    Core& a = *imp->cores[0];
    // All three registers hold 10 expected and 20 actual, so "<" passes and "==" fails for each.
    // The verdict then shows which comparator a register received.
    for (int i : {5, 6, 7}) {
        m.user_pre->SR[i] = 1;
        e.user_pre->SR[i] = 10;
        a.user_pre->SR[i] = 20;
    }
    // SR05's text has two values joined by "_", so it fills SR05 and SR06 and its "<" covers both.
    // SR07 has its own text without a comparator and falls back to "==", which makes it the one
    // register reported.
    const YamlNode& s = section(
        "CORE_SVR: {EXPD: {SR05: '000000000000000a_000000000000000a;<,ufix,8B', SR07: '000000000000000a'}}\n");
    EXPECT_EQ(mon.compare_core_svr(ref.get(), imp.get(), 0, s, report), 0);
    EXPECT_EQ(report.str(), block("SR[07]", "0000 0000 0000 0014", "0000 0000 0000 000a", true));
}

TEST_F(ResultCompareTest, CounterNamedWithoutTwoDigitsIsNotCompared)
{
    // The mark and the difference, 3 against 0, are the same for both calls; only the spelling of
    // the key changes. PMC5 is passed over in silence and gives 1, PMC05 is compared and gives 0.
    cnt->cores[0]->user_pre->PMC[5] = 1;
    imp->cores[0]->user_pre->PMC[5] = 3;
    EXPECT_EQ(mon.compare_core_svr(ref.get(), imp.get(), 0, section("CORE_SVR: {EXPD: {PMC5: '0'}}\n"), report), 1);
    EXPECT_EQ(mon.compare_core_svr(ref.get(), imp.get(), 0, section("CORE_SVR: {EXPD: {PMC05: '0'}}\n"), report),
              0);
}

TEST_F(ResultCompareTest, PswAndExsUseTheActualCoresMasks)
{
    Core& m = *cnt->cores[0];
    Core& a = *imp->cores[0];
    m.user_pre->PSW = 1;
    m.user_nonpre->EXS = 1;
    ref->cores[0]->user_nonpre->EXS = 1;
    // Under its mask the actual PSW is 0xF0 & 0x0F = 0, as expected, and EXS is 0x101 without bit
    // 8, which leaves the expected 1. The masks are set on the actual core only, so taking them
    // from the expected core would not cover these differences.
    a.user_pre->PSW = 0xF0;
    a.psw_compare_mask = 0x0F;
    a.user_nonpre->EXS = 0x101;
    a.exs_compare_mask = ~0x100ull;
    const YamlNode& s = section("CORE_SVR: {EXPD: {PSW: '0'}}\n");
    EXPECT_EQ(mon.compare_core_svr(ref.get(), imp.get(), 0, s, report), 1);
    EXPECT_EQ(report.str(), "");
}

// ---- memory ----

TEST_F(ResultCompareTest, PartialLastWordIsComparedInItsLeadingBytes)
{
    // ET is needed here because the entry passes, and the test is about how a passing partial word
    // is printed.
    set_mode("ET");
    for (auto* m : {ref.get(), imp.get()}) {
        write_card(*m, 0x1000, 0x1111111122222222ull);
        write_card(*m, 0x1008, 0x3333333344444444ull);
        write_card(*m, 0x1010, 0x5555555566666666ull);
    }
    // The low half of a stored word lies at the lower address, so the changed half sits at 0x1014.
    // The entry is hex 14, or 20 bytes, long and ends just before it.
    write_card(*imp, 0x1010, 0x9999999966666666ull);   // the bytes past the entry differ
    // Sizes and addresses are hex, and the angle brackets around the address are accepted and not
    // printed. Twenty bytes make two full words and four bytes of a third; the rest of the third
    // is shown as zeros on both sides.
    const YamlNode& s = section("P_TQMEM: {EXPD: [{addr: '<1000>', size: '14', byte: '4', data: []}]}\n");
    EXPECT_EQ(mon.compare_mem(ref.get(), imp.get(), s, "P_TQMEM", report, 0), 1);
    // Units of 4 bytes, the lower address first: 0x22222222 then 0x11111111.
    EXPECT_EQ(report.str(),
              "\n   TQ MEM DATA   : ADDRESS 1000\n"
              "     ACTUAL(0000): 2222222211111111  4444444433333333  6666666600000000 \n"
              "     EXPECT(0000): 2222222211111111  4444444433333333  6666666600000000 \n\n");
}

TEST_F(ResultCompareTest, MemoryReportInEachMode)
{
    for (auto* m : {ref.get(), imp.get()})
        for (unsigned long long o = 0; o < 0x40; o += 8)
            write_card(*m, 0x2000 + o, o);
    // A line holds four 8-byte words, so offset 0x28 is the second word of the second line, and
    // the first line stays free of differences.
    write_card(*imp, 0x2028, 0xFF);
    // The second entry covers only the first word, which matches. It shows whether a mode prints
    // entries that pass.
    const YamlNode& s = section("P_TQMEM: {EXPD: [{addr: '2000', size: '40', byte: '8', data: []},\n"
                                "                 {addr: '2000', size: '8', byte: '8', data: []}]}\n");
    const std::string header = "\n   TQ MEM DATA   : ADDRESS 2000\n";
    const std::string good_line = "     ACTUAL(0000): 0000000000000000  0000000000000008  0000000000000010  "
                                  "0000000000000018 \n"
                                  "     EXPECT(0000): 0000000000000000  0000000000000008  0000000000000010  "
                                  "0000000000000018 \n\n";
    // The star takes the place of the blank after the differing word, so the columns stay aligned,
    // and BAD closes the ACTUAL line.
    const std::string bad_line = "     ACTUAL(0020): 0000000000000020  00000000000000ff* 0000000000000030  "
                                 "0000000000000038     BAD\n"
                                 "     EXPECT(0020): 0000000000000020  0000000000000028  0000000000000030  "
                                 "0000000000000038 \n\n";
    const std::string short_entry = header + "     ACTUAL(0000): 0000000000000000 \n"
                                             "     EXPECT(0000): 0000000000000000 \n\n";
    // ES leaves out good lines and passing entries altogether. ED prints as much as ET here,
    // unlike for registers, where it shows only bad ones.
    struct {
        const char* mode;
        std::string report;
    } cases[] = {
        {"ES", header + bad_line},
        {"ED", header + good_line + bad_line + short_entry},
        {"ET", header + good_line + bad_line + short_entry},
        {"EN", ""},
    };
    for (const auto& c : cases) {
        set_mode(c.mode);
        std::ostringstream r;
        EXPECT_EQ(mon.compare_mem(ref.get(), imp.get(), s, "P_TQMEM", r, 0), 0) << c.mode;
        EXPECT_EQ(r.str(), c.report) << c.mode;
    }
}

TEST_F(ResultCompareTest, LittleEndianEntryIsShownReversedAndComparedAsRead)
{
    set_mode("ET");
    write_card(*ref, 0x3000, 0x0102030405060708ull);
    write_card(*imp, 0x3000, 0x0102030405060709ull);
    // ">=" between expected and actual: 0x...08 >= 0x...09 fails. The data
    // gives the expected bytes in address order.
    const YamlNode& s = section(
        "P_TQMEM: {EXPD: [{addr: '3000', size: '8', byte: '8', endian: little, data: ['0807060504030201;>=,ufix,8B']}]}\n");
    EXPECT_EQ(mon.compare_mem(ref.get(), imp.get(), s, "P_TQMEM", report, 0), 0);
    // Only the display is turned round: the actual word 0102030405060709 is printed from its last
    // byte to its first. The report therefore has the byte order in which the document gives its
    // data.
    EXPECT_EQ(report.str(), "\n   TQ MEM DATA   : ADDRESS 3000  (Little Endian)\n"
                            "     ACTUAL(0000): 0907060504030201*    BAD\n"
                            "     EXPECT(0000): 0807060504030201 \n\n");
}

TEST_F(ResultCompareTest, ComparatorListFollowsTheDataItems)
{
    // Item one (no comparator) covers words 0 and 1 but gives the default
    // once; item two's ">=" then applies to word 1.
    for (unsigned long long o = 0; o < 0x18; o += 8)
        write_card(*ref, 0x4000 + o, 5);
    for (unsigned long long o = 0; o < 0x18; o += 8)
        write_card(*imp, 0x4000 + o, 5);
    write_card(*imp, 0x4008, 4);   // 5 >= 4 holds
    // The comparator list ends up as "==" then ">=", one per data item and not one per word. Word
    // 1 passes with 5 against 4 only because it takes the second list entry.
    const YamlNode& s = section("P_TQMEM: {EXPD: [{addr: '4000', size: '18', byte: '8', data: "
                                "['0000000000000005_0000000000000005', '0000000000000005;>=,ufix,8B']}]}\n");
    EXPECT_EQ(mon.compare_mem(ref.get(), imp.get(), s, "P_TQMEM", report, 0), 1);
    write_card(*imp, 0x4010, 4);   // word 2 takes the default "=="
    // The list has two entries for three words, so word 2 is past its end and 5 against 4 now
    // fails.
    EXPECT_EQ(mon.compare_mem(ref.get(), imp.get(), s, "P_TQMEM", report, 0), 0);
}

TEST_F(ResultCompareTest, SingleCoreParallelModeOffsetsEachCore)
{
    mon.mode |= mode_bit(MODE_BIT_SINGLE_CORE_PARA);
    // In this mode each core has its own 256 MiB window, starting at the core number shifted left
    // by 28. Core 2 reads address 100 at 0x20000100, where the models differ; core 1 reads
    // 0x10000100, which neither model has written.
    write_card(*ref, (2ull << 28) + 0x100, 1);
    write_card(*imp, (2ull << 28) + 0x100, 2);
    const YamlNode& s = section("P_TQMEM: {EXPD: [{addr: '100', size: '8', byte: '8', data: []}]}\n");
    EXPECT_EQ(mon.compare_mem(ref.get(), imp.get(), s, "P_TQMEM", report, 1), 1);
    EXPECT_EQ(mon.compare_mem(ref.get(), imp.get(), s, "P_TQMEM", report, 2), 0);
    EXPECT_NE(report.str().find("ADDRESS 20000100\n"), std::string::npos);
}

TEST_F(ResultCompareTest, MalformedEntriesFailWithoutStopping)
{
    // The unit size is missing in the first entry, does not divide a word in the second and is
    // zero in the third. The models agree at 0x100, so the 0 comes from the entries themselves,
    // and none of them prints a header.
    const YamlNode& s = section("P_TQMEM: {EXPD: [{addr: '100', size: '8', data: []},\n"
                                "                 {addr: '100', size: '8', byte: '3', data: []},\n"
                                "                 {addr: '100', size: '8', byte: '0', data: []}]}\n");
    EXPECT_EQ(mon.compare_mem(ref.get(), imp.get(), s, "P_TQMEM", report, 0), 0);
    EXPECT_EQ(mon.compare_mem(ref.get(), imp.get(), section("{}\n"), "P_TQMEM", report, 0), 1);
    // An "EXPD" that is one entry instead of a list of them fails; an empty
    // one expects nothing.
    EXPECT_EQ(mon.compare_mem(ref.get(), imp.get(), section("P_TQMEM: {EXPD: {addr: '100', size: '8', byte: '8'}}\n"),
                              "P_TQMEM", report, 0),
              0);
    // The section exists but its EXPD has no value, which counts as nothing to compare, just like
    // a missing section.
    EXPECT_EQ(mon.compare_mem(ref.get(), imp.get(), section("P_TQMEM: {EXPD: }\n"), "P_TQMEM", report, 0), 1);
    EXPECT_EQ(report.str(), "");
}

TEST_F(ResultCompareTest, LogicalEntryIsTranslatedByTheActualCoresAtb)
{
    set_mode("ET");
    // Logical 2 MiB page 0x200000 maps to card address 0x800000.
    for (auto* m : {ref.get(), imp.get()}) {
        // The page number is 0x200000 / 2 MiB = 1, hence entry 1 of directory 0. The offset 0x10
        // is kept, so logical 200010 becomes 800010, and the report gives both addresses.
        auto& atb = *m->cores[0]->system_protect_pre;
        atb.ATBD[0] = 0 | (1ull << 1) | 1;
        atb.ATB[0][1] = 0x800000;
    }
    write_card(*ref, 0x800010, 0xAB);
    write_card(*imp, 0x800010, 0xAB);
    const YamlNode& s = section("L_TQMEM: {EXPD: [{addr: '200010', size: '8', byte: '8', data: []}]}\n");
    EXPECT_EQ(mon.compare_mem(ref.get(), imp.get(), s, "L_TQMEM", report, 0), 1);
    EXPECT_EQ(report.str(), "\n   TQ MEM DATA   : ADDRESS 200010 (800010)\n"
                            "     ACTUAL(0000): 00000000000000ab \n"
                            "     EXPECT(0000): 00000000000000ab \n\n");
}

// Host memory through the DMAATB: page 0x10000 of job 3 is a host page.
class HostMemCompareTest : public ResultCompareTest {
protected:
    void SetUp() override
    {
        // The base set-up must come first: it creates the two models whose tables are filled
        // below.
        ResultCompareTest::SetUp();
        ASSERT_EQ(host_mem_register(expected_page, sizeof expected_page), 0);
        ASSERT_EQ(host_mem_register(actual_page, sizeof actual_page), 0);
        map(*ref, expected_page);
        map(*imp, actual_page);
    }
    void TearDown() override
    {
        host_mem_unregister(expected_page);
        host_mem_unregister(actual_page);
        ResultCompareTest::TearDown();
    }
    static void map(Node& model, unsigned char* page)
    {
        auto& t = *model.system_common_pre;
        // With 4 KiB pages, address 0x10000 falls in entry 0x10. The job number here must match
        // the jidr of the entries, or the page is not found.
        t.DMAATBD[0] = (3ull << 12) | 1;   // 4 KiB pages from 0, job 3
        t.DMAATB[0][0x10] = reinterpret_cast<uintptr_t>(page) | (GX_SPACE_HOST << 9);
    }
    // The table word combines the page address with the space code in its low bits, so each buffer
    // has to start on a 4 KiB boundary.
    alignas(4096) unsigned char expected_page[4096] = {};
    alignas(4096) unsigned char actual_page[4096] = {};
};

TEST_F(HostMemCompareTest, WordsAreBuiltFromTheHighestByteOfEachUnitDown)
{
    set_mode("ET");
    // Each byte has its own value, so the report reveals the order in which bytes were put
    // together: the unit at offset 0 holds 10 and 11 and prints as 1110.
    for (int i = 0; i < 8; ++i)
        expected_page[0x20 + i] = actual_page[0x20 + i] = static_cast<unsigned char>(0x10 + i);
    // The jidr 103 still reaches the page of job 3, so not all of its digits take part in the
    // match.
    const YamlNode& s = section("L_GXMEM: {EXPD: [{addr: '10020', size: '8', byte: '2', jidr: '103', data: []}]}\n");
    EXPECT_EQ(mon.compare_mem(ref.get(), imp.get(), s, "L_GXMEM", report, 0), 1);
    EXPECT_EQ(report.str(), "\n   GX MEM DATA   : ADDRESS 10020\n"
                            "     ACTUAL(0000): 1110131215141716 \n"
                            "     EXPECT(0000): 1110131215141716 \n\n");
}

TEST_F(HostMemCompareTest, UntranslatableActualBytesCountAsZero)
{
    // Clearing the directory makes the whole actual side unreachable. Its bytes then read as zero,
    // which equals the still empty expected page; one nonzero expected byte turns the result to 0.
    imp->system_common_pre->DMAATBD[0] = 0;
    const YamlNode& s = section("L_GXMEM: {EXPD: [{addr: '10000', size: '8', byte: '8', jidr: '3', data: []}]}\n");
    EXPECT_EQ(mon.compare_mem(ref.get(), imp.get(), s, "L_GXMEM", report, 0), 1);
    expected_page[0] = 1;
    EXPECT_EQ(mon.compare_mem(ref.get(), imp.get(), s, "L_GXMEM", report, 0), 0);
}

// An expected image that cannot be reached cannot be judged: its entry
// fails without a report, and the entries after it are compared.
TEST_F(HostMemCompareTest, UntranslatableExpectedBytesFailTheirEntry)
{
    set_mode("ET");
    // The entry's second word lies in page 0x11, whose DMAATB entry names
    // no host page.
    const YamlNode& s = section("L_GXMEM: {EXPD: [{addr: '10ff8', size: '10', byte: '8', jidr: '3', data: []},\n"
                                "                 {addr: '10020', size: '8', byte: '8', jidr: '3', data: []}]}\n");
    mon.FT_NAME = "FT00001_U000";
    EXPECT_EQ(mon.compare_mem(ref.get(), imp.get(), s, "L_GXMEM", report, 0), 0);
    // Even in ET the failed first entry leaves no text. The passing second entry is printed in
    // full, so the 0 above can only come from the first.
    EXPECT_EQ(report.str(), "\n   GX MEM DATA   : ADDRESS 10020\n"
                            "     ACTUAL(0000): 0000000000000000 \n"
                            "     EXPECT(0000): 0000000000000000 \n\n");
}

}  // namespace
