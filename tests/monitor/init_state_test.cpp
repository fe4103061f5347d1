// The initial state of a test document in the models: register sections
// and their control marks, memory images byte by byte, and the default and
// file-given translation tables.
#include <cstring>
#include <memory>

#include "kisim/ki_node.h"
#include "monitor/ft_mem_image.h"
#include "monitor/ft_page_registry.h"
#include "monitor/ft_yaml.h"
#include "platform/orvsig/orvsig_container.h"
#include "tests/monitor/ft_test_root.h"

namespace {

// Fixture with two models of one card: imp holds the register and memory values, cnt holds a mark
// for each register that a load touched. A load through mon writes both, so the tests below check
// a value in imp and its mark at the same place in cnt.
class InitState : public MonitorTest {
protected:
    void SetUp() override
    {
        MonitorTest::SetUp();
        cnt = std::make_unique<Node>(18, "Cnt", 0, 0);
        imp = std::make_unique<Node>(18, "Imp", 0, 0);
        // The loaders are handed only imp or one of its cores; this link is how their marks reach
        // cnt.
        imp->control = cnt.get();
        mon.imp_node[0] = imp.get();
        mon.cnt_node[0] = cnt.get();
        // 1 GiB of card memory. DefaultTranslationTables relies on this figure: the pages at the
        // end of card memory start at 1ull << 30 there.
        mon.mem_size[0] = 1ull << 30;
        // The name stands in every error line that DamagedTableFilesAreToldFromMissingOnes looks
        // for, and init_dmaatb depends on it, so two tests set another one.
        mon.FT_NAME = "FT00002_U001";
    }
    void TearDown() override
    {
        // mon is a member of the base class and outlives imp and cnt, so its plain pointers to
        // them are cleared before the models are destroyed.
        mon.imp_node[0] = nullptr;
        mon.cnt_node[0] = nullptr;
        MonitorTest::TearDown();
    }
    // The parsed file stays in files until the fixture goes, because the returned reference points
    // into it. Some tests use an earlier document after parsing another, so growth of the vector
    // must not move the nodes.
    const YamlNode& parse(const std::string& text)
    {
        files.push_back(yaml_parse(text, "doc"));
        return files.back()[0];
    }
    // Reads one byte of imp's memory. v is zeroed first and only its lowest byte is returned. Card
    // memory that no image has written reads as 0x01, not 0, which MemoryImagesByteByByte uses to
    // find the end of an image.
    unsigned char byte_at(unsigned long long a)
    {
        unsigned long long v = 0;
        enum_page_size_t ps;
        imp->mem->read(a, &v, 1, 0, &ps, nullptr, imp.get());
        return static_cast<unsigned char>(v);
    }
    std::unique_ptr<Node> cnt;
    std::unique_ptr<Node> imp;
    std::vector<YamlFile> files;
};

// Loads INIT and then EXPD into the same core. The order matters: the marks add up, 2 from INIT
// and 1 from EXPD, so a register named by both ends at 3 and one named only by EXPD at 1.
TEST_F(InitState, CoreRegistersInitAndExpd)
{
    Core* c = imp->cores[2];
    Core* k = cnt->cores[2];
    // The values cover the accepted spellings: underscores between digits, a leading 0x, a
    // comparison suffix after a semicolon, and values longer than 16 digits that run on into the
    // following registers.
    const YamlNode& core = parse(
        "CORE_SVR:\n"
        "  INIT:\n"
        "    PSW: FFFF_FFFF_FFFF_FFFF\n"
        "    SR10: 0000000000000001_0000000000000002\n"
        "    VR05_010: " + std::string(15, '0') + "a" + std::string(15, '0') + "b" + std::string(15, '0') + "c" +
        std::string(15, '0') + "d\n"
        "    IC: 0x0000000000001234\n"
        "    USRCC: 0000000000000007;==,ufix,8B\n"
        "    VM03_017: 1\n"
        "    EXSRAR: 0000F90000000007\n"
        "  EXPD:\n"
        "    PSW: FFFFFFFFFFFFFFFF\n"
        "    VM03_017: 0\n"
        "    ICE: 5\n"
        "    EXS_MASK: 3\n");
    EXPECT_EQ(mon.init_core_svr(c, core, "INIT"), 1);
    EXPECT_EQ(c->user_pre->PSW, 0xCD00FFFF00003FFFull);     // the writable bits only
    // 32 digits fill two registers: the first 16 go to SR10, the last 16 to SR11.
    EXPECT_EQ(c->user_pre->SR[10], 1u);
    EXPECT_EQ(c->user_pre->SR[11], 2u);
    // 64 digits fill four elements from 10 on, so the a lands in element 10 and the d in element
    // 13.
    EXPECT_EQ(c->user_pre->VR[5][10], 0xAu);
    EXPECT_EQ(c->user_pre->VR[5][13], 0xDu);
    // "0x" is no part of the 16 digits.
    EXPECT_EQ(c->user_pre->IC, 0x1234u & imp->mask_user_pre->IC);
    EXPECT_EQ(c->user_pre->USRCC, 7u);
    EXPECT_TRUE(c->get_vmr(3, 17));
    EXPECT_EQ(c->system_protect_nonpre->EXSRAR, 0x0000F90000000007ull);
    // Marks: INIT is 2; mask registers are not marked by INIT.
    EXPECT_EQ(k->user_pre->PSW, 2u);
    // SR11 is not named in the document but is marked, as the second half of SR10's value went
    // there. SR12 further down shows that the marking stops after it.
    EXPECT_EQ(k->user_pre->SR[11], 2u);
    EXPECT_EQ(k->user_pre->VM[3][0], 0u);
    EXPECT_EQ(k->user_pre->SR[12], 0u);

    EXPECT_EQ(mon.init_core_svr(c, core, "EXPD"), 1);
    EXPECT_EQ(c->user_pre->PSW, ~0ull);                      // no mask in EXPD
    // 2 from INIT and 1 from EXPD.
    EXPECT_EQ(k->user_pre->PSW, 3u);
    // Element 17 is counted from the most significant bit, so its mark is bit 63 - 17 = 46 of the
    // first word.
    EXPECT_EQ(k->user_pre->VM[3][0], 1ull << (63 - 17));     // EXPD marks the element
    // INIT had set this element to 1; the 0 in EXPD must clear it, not merely leave it alone.
    EXPECT_FALSE(c->get_vmr(3, 17));
    EXPECT_EQ(c->user_pre->ICE, 5u);
    // ICE is stored and marked twice, in ICE and in TMP_ICE.
    EXPECT_EQ(c->user_pre->TMP_ICE, 5u);
    EXPECT_EQ(k->user_pre->TMP_ICE, 1u);
    // EXS_MASK names no register: its value goes to the core's comparison mask.
    EXPECT_EQ(c->exs_compare_mask, 3u);
    // The shared masks were only read.
    EXPECT_EQ(imp->mask_user_pre->PSW, 0xCD00FFFF00003FFFull);

    // Compare with the first document: 0000F90000000007 was kept whole, while a plain 7 is held as
    // 1.
    const YamlNode& other = parse("CORE_SVR:\n  INIT:\n    EXSRAR: 0000000000000007\n");
    EXPECT_EQ(mon.init_core_svr(c, other, "INIT"), 1);
    EXPECT_EQ(c->system_protect_nonpre->EXSRAR, 1u);
    // An absent section gives 0, which is distinct from 1 for a loaded one and -1 for a bad one.
    EXPECT_EQ(mon.init_core_svr(c, other, "EXPD"), 0);
}

// Names out of range, misspelt, or written with other digits than the
// card's register names.
TEST_F(InitState, NamesOfNoRegisterFailTheTest)
{
    Core* c = imp->cores[0];
    // SR63 itself exists, but its 32 digits would need SR64 for the second half. The other entries
    // go one past a range, use the wrong number of digits, the wrong case, or stray characters
    // around a valid name.
    for (const char* entry : {"SR63: 0000000000000001_0000000000000002", "SR64: 1", "VR64_000: 1", "VR00_256: 1",
                              "VM16_000: 1", "VM00_256: 1", "PMC21: 1", "PMCR4: 1", "CRD04: 1", "NOT_A_REGISTER: 1",
                              "SR5: 1", "SR005: 1", "SRO5: 1", "SR0X5: 1", "SR05X: 1", "sr05: 1", "S05: 1", "XR05: 1",
                              "SR+5: 1", "PMC5: 1", "PMCR: 1", "VR05X010: 1", "VR05_10: 1", "VM3_017: 1", "CRD1: 1",
                              "ICX: 1", "JIDR00: 1"}) {
        const YamlNode& core = parse(std::string("CORE_SVR:\n  EXPD:\n    ") + entry + "\n");
        EXPECT_EQ(mon.init_core_svr(c, core, "EXPD"), -1) << entry;
    }
    // A value that is not a scalar fails too.
    EXPECT_EQ(mon.init_core_svr(c, parse("CORE_SVR:\n  INIT:\n    PSW: [1, 2]\n"), "INIT"), -1);
}

// A register or image section that holds a list or a scalar where a map
// (or a list of entries) belongs fails the test; an empty one is absent.
TEST_F(InitState, SectionsOfTheWrongKindFailTheTest)
{
    Core* c = imp->cores[0];
    const struct {
        const char* text;
        const char* section;
        // The columns read differently. For the two register loaders 0 means that their section is
        // absent and -1 that it is bad; for the image loader 1 means success, also with nothing to
        // load, and 0 means failure.
        int core_result, node_result, image_result;
    } cases[] = {
        {"CORE_SVR: [{SR01: '1'}]\n", "INIT", -1, 0, 1},
        {"CORE_SVR: {INIT: [{SR01: '1'}]}\n", "INIT", -1, 0, 1},
        {"CORE_SVR: {EXPD: '0000000000000005'}\n", "EXPD", -1, 0, 1},
        {"CORE_SVR: {EXPD: }\n", "EXPD", 0, 0, 1},
        {"NODE_SVR: {EXPD: [{STM: '1'}]}\n", "EXPD", 0, -1, 1},
        {"NODE_SVR: '1'\n", "INIT", 0, -1, 1},
        {"P_TQMEM: [{addr: '100', size: '8', byte: '8', data: ['1']}]\n", "INIT", 0, 0, 0},
        {"L_TQMEM: {EXPD: '1'}\n", "EXPD", 0, 0, 0},
        {"L_GXMEM: {INIT: {addr: '100', size: '8', byte: '8', data: ['1']}}\n", "INIT", 0, 0, 0},
        {"L_TQMEM_INST: '3f00000000000000'\n", "INIT", 0, 0, 0},
        {"- L_TQMEM: {INIT: [{addr: '100', size: '8', byte: '8', data: ['1']}]}\n", "INIT", 0, 0, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.text);
        const YamlNode& section = parse(k.text);
        EXPECT_EQ(mon.init_core_svr(c, section, k.section), k.core_result);
        EXPECT_EQ(mon.init_node_svr(imp.get(), section, k.section), k.node_result);
        EXPECT_EQ(mon.init_pseudo_mem(imp.get(), section, k.section, "ATB", 0, 0), k.image_result);
    }
}

// First a document without NODE_SVR, then one entry of each kind, then names and lists that must
// be refused.
TEST_F(InitState, NodeRegistersAndDmaEntries)
{
    // Node 0 runs cores 1 and 2; this is the list that a name with E$0$ is expanded over.
    mon.test_cores = {{0, {1, 2}}};
    // Starts at 1 so that the later check sees the load itself reset it once DMA descriptors are
    // named.
    mon.dma_idle[0] = 1;
    EXPECT_EQ(mon.init_node_svr(imp.get(), parse("L_CORE0: {}\n"), "INIT"), 0);
    // The page-size word is set and marked by every load, even where the result is 0 because the
    // document has no node section.
    EXPECT_EQ(imp->system_common_pre->PCIATBA, 1u);
    EXPECT_EQ(cnt->system_common_pre->PCIATBA, 2u);

    const YamlNode& node = parse(
        "NODE_SVR:\n"
        "  INIT:\n"
        "    P_CR0033: 1234\n"
        "    CPMC255: 5\n"
        "    DMAATB_JID15: 7\n"
        "    INTVEC_MASK: 0f\n"
        "    DMA_DSCR_H03_005: [1, 2, 3, 4]\n"
        "    DMA_DSCR_E$0$_006: [5, 6, 7, 8]\n"
        "    DMA_CTL_E02: [9, a]\n"
        "    P_DMA_DSCR_127: [b, c, d, e]\n");
    EXPECT_EQ(mon.init_node_svr(imp.get(), node, "INIT"), 1);
    EXPECT_EQ(mon.dma_idle[0], 0u);
    EXPECT_EQ(imp->get_cr(33), 0x1234);
    // Communication registers are held in groups of 32: 33 = 1 * 32 + 1, so group 1, register 1.
    EXPECT_EQ(cnt->system_common_pre->CR[1].reg[1], 2u);
    // The mark of CPMC255 is reached by its byte offset in the record: 0x80000 + 0x2000 + 8 =
    // 0x82008, which over 8 is word 0x10401.
    EXPECT_EQ(reinterpret_cast<const data_t*>(cnt->system_common_nonpre)[(0x80000 + 0x2000 + 8) / 8], 2u);
    EXPECT_EQ(imp->system_common_nonpre->INTVEC[3], ~0ull);   // INIT presets the vectors
    EXPECT_EQ(imp->dmaatb_jid[15], 7u);
    EXPECT_EQ(imp->intvec_mask, 0xFu);
    // The first index is 2 * core + channel, with channel 0 for H and 1 for E; then come the
    // descriptor and its word from 0 to 3.
    const auto& des = imp->system_common_nonpre->DMADES.desc;
    // H03_005 is row 6, descriptor 5. Core 3 is not among the cores of the run: a core named by
    // number is loaded all the same.
    EXPECT_EQ(des[2 * 3 + 0][5][3], 4u);
    EXPECT_EQ(des[2 * 1 + 1][6][0], 5u);      // every core of the run, channel 1
    EXPECT_EQ(des[2 * 2 + 1][6][3], 8u);
    // The expanded name leaves marks for each core too, not just values.
    EXPECT_EQ(cnt->system_common_nonpre->DMADES.desc[2 * 2 + 1][6][3], 2u);
    // The second value of the pair goes to word 1 of core 2's channel 1, cut to the writable bits
    // as INIT does for PSW.
    EXPECT_EQ(imp->system_common_nonpre->UDMA[2].DMACTL[1][1], 0xAu & imp->mask_system_common_nonpre->UDMA[2].DMACTL[1][1]);
    // 127 is the last descriptor; the list below shows 128 refused.
    EXPECT_EQ(cnt->system_common_nonpre->DMADESP[127][0], 2u);

    // Numbers one past the end (the model has 18 cores, so H18 is the first without one), lists of
    // the wrong length, an unclosed $0$, unknown channel letters, and numbers with missing or
    // extra digits.
    for (const char* entry : {"CPMC256: 1", "P_CR1024: 1", "TPHT16: 1", "INTVEC4: 1", "PCIEXC2: 1",
                              "DMAATB_JID16: 1", "P_DMA_DSCR_128: [1, 2, 3, 4]", "DMA_DSCR_X03_005: [1, 2, 3, 4]",
                              "DMA_DSCR_H18_005: [1, 2, 3, 4]", "DMA_DSCR_H03_128: [1, 2, 3, 4]",
                              "DMA_DSCR_H03_005: [1, 2, 3]", "DMA_DSCR_H3_005: [1, 2, 3, 4]",
                              "DMA_DSCR_H03_05: [1, 2, 3, 4]", "DMA_DSCR_E$0_006: [1, 2, 3, 4]",
                              "DMA_CTL_X02: [9, a]", "DMA_JIDR_H: 1", "P_DMA_DSCR_5: [1, 2, 3, 4]", "P_DMA_CTLX: [1, 2]",
                              "CPMC1: 1", "P_CR33: 1", "TPHT1: 1", "INTVEC00: 1", "DMAATB_JID1: 1", "STM0: 1",
                              "stm: 1", "PCIATBA0: 1"}) {
        const YamlNode& bad = parse(std::string("NODE_SVR:\n  EXPD:\n    ") + entry + "\n");
        EXPECT_EQ(mon.init_node_svr(imp.get(), bad, "EXPD"), -1) << entry;
    }
}

// Expected bytes computed from the entry by hand, not by the code's rule.
TEST_F(InitState, MemoryImagesByteByByte)
{
    // Numbers in an entry are hexadecimal. Size 0 writes the data once; size 20 is 32 bytes, so
    // the 16 bytes given for <3000> are written twice. incmode adds its step for each further unit
    // of the width given by byte.
    const YamlNode& map = parse(
        "P_TQMEM:\n"
        "  INIT:\n"
        "    - {addr: '1000', size: '0', byte: '8', endian: big, data: ['0123456789abcdef']}\n"
        "    - {addr: '2000', size: '0', byte: '8', endian: little, data: ['0123456789abcdef']}\n"
        "    - {addr: '<3000>', size: '20', byte: '8', endian: big, data: ['00000000000000aa_00000000000000bb']}\n"
        "    - {addr: '4000', size: '0', byte: '8', endian: big, incmode: '1', data: ['" + std::string(32, '0') + "']}\n"
        "    - {addr: '5000', size: '0', byte: '4', endian: big, incmode: '-1', data: ['0000000000000000']}\n"
        "    - {addr: '6000', size: '0', byte: '2', incmode: '10', data: ['00010001', '0002']}\n");
    EXPECT_EQ(mon.init_pseudo_mem(imp.get(), map, "INIT", "GX", 0, 0), 1);
    // What the document calls big puts the least significant byte at the lowest address; little
    // keeps the bytes in the order in which they are written.
    const unsigned char big[] = {0xef, 0xcd, 0xab, 0x89, 0x67, 0x45, 0x23, 0x01};
    const unsigned char little[] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(byte_at(0x1000 + i), big[i]);
        EXPECT_EQ(byte_at(0x2000 + i), little[i]);
    }
    EXPECT_EQ(byte_at(0x1008), 0x01);       // never written
    // 0x20 bytes: aa, bb, aa, bb.
    for (int u = 0; u < 4; ++u)
        EXPECT_EQ(byte_at(0x3000 + 8 * u), u % 2 ? 0xbb : 0xaa);
    EXPECT_EQ(byte_at(0x3020), 0x01);
    // The 32 zeros make two units of 8 bytes. The first stays 0, the second is raised by incmode
    // to 1, which shows in its lowest byte at 0x4008.
    EXPECT_EQ(byte_at(0x4000), 0);
    EXPECT_EQ(byte_at(0x4008), 1);
    EXPECT_EQ(byte_at(0x5000), 0);
    for (int i = 4; i < 8; ++i)
        EXPECT_EQ(byte_at(0x5000 + i), 0xff);   // 0 - 1 in four bytes
    // The endian of the previous entry (big) stays; the count starts again
    // for each text; the step is hexadecimal.
    const unsigned char step[] = {0x01, 0x00, 0x11, 0x00, 0x02, 0x00};
    // The first text gives the units 1 and 1 + 0x10 = 0x11; the second text begins again without a
    // step, so its unit is 2. Each takes two bytes, lowest first.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(byte_at(0x6000 + i), step[i]) << i;
}

