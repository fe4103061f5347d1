// Registers named in a test document the other way the card spells them
// ("CPMMR5" for "CPMMR05", "CR0005" for "P_CR0005"), run end to end: they
// are loaded into the card, read back and compared as the register they
// name.
#include <gtest/gtest.h>

#include <string>

#include "pxrun_sandbox.h"

namespace {

using namespace pxrun_test;

// Card registers set in INIT and expected in EXPD, each section spelling
// them its own way.
std::string with_card_registers(const std::string& name, const std::string& init, const std::string& expd)
{
    return node_document(name, "SINGLE_CORE_ONCE",
                         "      NODE_SVR:\n"
                         "        INIT: {" + init + "}\n"
                         "        EXPD: {" + expd + "}\n" +
                             core_zero(STOP_AT_ONCE));
}

class PxrunRegisterSpellings : public Sandbox {};

TEST_F(PxrunRegisterSpellings, BothSpellingsNameTheRegister)
{
    sandbox("1", "0x1", "1");
    install_ft("FT00060",
               // The same spelling on both sides, and each spelling on one side.
               with_card_registers("FT00060_U000", "CPMMR5: '0100_0000_0000_0000', CR0005: '1234'",
                                   "CPMMR5: '0100_0000_0000_0000', CR0005: '1234'") +
                   with_card_registers("FT00060_U001", "CPMMR7: '0200_0000_0000_0000', CR0031: '5678'",
                                       "CPMMR07: '0200_0000_0000_0000', P_CR0031: '5678'") +
                   with_card_registers("FT00060_U002", "CPMMR09: '0300_0000_0000_0000', P_CR0032: '9abc'",
                                       "CPMMR9: '0300_0000_0000_0000', CR0032: '9abc'") +
                   // What was loaded is what the other spelling compares.
                   with_card_registers("FT00060_U003", "CPMMR3: '0400_0000_0000_0000', CR0033: '1'",
                                       "CPMMR03: '0500_0000_0000_0000', P_CR0033: '2'"));
    ASSERT_EQ(finish(start({"-a", catalog("FT00060_U*\n")})), 0);
    EXPECT_EQ(monitor_log().find("names no register"), std::string::npos) << monitor_log();
    const std::string log = card_log(0);
    for (const char* verdict : {"Node0.Core0.FT00060_U000 <RESULT: OK>\n", "Node0.Core0.FT00060_U001 <RESULT: OK>\n",
                                "Node0.Core0.FT00060_U002 <RESULT: OK>\n", "Node0.Core0.FT00060_U003 <RESULT: NG>\n"})
        EXPECT_NE(log.find(verdict), std::string::npos) << verdict << log;
    for (const char* report : {"CPMMR[03]", "P_CR[0033]"})
        EXPECT_NE(log.find(report), std::string::npos) << report << log;
}

}  // namespace
