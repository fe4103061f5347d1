// A whole card used as a host program uses it, through the C interface only:
// the host maps the translation tables, loads a program and its data into card
// memory and starts a core; the program programs a user DMA engine of its own
// core through the BAR4 register window to copy a block of card memory into a
// host buffer, polls the descriptor until the engine has finished it, works
// on the copied data and stops with MONC; the host waits for the exception
// handler and checks what the card left behind.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <ostream>
#include <vector>

#include "tests/support/inst_encoder.h"
#include "kisim/ki_atb.h"
#include "kisim/ki_core.h"
#include "kisim/kisim.h"

namespace {

using namespace isa;

// Logical addresses of the core (its ATB maps card memory one to one) and the
// card-virtual addresses of the DMAATB directory of job id 0 (2 MiB pages),
// which both the core's LHM/SHM and the user engines use.
constexpr data_t CODE = 0x1000;
constexpr data_t DATA = 0x100000;      // the block to copy, card memory page 0
constexpr data_t VA_CARD = 0x000000;   // DMAATB page 0: card memory page 0
constexpr data_t VA_HOST = 0x400000;   // DMAATB page 2: the host buffer's 2 MiB page
constexpr data_t VA_BAR4 = 0x800000;   // DMAATB page 4: the BAR4 node record
constexpr unsigned PAGE_SHIFT = 21;
constexpr data_t PAGE_OFFSET = (1ull << PAGE_SHIFT) - 1;

// The BAR4 node record as the card's register map lays it out: user engine
// k = 2 * core + channel has its ring at 0x10000 + 0x1000 k (32 bytes a
// descriptor) and its control words at 0x50000 + 0x1000 core + 16 channel.
constexpr data_t BAR4_NODE_RECORD = 0x200000;
constexpr data_t descriptor_offset(int core, int channel, int idx)
{
    return 0x10000 + 0x1000 * data_t(2 * core + channel) + 32 * data_t(idx);
}
constexpr data_t control_offset(int core, int channel)
{
    return 0x50000 + 0x1000 * data_t(core) + 16 * data_t(channel);
}

// Descriptor word 0: armed (bit 0), finished (status 14); control word 0:
// run; control word 1: next index (bits 6..0), error (bit 63).
constexpr data_t ARMED = 1;
constexpr data_t STATUS_FINISHED = 14;
constexpr data_t RUN = 1;

// DMAATB entry: page frame, address-space type in bits 11..9.
constexpr data_t SPACE_HOST = 2, SPACE_BAR4 = 4, SPACE_CARD = 6;
constexpr data_t dmaatb_entry(data_t frame, data_t space)
{
    return (frame & ~PAGE_OFFSET) | space << 9;
}

constexpr tq_s_regs SR(unsigned n)
{
    return tq_s_regs(TQ_SR00 + int(n));
}

// Program registers set by the host.
constexpr unsigned R_BAR4 = 1;   // VA_BAR4
constexpr unsigned R_HOST = 2;   // card-virtual address of the host buffer
// Registers the program leaves for the host.
constexpr unsigned R_TMP = 3;
constexpr unsigned R_WORD = 4;       // host word 1 read back with LHM
constexpr unsigned R_RESULT = 5;     // 3 * R_WORD + 7
constexpr unsigned R_STATUS = 10;    // last descriptor word 0 polled
constexpr unsigned R_CONTROL = 13;   // control word 1 after the transfer

struct dma_case_t {
    const char* name;
    unsigned cores;
    int core, channel, idx;   // the engine the program uses and its first descriptor
    unsigned len;             // bytes to copy
    unsigned src_off;         // from DATA + src_off
};

// Test names and failure messages show the case by its name.
void PrintTo(const dma_case_t& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<data_t> dma_program(const dma_case_t& c)
{
    const data_t desc = descriptor_offset(c.core, c.channel, c.idx);
    const data_t ctl = control_offset(c.core, c.channel);
    auto shm = [](unsigned reg, unsigned base, data_t off) {
        return word(OPC_SHM, X(reg), I(3), S(base), uint32_t(off));
    };
    auto lhm = [](unsigned reg, unsigned base, data_t off) {
        return word(OPC_LHM, X(reg), I(3), S(base), uint32_t(off));
    };
    const data_t poll = CODE + 8 * 11;
    return {
        lea(R_TMP, I(0), I(0), int32_t(c.len)),                   // 0: length
        shm(R_TMP, R_BAR4, desc + 8),
        lea(R_TMP, I(0), I(0), int32_t(VA_CARD + DATA + c.src_off)),   // source
        shm(R_TMP, R_BAR4, desc + 16),
        shm(R_HOST, R_BAR4, desc + 24),                            // destination
        lea(R_TMP, I(0), I(0), c.idx),                             // 5: first descriptor
        shm(R_TMP, R_BAR4, ctl + 8),
        lea(R_TMP, I(0), I(0), int32_t(ARMED)),
        shm(R_TMP, R_BAR4, desc),                                  // armed
        lea(R_TMP, I(0), I(0), int32_t(RUN)),
        shm(R_TMP, R_BAR4, ctl),                                   // 10: run
        lhm(R_STATUS, R_BAR4, desc),                               // 11: poll
        word(OPC_AND, X(11), S(R_STATUS), M(60, 1)),               // status bits 3..0
        lea(12, I(-int(STATUS_FINISHED)), S(11)),
        bc(OPC_BC, NE, S(12), I(0), int32_t(poll)),                // until finished
        lhm(R_CONTROL, R_BAR4, ctl + 8),
        lhm(R_WORD, R_HOST, 8),                                    // the copied word 1
        word(OPC_MPY, X(R_RESULT), I(3), S(R_WORD)),
        lea(R_RESULT, I(7), S(R_RESULT)),
        monc(),
    };
}

// What the card's threads report to the host: the core's stop through the
// exception handler, the engine's descriptors through the user-DMA handler.
struct card_signals_t {
    std::mutex mutex;
    std::condition_variable cond;
    int stops = 0;
    int descriptors = 0;
    tq_core* dma_core = nullptr;   // the core whose engine reported
};

card_signals_t* g_signals = nullptr;   // the user-DMA handler takes no argument

void on_stop(tq_core*, void* arg)
{
    auto* s = static_cast<card_signals_t*>(arg);
    std::lock_guard<std::mutex> lock(s->mutex);
    ++s->stops;
    s->cond.notify_all();
}

// A host's completion handler pokes the core and the engines, as host code
// may: both wake-ups take locks that a running core's LHM also wants.
void on_descriptor(tq_core* core)
{
    core_registers_updated(core);
    dma_registers_updated(kisim_get_node(core));
    std::lock_guard<std::mutex> lock(g_signals->mutex);
    ++g_signals->descriptors;
    g_signals->dma_core = core;
    g_signals->cond.notify_all();
}

// Directory 0 in 2 MiB pages from address 0, job id 0; the entries as given.
tq_atb_dir_t directory_zero()
{
    return tq_atb_dir_t{data_t(ATB_PAGE_2M) << 1 | 1};
}

// Card data: byte i of the block at DATA is 0x40 + i, with the top bit set in
// word 1 so that sign and byte order both show.
unsigned char data_byte(unsigned i)
{
    return (unsigned char)((i / 8 == 1 ? 0x80 : 0x40) + i);
}

data_t data_word(unsigned w)
{
    data_t v = 0;
    for (unsigned b = 8; b-- > 0;)
        v = v << 8 | data_byte(8 * w + b);   // card memory is little-endian
    return v;
}

constexpr unsigned HOST_BYTES = 64;
constexpr unsigned char HOST_FILL = 0xEE;

class CapiEndToEnd : public testing::TestWithParam<dma_case_t> {};

TEST_P(CapiEndToEnd, ProgramCopiesCardMemoryToTheHostWithItsOwnDmaEngine)
{
    const dma_case_t& c = GetParam();
    alignas(HOST_BYTES) unsigned char host[HOST_BYTES];
    std::memset(host, HOST_FILL, sizeof host);
    ASSERT_EQ(kisim_register_host_range(host, sizeof host), 0);
    const data_t host_addr = reinterpret_cast<data_t>(host);

    Node* node = sw_tq_init(c.cores, 0, 0);
    ASSERT_NE(node, nullptr);
    Core* core = kisim_get_core(node, unsigned(c.core));
    ASSERT_NE(core, nullptr);
    Memory* mem = kisim_get_memory(node);

    // The core's ATB: logical = physical card address.
    tq_atb_dir_t dir = directory_zero();
    tq_atb_entry_t entries[ATB_ENTRIES];
    for (int e = 0; e < ATB_ENTRIES; ++e)
        entries[e].data = data_t(e) << PAGE_SHIFT;
    ASSERT_EQ(kisim_update_atb(core, &dir, entries, 0), 1);
    // The DMAATB: card memory, the host buffer's page and the BAR4 node record;
    // every other page invalid (bit 0).
    for (int e = 0; e < ATB_ENTRIES; ++e)
        entries[e].data = 1;
    entries[VA_CARD >> PAGE_SHIFT].data = dmaatb_entry(0, SPACE_CARD);
    entries[VA_HOST >> PAGE_SHIFT].data = dmaatb_entry(host_addr, SPACE_HOST);
    entries[VA_BAR4 >> PAGE_SHIFT].data = dmaatb_entry(BAR4_NODE_RECORD, SPACE_BAR4);
    ASSERT_EQ(kisim_update_dmaatb(node, &dir, entries, 0), 1);

    const std::vector<data_t> program = dma_program(c);
    for (std::size_t i = 0; i < program.size(); ++i)
        ASSERT_EQ(kisim_memory_store8b(mem, CODE + 8 * i, program[i]), EXC_NOML);
    for (unsigned w = 0; w < 4; ++w)
        ASSERT_EQ(kisim_memory_store8b(mem, DATA + 8 * w, data_word(w)), EXC_NOML);

    card_signals_t signals;
    g_signals = &signals;
    ASSERT_EQ(kisim_register_exception_handler_x_a(core, on_stop, &signals), 1);
    ASSERT_EQ(kisim_register_udma_int_handler(core, on_descriptor), 1);
    pthread_mutex_lock(get_core_mutex(core));
    kisim_core_sreg_set(core, SR(R_BAR4), VA_BAR4);
    kisim_core_sreg_set(core, SR(R_HOST), VA_HOST + (host_addr & PAGE_OFFSET));
    kisim_core_sreg_set(core, TQ_IC, CODE);
    kisim_core_sreg_set(core, TQ_EXS, EXS_RUNNING | 4);   // stop through the handler
    pthread_mutex_unlock(get_core_mutex(core));
    core_registers_updated(core);
    {
        // A hang guard only: the run takes milliseconds.
        std::unique_lock<std::mutex> lock(signals.mutex);
        ASSERT_TRUE(signals.cond.wait_for(lock, std::chrono::seconds(60), [&] {
            return signals.stops > 0 && signals.descriptors > 0;
        }));
        EXPECT_EQ(signals.stops, 1);
        EXPECT_EQ(signals.descriptors, 1);
        EXPECT_EQ(signals.dma_core, core);
    }

    // The engine keeps byte order: host byte i is card byte src_off + i; the
    // bytes behind the block are untouched.
    for (unsigned i = 0; i < HOST_BYTES; ++i) {
        const unsigned char expected = i < c.len ? data_byte(c.src_off + i) : HOST_FILL;
        EXPECT_EQ(host[i], expected) << "host byte " << i;
    }

    pthread_mutex_lock(get_core_mutex(core));
    const data_t exs = kisim_core_sreg_get(core, TQ_EXS);
    const data_t status = kisim_core_sreg_get(core, SR(R_STATUS));
    const data_t control = kisim_core_sreg_get(core, SR(R_CONTROL));
    const data_t copied = kisim_core_sreg_get(core, SR(R_WORD));
    const data_t result = kisim_core_sreg_get(core, SR(R_RESULT));
    pthread_mutex_unlock(get_core_mutex(core));
    EXPECT_EQ(exs & 3, EXS_STOP);
    EXPECT_EQ(exs & EXC_MONC, EXC_MONC);
    EXPECT_EQ(exs & ~(EXC_MONC | 0xFF), 0u) << std::hex << exs;   // nothing else raised
    // Finished without an exception; the engine moved on to the next
    // descriptor (128 wraps to 0) without raising its error bit.
    EXPECT_EQ(status, STATUS_FINISHED);
    EXPECT_EQ(control, data_t((c.idx + 1) % 128));
    // LHM reads host memory little-endian: host bytes 8..15, which the copy
    // filled from card bytes src_off + 8 ...
    data_t expected_word = 0;
    for (unsigned b = 8; b-- > 0;)
        expected_word = expected_word << 8 | data_byte(c.src_off + 8 + b);
    EXPECT_EQ(copied, expected_word);
    EXPECT_EQ(result, 3 * expected_word + 7);
    // The source is left as it was.
    for (unsigned w = 0; w < 4; ++w) {
        unsigned long long v = 0;
        EXPECT_EQ(kisim_memory_load8b(mem, DATA + 8 * w, &v), EXC_NOML);
        EXPECT_EQ(v, data_word(w)) << "card word " << w;
    }

    EXPECT_EQ(kisim_unregister_host_range(host), 0);
    sw_tq_fini(node);
    g_signals = nullptr;
}

// Units of 8 bytes when the length and both addresses allow, else 4 bytes.
INSTANTIATE_TEST_SUITE_P(
    Engines, CapiEndToEnd,
    testing::Values(dma_case_t{"core0_ch0_8byte_units", 1, 0, 0, 0, 24, 0},
                    dma_case_t{"core1_ch1_4byte_units", 2, 1, 1, 5, 20, 0},
                    dma_case_t{"core1_ch0_unaligned_source_last_slot", 2, 1, 0, 127, 16, 4}),
    [](const testing::TestParamInfo<dma_case_t>& info) { return info.param.name; });

}  // namespace