// The program at the core's IC and the core images through the core's ATB;
// in the single-core parallel run each core's memory lies 256 MiB apart.
TEST_F(InitState, ProgramAndCoreImagesThroughTheAtb)
{
    // Both the translation and the IC must be in place before the load, since the program is
    // written to where the core's IC points through its table.
    for (int core : {0, 2}) {
        mon.init_core_atb(imp.get(), core);
        imp->cores[core]->user_pre->IC = 0x100;
    }
    const YamlNode& map = parse(
        "L_TQMEM_INST: ['0102030405060708', '1112131415161718']\n"
        "L_TQMEM:\n  INIT:\n    - {addr: '200', size: '0', byte: '1', data: ['aa']}\n");
    EXPECT_EQ(mon.init_pseudo_mem(imp.get(), map, "INIT", "ATB", 0, 0), 1);
    // Each text is one 8-byte word stored lowest byte first: 08 at 0x100, 01 at 0x107, and the
    // next word starts at 0x108.
    EXPECT_EQ(byte_at(0x100), 0x08);
    EXPECT_EQ(byte_at(0x107), 0x01);
    EXPECT_EQ(byte_at(0x108), 0x18);
    EXPECT_EQ(byte_at(0x200), 0xaa);
    // EXPD loads no program.
    EXPECT_EQ(mon.init_pseudo_mem(imp.get(), parse("L_TQMEM_INST: ['ff']\n"), "EXPD", "ATB", 2, 0), 1);
    // Core 2 also has its IC at 0x100, so a program loaded for EXPD would have put ff here.
    EXPECT_EQ(byte_at(0x100), 0x08);

    // Bit 6 selects the single-core parallel run. It is set after the tables were filled, so the
    // shift has to come in at the load: for core 2 it is 2 * 0x10000000 = 0x20000000, which turns
    // 0x100 into 0x20000100.
    mon.mode |= 1ull << 6;
    EXPECT_EQ(mon.init_pseudo_mem(imp.get(), map, "INIT", "ATB", 2, 0), 1);
    EXPECT_EQ(byte_at(0x20000100), 0x08);
    EXPECT_EQ(byte_at(0x20000200), 0xaa);
    mon.mode &= ~(1ull << 6);
}

