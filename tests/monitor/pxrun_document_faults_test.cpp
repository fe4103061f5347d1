// Faulty test documents run end to end: each faulty test fails with a line
// naming the test, and the rest of the FT file still runs.
#include <gtest/gtest.h>

#include <string>

#include "pxrun_sandbox.h"

namespace {

using namespace pxrun_test;

class PxrunFaults : public Sandbox {
protected:
    // Core 0 sets SR01 to 5 and stops; the expected state says so.
    static std::string core_zero(const std::string& extra = "")
    {
        return "      L_CORE0:\n"
               "        CORE_SVR:\n"
               "          INIT: {IC: '1000', SR01: '5'}\n"
               "          EXPD: {SR01: '5'}\n"
               "        L_TQMEM_INST: ['3f00000000000000']\n" +
               extra;
    }
};

// A core's data image that cannot be written fails the test in the serial
// and in the parallel run.
TEST_F(PxrunFaults, MalformedCoreImageFailsTheTest)
{
    sandbox("1", "0x3", "1");
    const std::string image = "        L_TQMEM:\n"
                              "          INIT: [{addr: '<00300100>', size: 'C', byte: '8', "
                              "data: ['1111_1111_1111_1111']}]\n";
    install_ft("FT00051", node_document("FT00051_U000", "SINGLE_CORE_ONCE", core_zero(image)) +
                              node_document("FT00051_U002", "SINGLE_CORE_PARA", core_zero(image)) +
                              node_document("FT00051_U003", "SINGLE_CORE_PARA", core_zero()));
    ASSERT_EQ(finish(start({"-a", catalog("FT00051_U000\nFT00051_U002\nFT00051_U003\n")})), 0);
    EXPECT_NE(output().find("  TQ0: ERROR\n"), std::string::npos) << output();
    const std::string log = card_log(0);
    EXPECT_EQ(count(log, "Node0.Core0.FT00051_U000 <RESULT: NG>\n"), 1) << log;
    EXPECT_EQ(count(log, "FT00051_U002 <RESULT: NG>\n"), 2) << log;
    EXPECT_EQ(count(log, "FT00051_U003 <RESULT: OK>\n"), 2) << log;
}

}  // namespace
