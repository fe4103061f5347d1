// Host PIO lists through pxrun: an access reads and writes alike in the
// text form ("UIO") and the map form ("UIO_EXT"), on card memory and on the
// register windows; a map unit is the "byte" its entry gives, whatever the
// length of its text; a value too wide for its line's size and an
// operation the window or the unit cannot do are refused. And the screen of an FT file run with -f:
// nothing between the verdicts but pxrun's own lines, and progress counted
// against the tests the run selects, up to 100%.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "pxrun_sandbox.h"

namespace {

// A test of card 0 whose core 0 stops at once, with the sections below
// "L_NODE0" and a "HOST" section.
std::string host_test(const std::string& name, const std::string& node, const std::string& host)
{
    return node_document(name, "SINGLE_CORE_ONCE", node + core_zero(STOP_AT_ONCE)) + "    HOST:\n" + host;
}

// Each test here passes: the registers, the card memory and the old values
// the lists expect are those the test set, and the registers and card memory
// the lists change are expected as each access leaves them.
const std::string PASSING =
    // Reads of both register windows, in both forms: P_CR0000 and P_CR1023
    // in window 2, SYNC and INTVEC1 in window 4; a unit of 4 bytes is half
    // a register (the lower half first: the windows hold registers in the
    // host's byte order).
    host_test("FT02004_U000",
              "      NODE_SVR:\n"
              "        INIT: {P_CR0000: '0123_4567_89ab_cdef', P_CR1023: 'fedc_ba98_7654_3210', SYNC: '5',\n"
              "               INTVEC1: '1111_2222_3333_4444'}\n",
              "      UIO: ['r 2 8 2100000 8 0123456789abcdef', 'r 2 8 211F0F8 8 fedcba9876543210',\n"
              "            'r 4 8 200008 8 5', 'r 4 8 202008 8 1111222233334444',\n"
              "            'r 2 4 2100000 8 89abcdef', 'r 2 4 2100004 8 01234567', 'r 4 2 202008 8 4444']\n"
              "      UIO_EXT:\n"
              "        - {addr: '2100000', bar: '2', operation: read, data: ['0123456789abcdef']}\n"
              "        - {addr: '211F0F8', bar: '2', operation: read, data: ['fedcba9876543210']}\n"
              "        - {addr: '200008', bar: '4', operation: read, data: ['5']}\n"
              "        - {addr: '202008', bar: '4', operation: read, data: ['1111222233334444']}\n"
              "        - {addr: '2100000', bar: '2', operation: read, byte: '4', data: ['89abcdef01234567']}\n"
              "        - {addr: '202008', bar: '4', operation: read, byte: '2', data: ['4444']}\n") +
    // Writes of both register windows, in both forms, whole registers and
    // halves: a half leaves the other half as it was.
    host_test("FT02004_U001",
              "      NODE_SVR:\n"
              "        INIT: {P_CR0004: 'ffff_ffff_ffff_ffff', P_CR0005: '5555_5555_5555_5555',\n"
              "               P_CR0006: 'ffff_ffff_ffff_ffff'}\n"
              "        EXPD: {P_CR0002: '0000_0000_0000_00aa', P_CR0003: '0000_0000_0000_00bb',\n"
              "               P_CR0004: 'ffff_ffff_1111_1111', P_CR0005: '5555_5555_5555_5555',\n"
              "               P_CR0006: '2222_2222_ffff_ffff', INTVEC2: '0000_0000_0000_00cc',\n"
              "               INTVEC3: '0000_0000_0000_00dd'}\n",
              "      UIO: ['w 2 8 2100010 8 aa', 'w 4 8 202010 8 cc', 'w 2 4 2100034 8 22222222']\n"
              "      UIO_EXT:\n"
              "        - {addr: '2100018', bar: '2', data: ['bb']}\n"
              "        - {addr: '202018', bar: '4', data: ['dd']}\n"
              "        - {addr: '2100020', bar: '2', byte: '4', data: ['11111111']}\n") +
    // The read-modify-writes of card memory with short texts, units of 4
    // and 8 bytes and both byte orders: each acts on one unit of "byte"
    // bytes, the text's number; a text of two units acts on two. Card memory
    // holds words in the host's byte order: the 4 bytes at a word's address
    // are its lower half.
    host_test("FT02004_U002",
              "      P_TQMEM:\n"
              "        INIT: [{addr: '<200100>', size: '48', byte: '8', data: ['1122_3344_5566_7788']}]\n"
              "        EXPD: [{addr: '200100', size: '48', byte: '8',\n"
              "                data: ['1122_3344_5566_7789', '0000_0000_0000_0001', '0000_0000_0000_0002',\n"
              "                       '1122_3344_5566_7789', '1122_3344_5566_7789', '1122_3344_0403_0201',\n"
              "                       '1122_3346_5566_7789', '1122_3344_5566_778a', '0000_0000_0000_0003']}]\n",
              "      UIO: ['fad 01 4 200138 8 2 55667788', 'swp 01 8 200140 8 3 1122334455667788']\n"
              "      UIO_EXT:\n"
              "        - {addr: '200100', operation: fad, byte: '8', data: ['1'], expd: ['1122334455667788']}\n"
              "        - {addr: '200108', operation: swp, byte: '8', data: ['1'], expd: ['1122334455667788']}\n"
              "        - {addr: '200110', operation: cas, byte: '8', data: ['2'], comp: ['1122334455667788'],\n"
              "           expd: ['1122334455667788']}\n"
              "        - {addr: '200118', operation: fad, byte: '4', data: ['1'], expd: ['55667788']}\n"
              "        - {addr: '200120', operation: fad, endian: little, data: ['0100000000000000'],\n"
              "           expd: ['1122334455667788']}\n"
              "        - {addr: '200128', operation: swp, endian: little, byte: '4', data: ['01020304'],\n"
              "           expd: ['55667788']}\n"
              "        - {addr: '200130', operation: fad, byte: '4', data: ['00000001_00000002'],\n"
              "           expd: ['55667788_11223344']}\n");

// Each test here is refused, with the line that says why.
const std::string REFUSED =
    host_test("FT02004_U010", "", "      UIO: ['r 01 2 200100 8 12345']\n") +
    host_test("FT02004_U011", "", "      UIO: ['w 01 1 200100 8 1ff']\n") +
    host_test("FT02004_U012", "", "      UIO: ['fad 2 8 2100000 8 1 0']\n") +
    host_test("FT02004_U013", "", "      UIO_EXT: [{addr: '200000', bar: '4', operation: swp, data: ['1']}]\n") +
    host_test("FT02004_U014", "", "      UIO_EXT: [{addr: '200100', operation: cas, byte: '2', data: ['1']}]\n");

// The test, a text of the line its refusal names, and why.
const struct {
    const char* test;
    const char* at;
    const char* why;
} REFUSALS[] = {
    {"FT02004_U010", "'r 01 2",
     "HOST UIO expected value \"12345\" does not fit the size of 2 bytes: \"r 01 2 200100 8 12345\""},
    {"FT02004_U011", "'w 01 1", "HOST UIO data \"1ff\" does not fit the size of 1 byte: \"w 01 1 200100 8 1ff\""},
    {"FT02004_U012", "'fad 2",
     "HOST UIO fad works on card memory (window 01) only, not on window \"2\": \"fad 2 8 2100000 8 1 0\""},
    {"FT02004_U013", "bar: '4', operation: swp",
     "HOST UIO_EXT entry 0: swp works on card memory (bar 1) only, not on bar 4"},
    {"FT02004_U014", "operation: cas, byte: '2'", "HOST UIO_EXT entry 0: cas works on units of 4 or 8 bytes, not 2"},
};

class PxrunPio : public Sandbox {
protected:
    void SetUp() override
    {
        Sandbox::SetUp();
        sandbox("1", "0x1", "1");
        path_ = root_ + "/FT02004.yaml";
        write_file(path_, PASSING + REFUSED);
    }

