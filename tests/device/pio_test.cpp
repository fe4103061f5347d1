// Host PIO lists in both forms on every backend, run while a simulated core
// executes a program of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "device/device_model.h"
#include "monitor/ft_yaml.h"
#include "tests/support/card_memory.h"
#include "tests/support/inst_encoder.h"
#include "write_recorder.h"

namespace {

using namespace isa;

constexpr data_t CODE = 0x10000;
constexpr data_t DATA = 0x200000;   // the page the lists work on

std::string file_text(FILE* f)
{
    std::fflush(f);
    std::rewind(f);
    std::string text;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    return text;
}

size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A rig whose core 0 counts in a loop while the lists run, with the card log
// in a temporary file.
class PioList : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        rig = std::make_unique<DeviceRig>(GetParam(), std::vector<int>{0});
        ASSERT_TRUE(rig->opened);
        Node& card = rig->card();
        load_program(card, CODE, {lea(1, I(1), S(1)), bc(OPC_BC, ALWAYS, I(0), I(0), CODE)});
        {
            const auto lock = card.cores[0]->lock_from_outside();
            map_identity(*card.cores[0]);
            card.cores[0]->user_pre->IC = CODE;
        }
        rig->imp->cores[0]->user_nonpre->EXS = 2;
        static const YamlFile empty = yaml_parse("{}", "empty");
        rig->dev->start(rig->imp, empty[0]);
        for (int i = 0; i < 400 && counter() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_GT(counter(), 0u) << "the core runs";
        log = std::tmpfile();
        rig->ref->log_file = log;   // the card model closes it
    }

    void TearDown() override
    {
        Node& card = rig->card();
        {
            const auto lock = card.cores[0]->lock_from_outside();
            card.cores[0]->user_nonpre->EXS = 1;
        }
        rig.reset();
    }

    unsigned long long counter()
    {
        Core& core = *rig->card().cores[0];
        const auto lock = core.lock_from_outside();
        return core.user_pre->SR[1];
    }

    unsigned char run(const std::string& yaml, unsigned form, FILE* trace = nullptr)
    {
        list = yaml_parse(yaml, "list");
        return rig->dev->exec_pio(rig->imp, list[0], trace, form);
    }

    unsigned long long card_word(data_t address, unsigned size = 8) { return peek(rig->card(), address, size); }

    std::unique_ptr<DeviceRig> rig;
    FILE* log = nullptr;
    YamlFile list;
};

TEST_P(PioList, TextReadsCompareOnlyWithSixFields)
{
    rig->mon.mode |= mode_bit(MODE_BIT_ERR_INFO_ES);   // passed checks are not reported
    FILE* trace = std::tmpfile();
    const unsigned char result = run(R"([
        "w 01 8 200_000 8 1122334455667788",
        "r 01 8 200000 8 1122334455667788",
        "r 01 8 200000 8 1122334455667799",
        "r 01 8 200000 8 1122334455667799 extra",
        "r 01 4 200004 4 11223344"])",
                                     0, trace);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(rig->mon.pio_ok, 0u);
    EXPECT_EQ(file_text(log), "UIO_READ_DATA : ADDERSS 0000000000200000\n"
                              "  ACTUAL      : 1122334455667788    BAD\n"
                              "  EXPECT      : 1122334455667799\n");
    EXPECT_EQ(card_word(DATA), 0x1122334455667788u);
    EXPECT_EQ(file_text(trace).substr(0, 40), "tq[0]: w 0 8 00200000 8 1122334455667788");
    std::fclose(trace);
}

TEST_P(PioList, TextLoopsRunTheirCountAndNeverWrap)
{
    const unsigned char result = run(R"([
        "w 01 8 200010 8 0",
        "LOOP 3", "fad 01 8 200010 8 1 0", "LOOP END",
        "w 01 8 200018 8 0",
        "LOOP 0", "fad 01 8 200018 8 1 0", "LOOP END",
        "LOOP END",
        "w 01 8 200020 8 0",
        "fad 01 8 200020 8 1 0"])",
                                     0);
    EXPECT_EQ(card_word(DATA + 0x10), 3u);
    EXPECT_EQ(card_word(DATA + 0x18), 0u);   // a count of 0 runs the body no time
    EXPECT_EQ(card_word(DATA + 0x20), 1u);   // an END without LOOP is passed over
    EXPECT_EQ(result, 1);                    // after a write line "fad" compares nothing
    EXPECT_EQ(count(file_text(log), "BAD"), 0u);
}

