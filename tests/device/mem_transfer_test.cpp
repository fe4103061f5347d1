// Card memory read back into the model after a run, on every backend: the
// host page chosen by the area's size, batches of at most 128 areas, exactly
// the area's bytes however large it is, and a failed transfer that fails the
// test instead of leaving zeros to compare. A core's program and data images written to the
// card before a run: in the order the models load them, and a malformed
// image fails the load.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "device_rig.h"
#include "monitor/ft_yaml.h"
#include "tests/support/card_memory.h"

namespace {

struct AreaSpec {
    unsigned long long address;
    unsigned long long size;
};

// A node section whose "P_TQMEM" "EXPD" list names the areas.
YamlFile node_section(const std::vector<AreaSpec>& areas)
{
    std::string text = "P_TQMEM:\n  EXPD:\n";
    char line[96];
    for (const AreaSpec& a : areas) {
        std::snprintf(line, sizeof line, "    - {addr: \"<%llx>\", size: \"%llx\"}\n", a.address, a.size);
        text += line;
    }
    return yaml_parse(text, "areas");
}

unsigned char card_byte(unsigned long long address)
{
    return (unsigned char)((address * 131) ^ (address >> 9));
}

// Card bytes [begin, end) set to card_byte, straight into the card.
void fill_card(Node& card, unsigned long long begin, unsigned long long end)
{
    for (unsigned long long a = begin & ~7ull; a < end; a += 8) {
        unsigned long long word = 0;
        for (int i = 0; i < 8; ++i)
            word |= (unsigned long long)(card_byte(a + i)) << (8 * i);
        poke(card, a, word);
    }
}

// The model holds exactly the area: every byte of it, and never written
// bytes (0x01) right before and after it.
void expect_exactly(Node* model, const AreaSpec& a)
{
    for (unsigned long long o = 0; o < a.size; ++o) {
        if (peek(*model, a.address + o, 1) != card_byte(a.address + o)) {
            ADD_FAILURE() << "byte " << o << " of the area at " << std::hex << a.address;
            return;
        }
    }
    EXPECT_EQ(peek(*model, a.address + a.size, 1), MEM_FILL_BYTE) << "past the area at " << std::hex << a.address;
    if (a.address > 0) {
        EXPECT_EQ(peek(*model, a.address - 1, 1), MEM_FILL_BYTE) << "before the area at " << std::hex << a.address;
    }
}

class MemoryReadBack : public ::testing::TestWithParam<Backend> {};

TEST_P(MemoryReadBack, AreasAtThePageSizeThresholds)
{
    // 4087 bytes and their slack fit a 4 KiB page, 4088 need a 2 MiB page,
    // 0x1ffff8 is the most a 2 MiB page takes; an address 2 modulo 4 is
    // fetched from the word below.
    const std::vector<AreaSpec> areas = {
        {0x100000, 1}, {0x200002, 4087}, {0x300000, 4088}, {0x400006, 13}, {0x800000, 0x1ffff8}};
    for (const char* mode : {"dma", "pio"}) {
        SCOPED_TRACE(mode);
        DeviceRig rig(GetParam());
        ASSERT_TRUE(rig.opened);
        rig.mon.pio_trans = std::string(mode) == "pio";
        for (const AreaSpec& a : areas)
            fill_card(rig.card(), a.address - 16, a.address + a.size + 16);
        const YamlFile section = node_section(rig.mon.pio_trans ? std::vector<AreaSpec>(areas.begin(), areas.end() - 1)
                                                                : areas);
        EXPECT_EQ(rig.dev->read_mem(rig.imp, section[0], "P_TQMEM"), 1);
        for (size_t i = 0; i < (rig.mon.pio_trans ? areas.size() - 1 : areas.size()); ++i)
            expect_exactly(rig.imp, areas[i]);
        EXPECT_EQ(rig.mon.pio_ok, 1u);
    }
}

template <typename Base>
class BatchRecorder : public Base {
public:
    void read_mem_core(Node* model, std::string section, const YamlNode& list, int core, int first,
                       int end) override
    {
        batches.emplace_back(first, end);
        Base::read_mem_core(model, section, list, core, first, end);
    }
    std::vector<std::pair<int, int>> batches;
};

Device* make_recorder(Backend b)
{
    if (b == Backend::ASIC)
        return new BatchRecorder<Asic>;
    return new BatchRecorder<DevKisim>;
}

std::vector<std::pair<int, int>> batches_of(Device& dev)
{
    if (auto* a = dynamic_cast<BatchRecorder<Asic>*>(&dev))
        return a->batches;
    return dynamic_cast<BatchRecorder<DevKisim>&>(dev).batches;
}

TEST_P(MemoryReadBack, AtMost128AreasABatch)
{
    const struct {
        int areas;
        std::vector<std::pair<int, int>> batches;
    } cases[] = {
        {128, {{0, 128}}},
        {129, {{0, 128}, {128, 129}}},
        {256, {{0, 128}, {128, 256}, {256, 256}}},   // the empty batch still runs
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.areas);
        DeviceRig rig(GetParam(), {0, 1}, make_recorder);
        ASSERT_TRUE(rig.opened);
        std::vector<AreaSpec> areas;
        for (int i = 0; i < c.areas; ++i)
            areas.push_back({0x1000000 + 0x40ull * i, 8 + unsigned(i % 5)});
        fill_card(rig.card(), 0x1000000, 0x1000000 + 0x40ull * c.areas);
        const YamlFile section = node_section(areas);
        EXPECT_EQ(rig.dev->read_mem(rig.imp, section[0], "P_TQMEM"), 1);
        EXPECT_EQ(batches_of(*rig.dev), c.batches);
        for (const AreaSpec& a : areas)
            expect_exactly(rig.imp, a);
    }
}

