// What an "EXPD" section names is compared, end to end on emulated cards,
// alike by DMA and with -p: each core's own copy of the card-memory images
// in the single-core parallel run, host-memory images in every run of
// cores at once, images that end where card memory ends, and every
// register that an expected section may name; a name that nothing can read
// back is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ft_test_root.h"
#include "pxrun_sandbox.h"
#include "monitor/ft_paths.h"

namespace {

class PxrunCompare : public Sandbox {
protected:
    // One card of 1 GiB with cores 0 and 1.
    void SetUp() override
    {
        Sandbox::SetUp();
        sandbox("1", "0x3", "1");
    }

    static void expect_verdict(const std::string& log, int core, const std::string& test, const char* verdict)
    {
        const std::string line = "Node0.Core" + std::to_string(core) + "." + test + " <RESULT: " + verdict + ">\n";
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
    }
};

// Every core of the single-core parallel run stores 0x20 + its number at
// 0x100008 of its own 256 MiB.
const std::string STORE_20_PLUS_CORE = "        L_TQMEM_INST:\n"
                                       "          - '0601_0000_0000_002$0$'\n"   // S1 := 0x20 + core
                                       "          - '0604_0000_0010_0008'\n"     // S4 := 0x100008
                                       "          - '1101_0084_0000_0000'\n"     // [S4] := S1
                                       "          - '3f00_0000_0000_0000'\n";

// The program of examples/FT00017.yaml: host [0x5000_0010] := host
// [0x5000_0000] + host [0x5000_0008].
const std::string ADD_HOST_WORDS = "        L_TQMEM_INST: ['0601_0000_5000_0000', '2102_0381_0000_0000', "
                                   "'2103_0381_0000_0008', '4804_8283_0000_0000', '3104_0381_0000_0010', "
                                   "'3f00_0000_0000_0000']\n";

std::string core_at_1000(int logical, const std::string& program)
{
    return "      L_CORE" + std::to_string(logical) + ":\n        CORE_SVR: {INIT: {IC: '1000'}}\n" + program;
}

std::string host_images(const std::string& init, const std::string& expd)
{
    return "      DMAATB_FILE: ['FT00017_dmaatb.orv']\n"
           "      L_GXMEM:\n"
           "        INIT: [" + init + "]\n"
           "        EXPD: [" + expd + "]\n";
}

// Card memory ends at 0x4000_0000: images up to its last byte.
const std::string END_OF_MEMORY_INIT =
    "{addr: '<3fffffc0>', size: '20', byte: '8', data: ['aaaa']}, "
    "{addr: '3fffffe0', size: '10', byte: '8', data: ['1111', '2222']}, "
    "{addr: '3ffffff0', size: '8', byte: '8', data: ['3333']}, "
    "{addr: '3ffffff8', size: '8', byte: '8', data: ['0123_4567_89ab_cdef']}";

std::string end_of_memory_test(const std::string& name, const std::string& expd)
{
    return node_document(name, "SINGLE_CORE_ONCE",
                         "      P_TQMEM:\n"
                         "        INIT: [" + END_OF_MEMORY_INIT + "]\n"
                         "        EXPD: [" + expd + "]\n" +
                         core_at_1000(0, "        L_TQMEM_INST: ['" + STOP_AT_ONCE + "']\n"));
}

// Card and host memory images are compared wherever they lie, with the same
// verdicts by DMA and with -p: in the single-core parallel run each core's
// own copy of the card-memory images (a wrong value fails only the core
// that holds it, and the images' keywords stand for that core); host-memory
// images in the runs of cores at once; images whose last byte is the last
// byte of card memory.
TEST_F(PxrunCompare, MemoryImagesAreComparedWhereverTheyLie)
{
    install_ft("FT00017_dmaatb", read_file(std::string(EXAMPLES_DIR) + "/FT00017_dmaatb.yaml"));
    const std::string host_init = "{addr: '50000000', size: '10', byte: '8', data: ['1111_0000_0000_0000', "
                                  "'0000_0000_2222_0000']}";
    const std::string host_sum = "{addr: '50000000', size: '18', byte: '8', data: ['1111_0000_0000_0000', "
                                 "'0000_0000_2222_0000', '1111_0000_2222_0000']}";
    const std::string yaml =
        node_document("FT00051_U000", "SINGLE_CORE_PARA",
                      "      P_TQMEM:\n"
                      "        EXPD: [{addr: '100008', size: '8', byte: '8', data: ['0000_0000_0000_0020']}]\n" +
                          core_at_1000(0, STORE_20_PLUS_CORE)) +
        node_document("FT00051_U001", "SINGLE_CORE_PARA",
                      "      P_TQMEM:\n"
                      "        INIT: [{addr: '100000', size: '8', byte: '8', data: ['0000_0000_0000_003$0$']}]\n"
                      "        EXPD: [{addr: '100000', size: '10', byte: '8',\n"
                      "                data: ['0000_0000_0000_003$0$', '0000_0000_0000_002$0$']}]\n" +
                          core_at_1000(0, STORE_20_PLUS_CORE)) +
        node_document("FT00051_U002", "MULTI_CORE_ONCE",
                      host_images("{addr: '50000000', size: '8', byte: '8', data: ['1111']}",
                                  "{addr: '50000000', size: '8', byte: '8', data: ['2222']}") +
                          core_at_1000(0, "        L_TQMEM_INST: ['" + STOP_AT_ONCE + "']\n") +
                          core_at_1000(1, "        L_TQMEM_INST: ['" + STOP_AT_ONCE + "']\n")) +
        node_document("FT00051_U003", "SINGLE_CORE_PARA", host_images(host_init, host_sum) +
                                                               core_at_1000(0, ADD_HOST_WORDS)) +
        node_document("FT00051_U004", "SINGLE_CORE_PARA",
                      host_images(host_init, "{addr: '50000010', size: '8', byte: '8', data: ['3333']}") +
                          core_at_1000(0, ADD_HOST_WORDS)) +
        end_of_memory_test("FT00051_U005",
                           "{addr: '3ffffff8', size: '8', byte: '8', data: ['0123_4567_89ab_cdef']}, "
                           "{addr: '3fffffff', size: '1', byte: '1', data: ['01']}, "
                           "{addr: '3ffffffd', size: '3', byte: '1', data: ['452301']}, "
                           "{addr: '3ffffff0', size: '10', byte: '8', data: ['3333', '0123_4567_89ab_cdef']}, "
                           "{addr: '<3fffffc0>', size: '20', byte: '8', data: ['aaaa']}") +
        end_of_memory_test("FT00051_U006", "{addr: '3ffffff8', size: '8', byte: '8', data: ['0123_4567_89ab_cdee']}");
    install_ft("FT00051", yaml);

    for (const std::vector<std::string>& options : {std::vector<std::string>{}, std::vector<std::string>{"-p"}}) {
        SCOPED_TRACE(options.empty() ? "DMA" : "-p");
        const std::string log = run_on_card0("FT00051_U*\n", options);

        // Core 1's copy holds 0x21: core 1 fails, in its own report.
        expect_verdict(log, 0, "FT00051_U000", "OK");
        expect_verdict(log, 1, "FT00051_U000", "NG");
        const std::string u000 = test_report(log, "FT00051_U000");
        const size_t block = u000.find("   TQ MEM DATA   : ADDRESS 10100008\n"
                                       "     ACTUAL(0000): 0000000000000021*    BAD\n"
                                       "     EXPECT(0000): 0000000000000020 \n");
        EXPECT_NE(block, std::string::npos) << u000;
        EXPECT_LT(u000.find("Node0.Core0.FT00051_U000"), block) << u000;
        EXPECT_GT(u000.find("Node0.Core1.FT00051_U000"), block) << u000;
        EXPECT_EQ(count(u000, "BAD"), 1) << u000;
        // Each core's copy, loaded and expected with its own keyword values.
        expect_verdict(log, 0, "FT00051_U001", "OK");
        expect_verdict(log, 1, "FT00051_U001", "OK");
        // Host memory of the runs of cores at once.
        expect_verdict(log, 0, "FT00051_U002", "NG");
        expect_verdict(log, 1, "FT00051_U002", "NG");
        EXPECT_NE(test_report(log, "FT00051_U002")
                      .find("   GX MEM DATA   : ADDRESS 50000000\n"
                            "     ACTUAL(0000): 0000000000001111*    BAD\n"
                            "     EXPECT(0000): 0000000000002222 \n"),
                  std::string::npos)
            << log;
        expect_verdict(log, 0, "FT00051_U003", "OK");
        expect_verdict(log, 1, "FT00051_U003", "OK");
        expect_verdict(log, 0, "FT00051_U004", "NG");
        expect_verdict(log, 1, "FT00051_U004", "NG");
        // The last bytes of card memory.
        expect_verdict(log, 0, "FT00051_U005", "OK");
        expect_verdict(log, 0, "FT00051_U006", "NG");
        EXPECT_NE(test_report(log, "FT00051_U006")
                      .find("   TQ MEM DATA   : ADDRESS 3ffffff8\n"
                            "     ACTUAL(0000): 0123456789abcdef*    BAD\n"
                            "     EXPECT(0000): 0123456789abcdee \n"),
                  std::string::npos)
            << log;
        EXPECT_EQ(output().find("[Error]"), std::string::npos) << output();
    }
}

// A pair of cards that each run one core at once compares each expected
// image of a card once, in the core's report.
TEST_F(PxrunCompare, ACardPairComparesEachImageOnce)
{
    sandbox("2", "1", "1");
    install_ft("FT00017_dmaatb", read_file(std::string(EXAMPLES_DIR) + "/FT00017_dmaatb.yaml"));
    std::string yaml = read_file(std::string(EXAMPLES_DIR) + "/FT60010.yaml");
    const std::string card_images = "      P_TQMEM:\n";
    const size_t first = yaml.find(card_images);
    ASSERT_NE(first, std::string::npos);
    yaml.insert(first, host_images("{addr: '50000000', size: '8', byte: '8', data: ['1111']}",
                                   "{addr: '50000000', size: '8', byte: '8', data: ['2222']}"));
    // Card 0 finds 5 where 7 is expected.
    const std::string five = "[\"0000000000000005\"]";
    const size_t at = yaml.find(five);
    ASSERT_NE(at, std::string::npos);
    yaml.replace(at, five.size(), "[\"0000000000000007\"]");
    install_ft("FT60010", yaml);

    const std::string log = run_on_card0("FT60010_U000\n", {});
    expect_verdict(log, 0, "FT60010_U000", "NG");
    EXPECT_EQ(count(log, "   TQ MEM DATA   : ADDRESS 200000\n"
                         "     ACTUAL(0000): 0000000000000005*    BAD\n"
                         "     EXPECT(0000): 0000000000000007 \n"),
              1)
        << log;
    EXPECT_EQ(count(log, "   GX MEM DATA   : ADDRESS 50000000\n"
                         "     ACTUAL(0000): 0000000000001111*    BAD\n"
                         "     EXPECT(0000): 0000000000002222 \n"),
              1)
        << log;
    EXPECT_EQ(count(log, "BAD"), 2) << log;
    EXPECT_NE(card_log(1).find("Node1.Core0.FT60010_U000 <RESULT: OK>\n"), std::string::npos) << card_log(1);
}

std::string core_registers(const std::string& init, const std::string& expd)
{
    return "      L_CORE0:\n"
           "        CORE_SVR:\n"
           "          INIT: {IC: '1000'" + init + "}\n" +
           (expd.empty() ? "" : "          EXPD: {" + expd + "}\n") +
           "        L_TQMEM_INST: ['" + STOP_AT_ONCE + "']\n";
}

std::string card_registers(const std::string& init, const std::string& expd)
{
    std::string text = "      NODE_SVR:\n";
    if (!init.empty())
        text += "        INIT: {" + init + "}\n";
    if (!expd.empty())
        text += "        EXPD: {" + expd + "}\n";
    return text;
}

// Every register that an expected section names is read back and compared,
// by DMA and with -p alike: PVL16 and the PCIATB control word too, which
// the register section sets unless a PCIATB file does. A name that nothing
// can read back is refused in "EXPD", with its file and line.
TEST_F(PxrunCompare, EveryRegisterThatExpdNamesIsCompared)
{
    const struct {
        const char* mode;
        std::string node;
        const char* verdict;
    } tests[] = {
        {"SINGLE_CORE_ONCE", core_registers(", PVL16: '1'", "PVL16: '2'"), "NG"},
        {"SINGLE_CORE_ONCE", core_registers(", PVL16: '1'", "PVL16: '1'"), "OK"},
        {"SINGLE_CORE_ONCE", card_registers("PCIATBA: '0'", "PCIATBA: '0000_0000_dead_beef'") + core_registers("", ""),
         "NG"},
        {"SINGLE_CORE_ONCE", card_registers("PCIATBA: '0'", "PCIATBA: '0'") + core_registers("", ""), "OK"},
        {"SINGLE_CORE_PARA", card_registers("PCIATBA: '0'", "PCIATBA: '0'") + core_registers("", ""), "OK"},
        {"SINGLE_CORE_PARA",
         "      PCIATB_FILE: ['FT00018_pciatb.orv']\n" + card_registers("", "PCIATBA: '0'") + core_registers("", ""),
         "NG"},
        {"SINGLE_CORE_ONCE", card_registers("INTVEC_MASK: '0f'", "INTVEC_MASK: '0f'") + core_registers("", ""), "NG"},
        {"SINGLE_CORE_ONCE", card_registers("", "DMAATB_JID00: '1'") + core_registers("", ""), "NG"},
        {"SINGLE_CORE_ONCE", core_registers(", EXS_INIT: '1'", "EXS_INIT: '1'"), "NG"},
    };
    install_ft("FT00018_pciatb", read_file(std::string(EXAMPLES_DIR) + "/FT00018_pciatb.yaml"));
    std::string yaml;
    std::vector<std::string> names;
    for (size_t i = 0; i < std::size(tests); ++i) {
        const std::string number = std::to_string(i);
        names.push_back("FT00052_U" + std::string(3 - number.size(), '0') + number);
        yaml += node_document(names[i], tests[i].mode, tests[i].node);
    }
    install_ft("FT00052", yaml);
    const auto refusal = [&](size_t i, const std::string& key, const std::string& why) {
        const size_t doc = yaml.find("FT_NAME: " + names[i]);
        return "PXR: [Error] " + names[i] + ": " + ft_ft_dir() + "FT00052.orv:" +
               std::to_string(line_of(yaml, "EXPD: {" + key, doc)) + ": " +
               (key == "EXS_INIT" ? "CORE_SVR" : "NODE_SVR") + " EXPD " + key + ": " + why + "\n";
    };
    const std::string unread = "no register of the card holds it, so nothing is read back to compare; only INIT takes it";

    for (const std::vector<std::string>& options : {std::vector<std::string>{}, std::vector<std::string>{"-p"}}) {
        SCOPED_TRACE(options.empty() ? "DMA" : "-p");
        const std::string log = run_on_card0("FT00052_U*\n", options);
        for (size_t i = 0; i < std::size(tests); ++i) {
            SCOPED_TRACE(names[i]);
            expect_verdict(log, 0, names[i], tests[i].verdict);
            if (std::string(tests[i].mode) != "SINGLE_CORE_ONCE")
                expect_verdict(log, 1, names[i], tests[i].verdict);
        }
        const auto bad = [&](size_t i, const std::string& name, const std::string& actual,
                             const std::string& expected) {
            EXPECT_NE(test_report(log, names[i])
                          .find("   REG NAME      : " + name + "                   : BAD\n"
                                "     ACTUAL      : " + actual + "\n"
                                "     EXPECT      : " + expected + "\n"),
                      std::string::npos)
                << name << "\n" << log;
        };
        bad(0, "PVL16", "0000 0000 0000 0001", "0000 0000 0000 0002");
        bad(2, "PCIATBA", "0000 0000 0000 0000", "0000 0000 dead beef");
        bad(5, "PCIATBA", "0000 0000 0000 0001", "0000 0000 0000 0000");
        const std::string screen = output();
        EXPECT_NE(screen.find(refusal(6, "INTVEC_MASK", unread)), std::string::npos) << screen;
        EXPECT_NE(screen.find(refusal(7, "DMAATB_JID00", unread)), std::string::npos) << screen;
        EXPECT_NE(screen.find(refusal(8, "EXS_INIT",
                                      "the state the core starts in is given in INIT; the state expected after the "
                                      "run is EXS")),
                  std::string::npos)
            << screen;
    }
}

}  // namespace
