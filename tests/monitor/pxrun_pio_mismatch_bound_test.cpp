// A host PIO list that fails a check over and over (a read in a LOOP of
// many passes) reports its first mismatches in full and then counts the
// rest in one line, per test and list; the test fails as before.
#include <gtest/gtest.h>

#include <string>

#include "pxrun_sandbox.h"

namespace {

// Card words 0x100000 to 0x10007f hold 0x7d; every read below expects 0xee.
std::string failing_reads(const std::string& name, const std::string& host)
{
    return node_document(name, "SINGLE_CORE_ONCE",
                         "      P_TQMEM:\n"
                         "        INIT: [{addr: '<100000>', size: '80', byte: '8', data: ['7d']}]\n" +
                             core_zero(STOP_AT_ONCE)) +
           "    HOST:\n" + host;
}

const std::string TWELVE_ELEMENTS = "['ee', 'ee', 'ee', 'ee', 'ee', 'ee', 'ee', 'ee', 'ee', 'ee', 'ee', 'ee']";

// U000: 25 failing passes of a text read, and a map read of 12 failing
// elements; U001: exactly as many failing passes as are shown.
const std::string FILE_TEXT =
    failing_reads("FT02005_U000", "      UIO: ['LOOP 25', 'r 01 8 100008 8 ee', 'LOOP END']\n"
                                  "      UIO_EXT: [{addr: '100010', operation: read, data: " + TWELVE_ELEMENTS + "}]\n") +
    failing_reads("FT02005_U001", "      UIO: ['LOOP 10', 'r 01 8 100008 8 ee', 'LOOP END']\n");

class PxrunPioMismatchBound : public Sandbox {
protected:
    void SetUp() override
    {
        Sandbox::SetUp();
        sandbox("1", "0x1", "1");
    }
};

TEST_F(PxrunPioMismatchBound, FirstTenMismatchesInFullThenOneLineCountsTheRest)
{
    const std::string path = root_ + "/FT02005.yaml";
    write_file(path, FILE_TEXT);
    ASSERT_EQ(finish(start({"-f", path, "-n", "0"}, root_)), 0);
    const std::string log = card_log(0);

    const std::string looped = test_report(log, "FT02005_U000");
    const std::string text_block = "UIO_READ_DATA : ADDERSS 0000000000100008\n"
                                   "  ACTUAL      : 000000000000007d    BAD\n"
                                   "  EXPECT      : 00000000000000ee\n";
    EXPECT_EQ(count(looped, text_block), 10) << looped;
    EXPECT_EQ(count(looped, "HOST UIO : 15 more mismatches, not shown (25 in all)\n"), 1) << looped;
    // The map form counts its reports, one per data element, on its own.
    EXPECT_EQ(count(looped, "UIO BAR(01)  :  ADDERSS 0000000000100010\n"
                            "  ACTUAL     :  000000000000007d   BAD\n"),
              10)
        << looped;
    EXPECT_EQ(count(looped, "HOST UIO_EXT : 2 more mismatches, not shown (12 in all)\n"), 1) << looped;
    EXPECT_EQ(count(looped, "Node0.Core0.FT02005_U000 <RESULT: NG>\n"), 1) << looped;

    // Each test counts afresh; as many mismatches as are shown need no count.
    const std::string bounded = test_report(log, "FT02005_U001");
    EXPECT_EQ(count(bounded, text_block), 10) << bounded;
    EXPECT_EQ(bounded.find("more mismatches"), std::string::npos) << bounded;
    EXPECT_EQ(count(bounded, "Node0.Core0.FT02005_U001 <RESULT: NG>\n"), 1) << bounded;
}

}  // namespace