// A line checks its own expected value only before the list's first write
// line; a six-field read of card memory compares wherever it stands.
TEST_P(PioList, TextChecksEndAtTheFirstWriteLine)
{
    rig->mark_every_register();
    const unsigned reg = rig->dev->get_svr_base_addr("SR05", 1);
    char before[64], after[64];
    std::snprintf(before, sizeof before, "\"r 2 8 %x 8 1234\"", reg);
    std::snprintf(after, sizeof after, "\"w 01 8 200110 8 9\", \"r 2 8 %x 8 1234\"", reg);
    const struct {
        std::string list;
        unsigned char result;
    } cases[] = {
        {"\"w 01 8 200100 8 0\", \"fad 01 8 200100 8 5 77\", \"swp 01 8 200100 8 6 77\", "
         "\"cas 01 8 200100 8 7 6 77\"",
         1},
        {"\"fad 01 8 200108 8 5 77\"", 0},
        {"\"cas 01 8 200108 8 7 6 77\", \"w 01 8 200120 8 0\"", 0},
        {before, 0},
        {after, 1},
        {"\"w 01 8 200118 8 9\", \"r 01 8 200118 8 8\"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        rig->mon.pio_ok = 1;
        const size_t bad_before = count(file_text(log), "BAD");
        EXPECT_EQ(run("[" + c.list + "]", 0), c.result);
        EXPECT_EQ(rig->mon.pio_ok, unsigned(c.result));
        EXPECT_EQ(count(file_text(log), "BAD") - bad_before, c.result == 1 ? 0u : 1u);
    }
    EXPECT_EQ(card_word(DATA + 0x100), 7u);   // fad, swp and cas did their work
}

// A list runs for the test's wait at most: a loop of 2^32 - 1 rounds is
// stopped then, reported, and fails the test.
TEST_P(PioList, TextListEndsWithTheWait)
{
    rig->mon.wait = 1;
    const unsigned char result = run(R"([
        "w 01 8 200600 8 0",
        "LOOP 4294967295", "fad 01 8 200600 8 1 0", "LOOP END",
        "w 01 8 200608 8 5"])",
                                     0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(rig->mon.pio_ok, 0u);
    EXPECT_EQ(count(file_text(log), "UIO_ERROR"), 1u);
    EXPECT_GT(card_word(DATA + 0x600), 0u);                    // the loop ran until then
    EXPECT_EQ(card_word(DATA + 0x608), 0x0101010101010101u);   // the line after it never ran
}

TEST_P(PioList, TextMalformedLinesAreReportedAndSkipped)
{
    const unsigned char result = run(R"([
        "w 01 8 200040",
        "w 01 3 200040 8 5",
        "cas 01 8 200040 8 1",
        "w 01 8 200048 8 7"])",
                                     0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(rig->mon.pio_ok, 0u);
    EXPECT_EQ(count(file_text(log), "UIO_ERROR"), 3u);
    EXPECT_EQ(card_word(DATA + 0x40), 0x0101010101010101u);   // never written
    EXPECT_EQ(card_word(DATA + 0x48), 7u);
}

TEST_P(PioList, TextRegisterWriteReadsBack)
{
    // The host reads the register whether or not the control model marks
    // it to be read back after the run. Core 1 is stopped: a running core
    // keeps its registers to itself.
    const unsigned offset = rig->dev->get_svr_base_addr("SR05", 1);
    char yaml[160];
    std::snprintf(yaml, sizeof yaml, R"(["w 2 8 %x 8 5a5a", "r 2 8 %x 8 0"])", offset, offset);
    FILE* trace = std::tmpfile();
    EXPECT_EQ(run(yaml, 0, trace), 1);   // after the write the read compares nothing
    EXPECT_EQ(rig->mon.pio_ok, 1u);
    char read_line[64];
    std::snprintf(read_line, sizeof read_line, "tq[0]: r 2 8 %08x 8 0000000000005a5a\n", offset);
    EXPECT_NE(file_text(trace).find(read_line), std::string::npos) << file_text(trace);
    std::fclose(trace);
}

TEST_P(PioList, MapWritesDefaultToBigEndianUnitsOfEightBytes)
{
    EXPECT_EQ(run(R"([{addr: "0x200100", data: ["0011223344556677", "8899aabbccddeeff_0123456789abcdef"]}])", 1), 1);
    EXPECT_EQ(card_word(DATA + 0x100), 0x0011223344556677u);
    EXPECT_EQ(card_word(DATA + 0x108), 0x8899aabbccddeeffu);
    EXPECT_EQ(card_word(DATA + 0x110), 0x0123456789abcdefu);
    EXPECT_EQ(run(R"([{addr: "200118", endian: little, byte: "4", data: ["11223344"]}])", 1), 1);
    EXPECT_EQ(card_word(DATA + 0x118, 4), 0x44332211u);
}