TEST_F(InitState, MalformedImageEntriesFailAndWriteNothing)
{
    // In turn: an address in angle brackets without a size, a size of 12 bytes that is no multiple
    // of 8, two texts for a bracketed address, an empty text, a width of 3, and no width at all.
    for (const char* entry : {"{addr: '<7000>', size: '0', byte: '8', data: ['01']}",
                              "{addr: '<7000>', size: 'c', byte: '8', data: ['01']}",
                              "{addr: '<7000>', size: '10', byte: '8', data: ['01', '02']}",
                              "{addr: '7000', size: '0', byte: '8', data: ['']}",
                              "{addr: '7000', size: '0', byte: '3', data: ['01']}",
                              "{addr: '7000', size: '0', data: ['01']}"}) {
        const YamlNode& map = parse(std::string("P_TQMEM:\n  INIT:\n    - ") + entry + "\n");
        EXPECT_EQ(mon.init_pseudo_mem(imp.get(), map, "INIT", "GX", 0, 0), 0) << entry;
        EXPECT_EQ(byte_at(0x7000), 0x01) << entry;
    }
}

// The same image is loaded twice through directory 30; only the host page behind the entry
// differs, first one the monitor did not hand out, then one of its own.
TEST_F(InitState, HostImagesOnlyIntoTheMonitorsPages)
{
    // Aligned to 4096 because the entry keeps only address bits 12 to 47; otherwise it would point
    // below the start of the array. Static storage starts as zeros, which the check after the
    // refused load needs.
    alignas(4096) static unsigned char foreign[8192];
    tq_atb_entry_t entries[256] = {};
    entries[0].data = (reinterpret_cast<uintptr_t>(foreign) & 0xFFFFFFFFF000ull) | (2u << 9);
    const tq_atb_dir_t dir{0xF90000000001ull};
    imp->update_dmaatb(&dir, entries, 30);
    // F90000000010 is byte 0x10 of the page that directory 30 maps at F90000000000.
    const YamlNode& map = parse("L_GXMEM:\n  INIT:\n    - {addr: 'F90000000010', size: '0', byte: '1', data: ['5a']}\n");
    EXPECT_EQ(mon.init_pseudo_mem(imp.get(), map, "INIT", "GX", 0, 0), 0);
    EXPECT_EQ(foreign[0x10], 0);

    void* page = util->get_page(0, 0);
    ASSERT_NE(page, nullptr);
    entries[0].data = reinterpret_cast<uintptr_t>(page) | (2u << 9);
    imp->update_dmaatb(&dir, entries, 30);
    EXPECT_EQ(mon.init_pseudo_mem(imp.get(), map, "INIT", "GX", 0, 0), 1);
    EXPECT_EQ(static_cast<unsigned char*>(page)[0x10], 0x5a);
    // The page came from get_page, not from init_dmaatb, so the test hands it back itself through
    // the entry that names it.
    util->free_dma_sub(imp.get(), entries[0], 4096);
}