TEST_P(MemoryReadBack, AFailedTransferFailsTheTestAndCopiesNothing)
{
    DeviceRig rig(GetParam());
    ASSERT_TRUE(rig.opened);
    // The second area runs past the end of the card's memory.
    const std::vector<AreaSpec> areas = {{0x100000, 64}, {RIG_MEMORY - 16, 64}};
    fill_card(rig.card(), 0x100000, 0x100040);
    const YamlFile section = node_section(areas);
    rig.dev->read_mem(rig.imp, section[0], "P_TQMEM");
    EXPECT_EQ(rig.mon.pio_ok, 0u);
    EXPECT_EQ(peek(*rig.imp, 0x100000, 1), MEM_FILL_BYTE);
    EXPECT_EQ(peek(*rig.imp, RIG_MEMORY - 16, 1), MEM_FILL_BYTE);
}

// One DMA transfer fills one 2 MiB host page: a larger area is read in
// pieces, and a batch whose pieces outnumber the engine's descriptors runs
// the engine more than once. Every area is read whole.
TEST_P(MemoryReadBack, AreasAboveOneTransferAreReadInPieces)
{
    DeviceRig rig(GetParam(), {0, 1}, make_recorder);
    ASSERT_TRUE(rig.opened);
    // 127 small areas and one of two pieces: 129 transfers in one batch.
    std::vector<AreaSpec> areas;
    for (int i = 0; i < 127; ++i)
        areas.push_back({0x1000000 + 0x40ull * i, 8});
    areas.push_back({0x100003, 0x1ffff9});
    fill_card(rig.card(), 0x1000000, 0x1000000 + 0x40ull * 127);
    fill_card(rig.card(), 0x100000, 0x300010);
    const YamlFile section = node_section(areas);
    EXPECT_EQ(rig.dev->read_mem(rig.imp, section[0], "P_TQMEM"), 1);
    EXPECT_EQ(rig.mon.pio_ok, 1u);
    EXPECT_EQ(batches_of(*rig.dev), (std::vector<std::pair<int, int>>{{0, 128}}));
    for (const AreaSpec& a : areas)
        expect_exactly(rig.imp, a);
}