TEST_P(PioList, MapReadReportsEachElement)
{
    poke(rig->card(), DATA + 0x200, 0x1111);
    poke(rig->card(), DATA + 0x208, 0x2222);
    poke(rig->card(), DATA + 0x210, 0x3333);
    EXPECT_EQ(run(R"([{addr: "200200", operation: read,
                       data: ["0000000000001111", "0000000000002222", "0000000000003333"]}])",
                  1),
              1);
    const std::string text = file_text(log);
    EXPECT_EQ(count(text, "UIO BAR(01)  :  ADDERSS 0000000000200200\n"), 3u);
    EXPECT_EQ(count(text, "BAD"), 0u);
}

TEST_P(PioList, MapAtomicsWorkOnCardMemory)
{
    // A write first places the window over the page.
    run(R"([{addr: "200300", data: ["000000000000000a", "0000000000000010", "0000000000000020", "00000000_00000001"]}])", 1);
    const unsigned char result = run(R"([
        {addr: "200300", operation: fad, data: ["0000000000000005"], expd: ["000000000000000a"]},
        {addr: "200308", operation: swp, data: ["0000000000000077"], expd: ["0000000000000010"]},
        {addr: "200310", operation: cas, data: ["0000000000000099"], comp: ["0000000000000021"],
         expd: ["0000000000000020"]},
        {addr: "200318", operation: fad, byte: "4", data: ["00000002"], expd: ["00000001"]}])",
                                     1);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(card_word(DATA + 0x300), 15u);
    EXPECT_EQ(card_word(DATA + 0x308), 0x77u);   // the exchanged value stays
    EXPECT_EQ(card_word(DATA + 0x310), 0x20u);   // compare failed: unchanged
    EXPECT_EQ(card_word(DATA + 0x318), 3u);      // a unit of 4 bytes: 32 bits wide
    // A compare that fails against the expected old value is reported.
    EXPECT_EQ(run(R"([{addr: "200310", operation: cas, data: ["0000000000000099"], comp: ["0000000000000020"],
                       expd: ["0000000000000021"]}])",
                  1),
              0);
    EXPECT_EQ(card_word(DATA + 0x310), 0x99u);
    EXPECT_NE(file_text(log).find("BAD"), std::string::npos);
}

TEST_P(PioList, MapAtomicsAreBoundedAndAligned)
{
    for (const char* yaml : {R"([{addr: "200304", operation: fad, data: ["0000000000000001"]}])",
                             R"([{addr: "40000000", operation: swp, data: ["0000000000000001"]}])",
                             R"([{addr: "200300", byte: "3", data: ["000001"]}])"}) {
        SCOPED_TRACE(yaml);
        rig->mon.pio_ok = 1;
        EXPECT_EQ(run(yaml, 1), 0);
        EXPECT_EQ(rig->mon.pio_ok, 0u);
    }
}

// An entry without "expd" is judged against the value the list set last;
// each list starts from 0.
TEST_P(PioList, MapExpectedValueCarriesOverEntries)
{
    run(R"([{addr: "200400", data: ["0000000000000007_0000000000000007_0000000000000000"]}])", 1);
    EXPECT_EQ(run(R"([
        {addr: "200400", operation: fad, data: ["0000000000000001"], expd: ["0000000000000007"]},
        {addr: "200408", operation: fad, data: ["0000000000000001"]}])",
                  1),
              1);
    EXPECT_EQ(run(R"([{addr: "200410", operation: fad, data: ["0000000000000001"]}])", 1), 1);
    EXPECT_EQ(count(file_text(log), "BAD"), 0u);
    EXPECT_EQ(card_word(DATA + 0x408), 8u);
    EXPECT_EQ(card_word(DATA + 0x410), 1u);
}

// An "expd" or "comp" element with fewer units than its data element is
// malformed: reported, the test fails, the list goes on.
TEST_P(PioList, MapCheckElementShorterThanDataIsMalformed)
{
    for (const std::string key : {"expd", "comp"}) {
        SCOPED_TRACE(key);
        rig->mon.pio_ok = 1;
        const std::string yaml = R"([{addr: "200500", data: ["0000000000000000_0000000000000000"]},
            {addr: "200500", operation: cas, data: ["0000000000000001_0000000000000002"], )" +
                                 key + R"(: ["5"]},
            {addr: "200520", data: ["00000000000000)" + std::string(key == "expd" ? "09" : "0a") + R"("]}])";
        EXPECT_EQ(run(yaml, 1), 0);
        EXPECT_EQ(rig->mon.pio_ok, 0u);
        EXPECT_EQ(card_word(DATA + 0x520), key == "expd" ? 9u : 10u);
    }
    EXPECT_EQ(count(file_text(log), "UIO_ERROR"), 2u);
}

INSTANTIATE_TEST_SUITE_P(Backends, PioList, ::testing::Values(Backend::ASIC, Backend::KISIM), backend_name);

}  // namespace