TEST_F(InitState, DefaultTranslationTables)
{
    // The monitor only borrows the document, which files keeps alive; it is set back to null
    // before the second half.
    mon.current_doc = &parse("BOUNDARY_EXCEPT: 1\n");
    mon.init_core_atb(imp.get(), 1);
    const system_protect_reg_pre_t& atb = *imp->cores[1]->system_protect_pre;
    EXPECT_EQ(atb.ATBD[0], 3u);
    // Directory 0 maps card memory one to one in pages of 2 MiB, so its 256 entries reach 512 MiB.
    EXPECT_EQ(atb.ATB[0][255], 255ull * 0x200000 + 0xC00);
    EXPECT_EQ(atb.ATBD[31], 0xFFFFE0000003ull);
    EXPECT_EQ(atb.ATB[31][2], (1ull << 30) + 0xC00);          // page 2 at the end of card memory
    EXPECT_EQ(atb.ATB[31][5], 0u);
    EXPECT_EQ(cnt->cores[1]->system_protect_pre->ATB[31][4], 2u);
    mon.current_doc = nullptr;

    mon.FT_NAME = "ft00001_u001";     // the host page of directory 0, any case
    // Set to 0 beforehand to show that init_dmaatb leaves the page-size word alone, unlike
    // init_node_svr.
    imp->system_common_pre->PCIATBA = 0;
    ASSERT_EQ(mon.init_dmaatb(imp.get()), 1);
    const system_common_reg_pre_t& c = *imp->system_common_pre;
    EXPECT_EQ(c.DMAATBD[0], 0x400000000003ull);
    // The page's address differs from run to run, so the mask keeps only flag bits; 0x400 is the
    // 2u << 9 that the host entries above use.
    EXPECT_EQ(c.DMAATB[0][0] & 0xE01, 0x400u);
    EXPECT_EQ(c.DMAATBD[1], 3u);
    EXPECT_EQ(c.DMAATB[1][7], 7ull * 0x200000 + 0xC00);
    EXPECT_EQ(c.DMAATBD[29], 0xF30000000001ull);
    EXPECT_EQ(c.DMAATBD[30], 0xF90000000001ull);
    EXPECT_EQ(c.DMAATBD[31], 0u);
    EXPECT_EQ(c.PCIATBA, 0u);     // as the register section set it
    // The host's window shows card memory from 0 in the pages that word
    // gives: 64 pages of 2 MiB.
    EXPECT_EQ(c.PCIATB[0], 0x10u);
    EXPECT_EQ(c.PCIATB[1], 0x200010u);
    // 63 * 0x200000 = 0x7E00000, plus the flag 0x10.
    EXPECT_EQ(c.PCIATB[63], 0x7E00010u);
    EXPECT_EQ(cnt->system_common_pre->DMAATBD[200], 2u);
    // init_dmaatb took host pages for the entries; they are returned while the model still exists.
    util->free_dma(imp.get());
}

