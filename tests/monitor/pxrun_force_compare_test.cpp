// -C through pxrun: a core whose test expects no register is compared
// register by register against cleared ones, and its report names each
// register as a report of an expected section does.
#include <gtest/gtest.h>

#include <string>

#include "pxrun_sandbox.h"

namespace {

// U000 expects no register: -C compares them all. U001 expects PMC00 to
// be 5: it is compared as named, -C or not.
const std::string FILE_TEXT =
    node_document("FT02006_U000", "SINGLE_CORE_ONCE", core_zero(STOP_AT_ONCE)) +
    node_document("FT02006_U001", "SINGLE_CORE_ONCE",
                  "      L_CORE0:\n"
                  "        CORE_SVR:\n"
                  "          INIT: {IC: '1000'}\n"
                  "          EXPD: {PMC00: '5'}\n"
                  "        L_TQMEM_INST: ['" + STOP_AT_ONCE + "']\n");

class PxrunForceCompare : public Sandbox {
protected:
    void SetUp() override
    {
        Sandbox::SetUp();
        sandbox("1", "0x1", "1");
    }
};

// The monitor call that ends the program is an instruction the core
// executed: PMC00 counts it, and a forced comparison, which expects the
// counter cleared, fails the test.
TEST_F(PxrunForceCompare, CountersAreNamedAsAnExpectedSectionNamesThem)
{
    const std::string path = root_ + "/FT02006.yaml";
    write_file(path, FILE_TEXT);
    ASSERT_EQ(finish(start({"-f", path, "-n", "0", "-C"}, root_)), 0);
    const std::string log = card_log(0);
    const std::string forced = "   REG NAME      : PMC00                   : BAD\n"
                               "     ACTUAL      : 0000 0000 0000 0001\n"
                               "     EXPECT      : 0000 0000 0000 0000\n"
                               "Node0.Core0.FT02006_U000 <RESULT: NG>\n";
    const std::string named = "   REG NAME      : PMC00                   : BAD\n"
                              "     ACTUAL      : 0000 0000 0000 0001\n"
                              "     EXPECT      : 0000 0000 0000 0005\n"
                              "Node0.Core0.FT02006_U001 <RESULT: NG>\n";
    EXPECT_EQ(count(log, forced), 1) << log;
    EXPECT_EQ(count(log, named), 1) << log;
    EXPECT_EQ(log.find("PMC["), std::string::npos) << log;
}

}  // namespace