    // pxrun -f on the file with the options given; its exit status.
    int run(const std::vector<std::string>& options = {})
    {
        std::vector<std::string> args = {"-f", path_, "-n", "0"};
        args.insert(args.end(), options.begin(), options.end());
        return finish(start(args, root_));
    }

    std::string verdict(const std::string& test)
    {
        const std::string log = card_log(0);
        const std::string line = "Node0.Core0." + test + " <RESULT: ";
        const size_t at = log.find(line);
        return at == std::string::npos ? "none" : log.substr(at + line.size(), 2);
    }

    // The progress lines of the screen, without their common beginning.
    std::string progress()
    {
        const std::string head = "PXR:Function Test running at tq0 : ";
        std::istringstream in(output());
        std::string line, lines;
        while (std::getline(in, line))
            if (line.rfind(head, 0) == 0)
                lines += line.substr(head.size()) + "\n";
        return lines;
    }

    std::string path_;
};

TEST_F(PxrunPio, ListsReadAsWrittenAndTheScreenShowsOnlyPxrun)
{
    ASSERT_EQ(run(), 0);
    const std::string log = card_log(0);
    for (const char* test : {"FT02004_U000", "FT02004_U001", "FT02004_U002"})
        EXPECT_EQ(verdict(test), "OK") << test << "\n" << log;
    for (const auto& r : REFUSALS) {
        EXPECT_EQ(verdict(r.test), "NG") << r.test << "\n" << log;
        const std::string line = std::string("PXR: [Error] ") + r.test + ": " + path_ + ":" +
                                 std::to_string(line_of(PASSING + REFUSED, r.at)) + ": " + r.why + "\n";
        EXPECT_EQ(count(output(), line), 1) << line << output();
    }
    // Every line of the screen is pxrun's own: its messages, progress and
    // summary; no line of the lists' inner working stands between them.
    std::istringstream screen(output());
    for (std::string line; std::getline(screen, line);)
        EXPECT_TRUE(line.rfind("PXR", 0) == 0 || line.find_first_not_of('*') == std::string::npos ||
                    line == " Single TQ RESULT:" || line == "  TQ0: ERROR")
            << line;
    // Eight tests: a progress line for each, the last at 100%.
    EXPECT_EQ(progress(), "12% done 1/8.\n25% done 2/8.\n37% done 3/8.\n50% done 4/8.\n"
                          "62% done 5/8.\n75% done 6/8.\n87% done 7/8.\n100% done 8/8.\n");
}

// The progress of a run of some of the file's tests counts those.
TEST_F(PxrunPio, ProgressCountsTheTestsTheRunSelects)
{
    ASSERT_EQ(run({"-t", "FT02004_U00?"}), 0);
    EXPECT_EQ(progress(), "33% done 1/3.\n66% done 2/3.\n100% done 3/3.\n");
    EXPECT_EQ(verdict("FT02004_U010"), "none");
}

}  // namespace