TEST_F(InitState, FileGivenTranslationTables)
{
    // Packs a table as the loader expects it: section TQ_CONFIG, sealed with the key that the
    // loader opens it with. A file sealed with another key counts as damaged, as the next test
    // shows.
    const auto put = [&](const char* name, const std::string& yaml) {
        write_file(ft_ft_dir() + name, orvsig::pack({{"TQ_CONFIG", yaml}}, 2847316059u));
    };
    put("atb.orv", "01:\n  DATA: 0000000080000003\n  PSPT:\n    00: 0000000040000c00\n    ff: 0000_0000_0000_0001\n"
                   "1f:\n  DATA: 0\n");
    Core* core = imp->cores[0];
    // The arguments choose the table: with a core, read_atb fills that core's ATB; with a node and
    // no core, the card's DMAATB.
    EXPECT_EQ(mon.read_atb(nullptr, core, "atb.orv"), 1);
    EXPECT_EQ(core->system_protect_pre->ATBD[1], 0x80000003ull);
    EXPECT_EQ(core->system_protect_pre->ATB[1][0], 0x40000C00ull);
    EXPECT_EQ(core->system_protect_pre->ATB[1][255], 1u);
    // Entries that the file does not list are 0.
    EXPECT_EQ(core->system_protect_pre->ATB[1][1], 0u);
    EXPECT_EQ(cnt->cores[0]->system_protect_pre->ATBD[1], 2u);

    // Directory numbers are hexadecimal: 20 is 32, one past the core's last directory 1f. The
    // card's table goes on to ff, so there 100 is the first refused.
    put("atb_far.orv", "20:\n  DATA: 3\n");
    EXPECT_EQ(mon.read_atb(nullptr, core, "atb_far.orv"), TABLE_FILE_UNUSABLE);
    put("dma_ff.orv", "ff:\n  DATA: 3\n  PSPT:\n    01: 0c00\n");
    EXPECT_EQ(mon.read_atb(imp.get(), nullptr, "dma_ff.orv"), 1);
    EXPECT_EQ(imp->system_common_pre->DMAATB[0xff][1], 0xC00u);
    put("dma_far.orv", "100:\n  DATA: 3\n");
    EXPECT_EQ(mon.read_atb(imp.get(), nullptr, "dma_far.orv"), TABLE_FILE_UNUSABLE);
    put("dma_entry.orv", "02:\n  DATA: 3\n  PSPT:\n    100: 0c00\n");
    EXPECT_EQ(mon.read_atb(imp.get(), nullptr, "dma_entry.orv"), TABLE_FILE_UNUSABLE);
    // A directory without DATA makes the whole file unusable, even with an empty page list.
    put("nodata.orv", "02:\n  PSPT: {}\n");
    EXPECT_EQ(mon.read_atb(imp.get(), nullptr, "nodata.orv"), TABLE_FILE_UNUSABLE);
    EXPECT_EQ(mon.read_atb(imp.get(), nullptr, "missing.orv"), TABLE_FILE_UNUSABLE);

    put("pci.orv", "page_size: 0\nfff: 0000000012345000\n1000: 1\n");
    // Success is 0 here, where read_atb gives 1.
    EXPECT_EQ(mon.read_pciatb(imp.get(), "pci.orv"), 0);
    EXPECT_EQ(imp->system_common_pre->PCIATBA, 0u);
    EXPECT_EQ(imp->system_common_pre->PCIATB[0xfff], 0x12345000u);
    // Index 1000 lies past the last entry taken, fff. It is passed over without failing the file,
    // unlike a directory beyond the table in read_atb.
    EXPECT_EQ(imp->system_common_pre->PCIATB[0x1000], 0u);
}

