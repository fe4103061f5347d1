// The final register check against the card's registers: the replay script
// and the difference report it writes; the simulator backends do nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <vector>

#include "device/simulator.h"
#include "device_rig.h"
#include "kisim/ki_regs.h"
#include "monitor/ft_shutdown.h"
#include "monitor/ft_yaml.h"

namespace {

// Runs in a directory of its own: the files go to the working directory.
class FinalCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/pxrun-fcheck-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ASSERT_NE(getcwd(old, sizeof old), nullptr);
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    void TearDown() override
    {
        EXPECT_EQ(chdir(old), 0);
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    void write_list(const std::string& text) { std::ofstream("eif_sig.dat") << text; }
    std::string dir;
    char old[4096] = {};
};

// The report lines without their leading time stamp.
std::string report_without_times()
{
    std::ifstream in("Check_Error.rep");
    std::string line, out;
    while (std::getline(in, line))
        out += line.substr(line.find(": ") + 2) + "\n";
    return out;
}

TEST_F(FinalCheck, ComparesUnderMasksAndWritesTheReplayScript)
{
    DeviceRig rig(Backend::ASIC);
    ASSERT_TRUE(rig.opened);
    rig.mon.FT_NAME = "FT00012_U001";
    {
        Core& core = *rig.card().cores[0];
        const auto lock = core.lock_from_outside();
        core.user_pre->SR[5] = 0x5a5a;
        core.system_protect_nonpre->HCR = 0x77;
    }
    const std::string long_name(700, 'L');
    write_list("SR05,0x1428,0x5a5a\n"
               "MASKED,1428,0x0000_0000_0000_005a,0xff\n"
               "SHORT,1428\n"
               "HCR,0x80001100,0x78\n" +
               long_name + ",0x1430,0x1,\n"
               "PAGED,0x80600000,0,0\n");
    char list[] = "eif_sig.dat";
    EXPECT_EQ(rig.dev->final_check(list, RIG_SLOT), 0);
    EXPECT_EQ(report_without_times(), "HCR(00001100) 0000000000000077 at FT00012_U001\n" + long_name +
                                          "(00001430) 0000000000000000 at FT00012_U001\n");
    std::ifstream script("fcheck.sh");
    std::string text((std::istreambuf_iterator<char>(script)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "# tq0 results --------------------\n"
                    "echo SR05\npci_mmio -f /dev/tqslot0 -r -b4 -o 0x00001428 -l 8 \n"
                    "echo MASKED\npci_mmio -f /dev/tqslot0 -r -b4 -o 0x00001428 -l 8 \n"
                    "echo HCR\npci_mmio -f /dev/tqslot0 -r -b4 -o 0x00001100 -l 8 \n"
                    "echo " + long_name + "\npci_mmio -f /dev/tqslot0 -r -b4 -o 0x00001430 -l 8 \n"
                    "pci_mmio -f /dev/tqslot0 -w -b4 -o 0x500030 -l 8 -d 0x0000000000000000\n"
                    "echo PAGED\npci_mmio -f /dev/tqslot0 -r -b4 -o 0x00600000 -l 8 \n");
}

TEST_F(FinalCheck, AMissingListFailsWithoutFiles)
{
    DeviceRig rig(Backend::ASIC);
    char list[] = "no_such_list.dat";
    EXPECT_EQ(rig.dev->final_check(list, RIG_SLOT), 0);
    EXPECT_FALSE(std::ifstream("fcheck.sh").good());
}

TEST_F(FinalCheck, SimulatorBackendsPassAnyList)
{
    DevKisim kisim;
    Simulator sim;
    char list[] = "no_such_list.dat";
    EXPECT_EQ(kisim.final_check(list, 0), 1);
    EXPECT_EQ(sim.final_check(list, 0), 1);
}

// The card dump: every register of its list once, in order, as the card
// holds it, then the instruction area and one read command per memory area
// of the test. The dump tool reaches no emulated card, so no bytes follow
// the commands.
TEST_F(FinalCheck, DumpWritesTheRegistersAndTheTestsMemoryAreas)
{
    DeviceRig rig(Backend::ASIC);
    ASSERT_TRUE(rig.opened);
    {
        Core& core = *rig.card().cores[1];
        const auto lock = core.lock_from_outside();
        core.user_pre->SR[63] = 0x123456789abcdef0;
        core.user_pre->IC = 0x2000;
    }
    const std::string path = std::string(getenv("PATH"));
    setenv("PATH", (rig_sandbox->root + "/bin:" + path).c_str(), 1);
    const YamlFile doc = yaml_parse("P_TQMEM:\n"
                                    "  INIT:\n    - {addr: \"<1008>\", size: \"10\"}\n"
                                    "  EXPD:\n    - {addr: \"2000\", size: \"8\"}\n",
                                    "dump");
    rig.dev->device_dump("dump.txt", 1, RIG_SLOT, doc[0]);
    setenv("PATH", path.c_str(), 1);

    std::ifstream in("dump.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // PCIATBA, USRCC, 21 PMC, 10 named, 4 PMCR, 16 TPHT, 64 SR, 4 CRD.
    const size_t first_dmaatb = 2 + 21 + 10 + 4 + 16 + 64 + 4;
    const size_t registers = first_dmaatb + 256 * 257 + 4096 + 1024;
    ASSERT_EQ(lines.size(), registers + 7);
    EXPECT_EQ(lines[0].substr(0, 9), "PCIATBA: ");
    EXPECT_EQ(lines[25], "IC: 0000000000002000");
    EXPECT_EQ(lines[first_dmaatb - 5], "SR63: 123456789abcdef0");
    EXPECT_EQ(lines[first_dmaatb].substr(0, 12), "DMAATBD000: ");
    EXPECT_EQ(lines[first_dmaatb + 257].substr(0, 12), "DMAATBD001: ");
    EXPECT_EQ(lines[registers - 1].substr(0, 10), "P_CR1023: ");
    const std::vector<std::string> tail(lines.begin() + registers, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{
                        "INSTRUCTION",
                        "P_TQMEM:INIT ",
                        "",
                        "pci_mmio -f /dev/tqslot0 -b0 -r -o 0x0000000010001000 -l 0x00000018",
                        "P_TQMEM:EXPD ",
                        "",
                        "pci_mmio -f /dev/tqslot0 -b0 -r -o 0x0000000010002000 -l 0x00000010",
                    }));
}

// A dump that cannot be written whole (here to a device that is always
// full) is reported once, with the path and the reason, and fails the run.
TEST_F(FinalCheck, ADumpThatCannotBeWrittenIsReported)
{
    DeviceRig rig(Backend::ASIC);
    ASSERT_TRUE(rig.opened);
    FtStatus = 1;
    const YamlFile doc = yaml_parse("{}\n", "dump");
    testing::internal::CaptureStdout();
    rig.dev->device_dump("/dev/full", 0, RIG_SLOT, doc[0]);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string report = "PXR: [Error] cannot write /dev/full: ";
    EXPECT_NE(out.find(report), std::string::npos) << out;
    EXPECT_EQ(out.find(report), out.rfind(report)) << out;
    EXPECT_EQ(FtStatus, 0);
}

}  // namespace