// An area whose last byte is the last byte of card memory is inside the
// card: it is read back whole, by DMA and byte by byte alike, whatever its
// alignment.
TEST_P(MemoryReadBack, AreasThatEndWhereCardMemoryEnds)
{
    const AreaSpec areas[] = {
        {RIG_MEMORY - 8, 8}, {RIG_MEMORY - 1, 1}, {RIG_MEMORY - 0x20, 0x20}, {RIG_MEMORY - 6, 6}, {RIG_MEMORY - 3, 2}};
    for (const AreaSpec& a : areas)
        for (const char* mode : {"dma", "pio"}) {
            SCOPED_TRACE(testing::Message() << mode << " area at " << std::hex << a.address);
            DeviceRig rig(GetParam());
            ASSERT_TRUE(rig.opened);
            rig.mon.pio_trans = std::string(mode) == "pio";
            fill_card(rig.card(), RIG_MEMORY - 0x40, RIG_MEMORY);
            const YamlFile section = node_section({a});
            EXPECT_EQ(rig.dev->read_mem(rig.imp, section[0], "P_TQMEM"), 1);
            EXPECT_EQ(rig.mon.pio_ok, 1u);
            for (unsigned long long o = 0; o < a.size; ++o)
                EXPECT_EQ(peek(*rig.imp, a.address + o, 1), card_byte(a.address + o)) << "byte " << o;
            EXPECT_EQ(peek(*rig.imp, a.address - 1, 1), MEM_FILL_BYTE);
        }
}

INSTANTIATE_TEST_SUITE_P(Backends, MemoryReadBack, ::testing::Values(Backend::ASIC, Backend::KISIM), backend_name);

class CoreImages : public ::testing::TestWithParam<Backend> {};

// Where the program and the data image name one word, the card ends up with
// the word the models hold: both load the core's keys in map order.
TEST_P(CoreImages, OneOrderOnTheCardAndInTheModels)
{
    DeviceRig rig(GetParam(), {0});
    ASSERT_TRUE(rig.opened);
    const YamlFile section = yaml_parse("L_TQMEM_INST: ['1111111111111111']\n"
                                        "L_TQMEM:\n"
                                        "  INIT: [{addr: '1000', size: '8', byte: '8', data: ['2222222222222222']}]\n",
                                        "core");
    for (Node* model : {rig.imp, rig.ref}) {
        map_identity(*model->cores[0]);
        model->cores[0]->user_pre->IC = 0x1000;
    }
    EXPECT_EQ(rig.dev->write_lmem(rig.imp, 0, section[0]), 1);
    EXPECT_EQ(rig.mon.init_pseudo_mem(rig.ref, section[0], "INIT", "ATB", 0, 0), 1);
    EXPECT_EQ(peek(*rig.ref, 0x1000), 0x1111111111111111u);
    EXPECT_EQ(peek(rig.card(), 0x1000), peek(*rig.ref, 0x1000));
}

// A core image that cannot be written fails the load; the other image of
// the core is written all the same.
TEST_P(CoreImages, AMalformedImageFailsTheLoad)
{
    const char* const images[] = {
        // A repeating entry whose size is no multiple of its units.
        "L_TQMEM: {INIT: [{addr: '<00300100>', size: 'C', byte: '8', data: ['1111_1111_1111_1111']}]}\n",
        "L_TQMEM: {INIT: '0000000000000001'}\n",
        "L_TQMEM: [{addr: '300100', size: '8', byte: '8', data: ['1111111111111111']}]\n",
        "L_TQMEM_INST: '3f00000000000000'\n",
    };
    for (const char* image : images) {
        SCOPED_TRACE(image);
        DeviceRig rig(GetParam(), {0});
        ASSERT_TRUE(rig.opened);
        map_identity(*rig.imp->cores[0]);
        rig.imp->cores[0]->user_pre->IC = 0x1000;
        const std::string other = std::string(image).rfind("L_TQMEM:", 0) == 0
                                      ? "L_TQMEM_INST: ['3f00000000000000']\n"
                                      : "L_TQMEM: {INIT: [{addr: '300200', size: '8', byte: '8', data: ['3f']}]}\n";
        const YamlFile section = yaml_parse(image + other, "core");
        EXPECT_EQ(rig.dev->write_lmem(rig.imp, 0, section[0]), 0);
        if (other.rfind("L_TQMEM:", 0) == 0)
            EXPECT_EQ(peek(rig.card(), 0x300200), 0x3fu);
        else
            EXPECT_EQ(peek(rig.card(), 0x1000), 0x3f00000000000000u);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, CoreImages, ::testing::Values(Backend::ASIC, Backend::KISIM), backend_name);

}  // namespace