// A table file that is there but cannot be unsealed is damaged, never
// "not found"; either way the test is to fail instead of running on the
// default tables. Called without the document's place, the line names the
// file, with the key of its kind.
TEST_F(InitState, DamagedTableFilesAreToldFromMissingOnes)
{
    const std::string sealed = orvsig::pack({{"TQ_CONFIG", "01:\n  DATA: 3\n"}}, 2847316059u);
    const struct {
        const char* what;
        std::string content;
        const char* reason;
    } cases[] = {
        {"cut short", sealed.substr(0, sealed.size() - 3), "is malformed: no sealed container with a section TQ_CONFIG"},
        {"another key", orvsig::pack({{"TQ_CONFIG", "01:\n  DATA: 3\n"}}, 1), "cannot be unsealed"},
        {"plain YAML", "01:\n  DATA: 3\n", "is malformed"},
    };
    const std::string path = ft_ft_dir() + "bad.orv";
    for (const auto& c : cases) {
        write_file(path, c.content);
        EXPECT_EQ(mon.read_atb(nullptr, imp->cores[0], "bad.orv"), TABLE_FILE_UNUSABLE) << c.what;
        EXPECT_EQ(mon.read_atb(imp.get(), nullptr, "bad.orv"), TABLE_FILE_UNUSABLE) << c.what;
        EXPECT_EQ(mon.read_pciatb(imp.get(), "bad.orv"), TABLE_FILE_UNUSABLE) << c.what;
        // The log is looked at only where the monitor's file group exists; the results above are
        // checked in either case.
        if (group_) {
            for (const char* key : {"ATB_FILE", "DMAATB_FILE", "PCIATB_FILE"})
                EXPECT_NE(monitor_log().find("PXR: [Error] FT00002_U001: " + path + ": " + key +
                                             " \"bad.orv\": the file is damaged: it " + c.reason),
                          std::string::npos)
                    << c.what << "\n" << monitor_log();
        }
    }
    if (group_) {
        // Has to come before the file is removed, as the calls after that do write "not found".
        EXPECT_EQ(monitor_log().find("not found"), std::string::npos) << monitor_log();
    }
    std::remove(path.c_str());
    EXPECT_EQ(mon.read_atb(nullptr, imp->cores[0], "bad.orv"), TABLE_FILE_UNUSABLE);
    EXPECT_EQ(mon.read_atb(imp.get(), nullptr, "bad.orv"), TABLE_FILE_UNUSABLE);
    EXPECT_EQ(mon.read_pciatb(imp.get(), "bad.orv"), TABLE_FILE_UNUSABLE);
    if (group_) {
        // One line for each loader: the count of 1 also catches a message that is reported twice.
        for (const char* key : {"ATB_FILE", "DMAATB_FILE", "PCIATB_FILE"})
            EXPECT_EQ(count(monitor_log(), "PXR: [Error] FT00002_U001: " + path + ": " + key +
                                               " \"bad.orv\": not found in " + ft_ft_dir() + "\n"),
                      1)
                << monitor_log();
    }
}

