// Clearing, starting and polling a card on every backend.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "device/device_model.h"
#include "kisim/kisim.h"
#include "monitor/ft_yaml.h"
#include "tests/support/card_memory.h"
#include "tests/support/inst_encoder.h"
#include "write_recorder.h"

namespace {

using namespace isa;

const YamlNode& empty_document()
{
    static const YamlFile file = yaml_parse("{}", "empty");
    return file[0];
}

class CardRun : public ::testing::TestWithParam<Backend> {};

// Core c of the card runs S1 := S1 + 1 forever from CODE.
void prepare_counting_core(Node& card, int c);

TEST_P(CardRun, ClearResetsTheNodeRegistersThenEachCoreInOrder)
{
    DeviceRig rig(GetParam(), {2, 5}, make_write_recorder);
    ASSERT_TRUE(rig.opened);
    rig.imp->system_common_pre->PCIATBA = 1;
    recording(*rig.dev) = true;
    rig.dev->clear(RIG_SLOT, -1);
    const unsigned long long ones = ~0ull;
    std::vector<RecordedWrite> expected = {
        {2, "PCIATBA", 1, 0, 1}, {4, "DMACTLP_0", 2, 0, 1}, {4, "DMACTLP_1", 0, 0, 1}};
    // The stopped engine's descriptors: none keeps a transfer of the test
    // before.
    char descriptor_word[32];
    for (int n = 0; n < 128; ++n)
        for (int w = 0; w < 4; ++w) {
            std::snprintf(descriptor_word, sizeof descriptor_word, "DMADESP_%03d_%d", n, w);
            expected.push_back({4, descriptor_word, 0, 0, 1});
        }
    for (const RecordedWrite& w : std::vector<RecordedWrite>{
             {4, "PCISYMR0", 0xFFFFFFFF, 0, 1}, {4, "PCISYAR0", 0xffff8, 0, 1}, {4, "PCIEXC0", ones, 0, 1},
             {4, "PCIEXC1", ones, 0, 1}, {4, "INTVEC0", ones, 0, 1}, {4, "INTVEC1", ones, 0, 1},
             {4, "INTVEC2", ones, 0, 1}})
        expected.push_back(w);
    for (int i = 0; i < 16; ++i)
        expected.push_back({4, "TPHT" + std::string(i < 10 ? "0" : "") + std::to_string(i), 0, 0, 1});
    for (int c : {2, 5})
        for (const RecordedWrite& w : std::vector<RecordedWrite>{
                 {4, "EXS", 0xE1, c, 1}, {2, "SAR", 0, c, 1}, {4, "HCR", 0, c, 1}, {4, "EXSRAR", 0, c, 1},
                 {4, "JIDR", 0, c, 1}, {4, "DIDR", 0, c, 1}})
            expected.push_back(w);
    // The card's own flushing writes (none for register-only sequences) are
    // not part of the sequence.
    EXPECT_EQ(recorded(*rig.dev), expected);

    // One core: the node registers and that core only.
    recorded(*rig.dev).clear();
    rig.dev->clear(RIG_SLOT, 3);
    const size_t node_writes = 26 + 128 * 4;
    ASSERT_EQ(recorded(*rig.dev).size(), node_writes + 6u);
    EXPECT_EQ(recorded(*rig.dev)[node_writes].core, 3);
    EXPECT_EQ(recorded(*rig.dev).back(), (RecordedWrite{4, "DIDR", 0, 3, 1}));
    EXPECT_EQ(rig.card().cores[3]->user_nonpre->EXS, 0xE1u);
}

// Sets a core's EXS on the card as the card itself would.
void set_card_exs(Node& card, int core, unsigned long long exs)
{
    const auto lock = card.cores[core]->lock_from_outside();
    card.cores[core]->user_nonpre->EXS = exs;
}

void set_card_descriptor(Node& card, unsigned long long* word, unsigned long long value)
{
    const std::lock_guard<std::mutex> lock(card.mutex);
    *word = value;
}

TEST_P(CardRun, IsStoppedOverCoreStatesAndDescriptorStatuses)
{
    DeviceRig rig(GetParam(), {0, 1});
    ASSERT_TRUE(rig.opened);
    Node& card = rig.card();
    // Both cores really run (a state other than stopped does not stay put
    // on a simulated core).
    for (int c : {0, 1}) {
        prepare_counting_core(card, c);
        set_card_exs(card, c, 2);
        core_registers_updated(card.cores[c]);
    }
    EXPECT_EQ(rig.dev->is_stopped(RIG_SLOT, -1), 0u);
    set_card_exs(card, 0, 5);   // state bits 01 are stopped, whatever lies above
    EXPECT_EQ(rig.dev->is_stopped(RIG_SLOT, -1), 0u);
    set_card_exs(card, 1, 0xE5);
    EXPECT_EQ(rig.dev->is_stopped(RIG_SLOT, -1), 1u);
    // A core seen stopped stays stopped.
    set_card_exs(card, 0, 2);
    core_registers_updated(card.cores[0]);
    EXPECT_EQ(rig.dev->is_stopped(RIG_SLOT, 0), 1u);
    set_card_exs(card, 0, 1);

    // The test programs privileged descriptor 7 and user descriptor 5 of
    // engine 3 (core 1, engine 1).
    rig.mon.dma_idle[RIG_SLOT] = 0;
    model_store_raw(rig.cnt, 4, 0x208000 + 7 * 0x20, 3);
    model_store_raw(rig.cnt, 4, 0x210000 + 3 * 0x1000 + 5 * 0x20, 3);
    unsigned long long& pdesc = card.system_common_nonpre->DMADESP[7][0];
    unsigned long long& udesc = card.system_common_nonpre->DMADES.desc[3][5][0];
    const struct {
        unsigned long long p, u;
        unsigned result;
    } statuses[] = {
        {15, 14, 0},   // 15 is not finished
        {14, 15, 0},
        {0, 14, 1},    // 0 and 14 are finished
        {14, 15, 1},   // a user descriptor once done is not read again
        {0x1E, 15, 1},
        {1, 15, 0},    // privileged descriptors are read on every call
    };
    for (const auto& st : statuses) {
        set_card_descriptor(card, &pdesc, st.p);
        set_card_descriptor(card, &udesc, st.u);
        rig.mon.dma_idle[RIG_SLOT] = 0;   // as for a test that programs DMA
        EXPECT_EQ(rig.dev->is_stopped(RIG_SLOT, -1), st.result) << st.p << " " << st.u;
        EXPECT_EQ(rig.mon.dma_idle[RIG_SLOT], st.result);
    }
    // The card keeps its state for the next test: cores stopped, nothing armed.
    set_card_descriptor(card, &pdesc, 0);
    set_card_descriptor(card, &udesc, 0);
    for (int c : {0, 1})
        set_card_exs(card, c, 1);
}

constexpr data_t CODE = 0x10000;

// Core c of the card runs S1 := S1 + 1 forever from CODE.
void prepare_counting_core(Node& card, int c)
{
    load_program(card, CODE, {lea(1, I(1), S(1)), bc(OPC_BC, ALWAYS, I(0), I(0), CODE)});
    const auto lock = card.cores[c]->lock_from_outside();
    map_identity(*card.cores[c]);
    card.cores[c]->user_pre->IC = CODE;
}

unsigned long long counter_of(Node& card, int c)
{
    const auto lock = card.cores[c]->lock_from_outside();
    return card.cores[c]->user_pre->SR[1];
}

bool counts(Node& card, int c)
{
    for (int i = 0; i < 400; ++i) {
        if (counter_of(card, c) > 100)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST_P(CardRun, StartRunsTheCoresAndSkipsStillOnes)
{
    DeviceRig rig(GetParam(), {0, 1, 2});
    ASSERT_TRUE(rig.opened);
    Node& card = rig.card();
    for (int c : {0, 1})
        prepare_counting_core(card, c);
    rig.imp->cores[0]->user_nonpre->EXS = 2;   // running
    // State 0 runs too; the simulator backend wakes the core for it.
    rig.imp->cores[1]->user_nonpre->EXS = GetParam() == Backend::KISIM ? 0 : 2;
    rig.imp->cores[2]->still = 1;
    ASSERT_EQ(rig.dev->start(rig.imp, empty_document()), 1);
    EXPECT_TRUE(counts(card, 0));
    EXPECT_TRUE(counts(card, 1));
    EXPECT_EQ(rig.mon.stopped[RIG_SLOT][2], 1u);
    EXPECT_EQ(counter_of(card, 2), 0u);
    for (int c : {0, 1})
        set_card_exs(card, c, 1);
}

// The monitor stops a core that does not finish by storing EXS: the store
// lands although the core runs, and the core stays stopped.
TEST_P(CardRun, StoreToExsStopsARunningCore)
{
    DeviceRig rig(GetParam(), {0});
    ASSERT_TRUE(rig.opened);
    Node& card = rig.card();
    prepare_counting_core(card, 0);
    rig.imp->cores[0]->user_nonpre->EXS = 2;
    ASSERT_EQ(rig.dev->start(rig.imp, empty_document()), 1);
    ASSERT_TRUE(counts(card, 0));
    rig.dev->write_bar(BAR4, "EXS", 0xE1, 0, RIG_SLOT, BAR_FLAG_ANY, 0, 8);
    EXPECT_EQ(rig.dev->is_stopped(RIG_SLOT, 0), 1u);
    const auto lock = card.cores[0]->lock_from_outside();
    EXPECT_EQ(card.cores[0]->user_nonpre->EXS, 0xE1u);
}

INSTANTIATE_TEST_SUITE_P(Backends, CardRun, ::testing::Values(Backend::ASIC, Backend::KISIM), backend_name);

TEST(CardStart, PresetsComeBeforeAnyCoreStarts)
{
    DeviceRig rig(Backend::ASIC, {0, 1, 2}, make_write_recorder);
    ASSERT_TRUE(rig.opened);
    rig.imp->cores[0]->exs_preset = 0x10;
    rig.imp->cores[2]->exs_preset = 0x20;
    for (int c : {0, 1, 2})
        rig.imp->cores[c]->user_nonpre->EXS = 1;
    recording(*rig.dev) = true;
    rig.dev->start(rig.imp, empty_document());
    const std::vector<RecordedWrite> expected = {
        {4, "EXS", 0x10, 0, 4}, {4, "EXS", 0x20, 2, 4}, {4, "EXS", 1, 0, 1}, {4, "EXS", 1, 1, 1}, {4, "EXS", 1, 2, 1}};
    EXPECT_EQ(recorded(*rig.dev), expected);
}

}  // namespace