TEST_F(InitState, DmaatbFilesTakeFreshHostPagesAndReleaseTheOldOnes)
{
    const auto put = [&](const char* name, const std::string& yaml) {
        write_file(ft_ft_dir() + name, orvsig::pack({{"TQ_CONFIG", yaml}}, 2847316059u));
    };
    // With this name directory 0 gets a host page, which the file can then replace.
    mon.FT_NAME = "FT00001_U001";
    ASSERT_EQ(mon.init_dmaatb(imp.get()), 1);
    // Strips the flag bits from an entry, leaving bits 12 to 47, the address of its host page.
    const auto page_of = [&](int d, int e) {
        return reinterpret_cast<void*>(static_cast<uintptr_t>(imp->system_common_pre->DMAATB[d][e] & 0xFFFFFFFFF000ull));
    };
    void* old_page = page_of(0, 0);
    ASSERT_EQ(ft_page_length(old_page), 2u << 20);

    // Directory 0 again: its old page goes, the host entry gets a new one.
    put("dma0.orv", "00:\n  DATA: 400000000003\n  PSPT:\n    00: 0000000000000400\n");
    EXPECT_EQ(mon.read_atb(imp.get(), nullptr, "dma0.orv"), 1);
    void* new_page = page_of(0, 0);
    EXPECT_NE(new_page, nullptr);
    EXPECT_EQ(ft_page_length(new_page), 2u << 20);
    EXPECT_EQ(imp->system_common_pre->DMAATB[0][0] & 0xFFF, 0x400u);
    // The new page may come at the old address, and then the registry rightly knows it; only a
    // different address shows that the old page was released.
    if (new_page != old_page) {
        EXPECT_EQ(ft_page_length(old_page), 0u);
    }

    // A directory whose current page size was never handed out: once
    // reported, its page is not released then, but with the model's others.
    void* page30 = page_of(30, 0);
    ASSERT_EQ(ft_page_length(page30), 4096u);
    // The low digit 5 in place of 1 stands for another page size, so the loader can no longer tell
    // how long the old page is.
    imp->system_common_pre->DMAATBD[30] = 0xF90000000005ull;
    put("dma30.orv", "1e:\n  DATA: F90000000001\n");
    EXPECT_EQ(mon.read_atb(imp.get(), nullptr, "dma30.orv"), 1);
    if (group_) {
        const std::string log = monitor_log();
        EXPECT_NE(log.find("unsupported page size."), std::string::npos);
        // The first and the last find agree only if the message stands in the log once.
        EXPECT_EQ(log.find("unsupported page size."), log.rfind("unsupported page size."));
    }
    EXPECT_EQ(ft_page_length(page30), 4096u);
    // Releases page30 although its directory has been replaced since, so free_dma cannot depend on
    // the current table alone. A length of 0 means that the registry no longer knows the page.
    util->free_dma(imp.get());
    EXPECT_EQ(ft_page_length(page30), 0u);
    EXPECT_EQ(ft_page_length(new_page), 0u);
}

// A table file that ends in an error after a directory took its pages (here
// an invalid one, then a directory beyond the table): the test fails, and
// the pages go back with the model's others.
TEST_F(InitState, PagesTakenBeforeAnErrorInATableFileGoBack)
{
    write_file(ft_ft_dir() + "dma_bad.orv",
               orvsig::pack({{"TQ_CONFIG", "05:\n  DATA: 50000000\n  PSPT: {00: '400', 01: '400'}\n"
                                           "100:\n  DATA: 3\n"}},
                            2847316059u));
    // Taken as a base so that only the pages of this load are counted.
    const size_t before = ft_page_count();
    EXPECT_EQ(mon.read_atb(imp.get(), nullptr, "dma_bad.orv"), TABLE_FILE_UNUSABLE);
    // The two host entries of directory 5 each took a page, and the failed read still holds them;
    // the release is left to free_dma.
    EXPECT_EQ(ft_page_count(), before + 2);
    util->free_dma(imp.get());
    EXPECT_EQ(ft_page_count(), before);
}

}  // namespace
