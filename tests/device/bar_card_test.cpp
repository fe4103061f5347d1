// The emulated card behind the windows: its register image and its memory,
// reached through the unchanged Asic path.
#include <unistd.h>

#include <chrono>
#include <thread>

#include "device/device_access.h"
#include "kisim/ki_core.h"
#include "kisim/kisim.h"
#include "tests/device/device_fixture.h"

namespace {

constexpr unsigned long long PSW_WRITABLE = 0xCD00FFFF00003FFFull;

TEST_F(DeviceTest, RegisterImageRoundTrip)
{
    const int core = 1;
    Core* c = kisim_get_core(card, core);
    // Every scalar register, a vector register's elements, the status word.
    char name[32];
    for (int r = 0; r < 64; ++r) {
        std::snprintf(name, sizeof name, "SR%02d", r);
        dev.write_bar(2, name, 0x0101010101010101ull * unsigned(r + 1), core, 0, 1, 0, 8);
    }
    for (int e = 0; e < 256; e += 17) {
        std::snprintf(name, sizeof name, "VR07_%03d", e);
        dev.write_bar(2, name, ~0ull - unsigned(e), core, 0, 1, 0, 8);
    }
    dev.write_bar(2, "PSW", ~0ull, core, 0, 1, 0, 8);
    dev.write_bar(2, "ATB03_004", 0xABC000, core, 0, 1, 0, 8);
    dev.write_bar(4, "HCR", 0x5, core, 0, 1, 0, 8);

    for (int r = 0; r < 64; ++r) {
        std::snprintf(name, sizeof name, "SR%02d", r);
        unsigned long long v = 0;
        dev.read_bar(2, name, &v, core, 0, 4, 0, 8);
        EXPECT_EQ(v, 0x0101010101010101ull * unsigned(r + 1)) << name;
        EXPECT_EQ(kisim_core_sreg_get(c, tq_s_regs(TQ_SR00 + r)), v) << name;
    }
    for (int e = 0; e < 256; e += 17) {
        std::snprintf(name, sizeof name, "VR07_%03d", e);
        unsigned long long v = 0;
        dev.read_bar(2, name, &v, core, 0, 4, 0, 8);
        EXPECT_EQ(v, ~0ull - unsigned(e)) << name;
        EXPECT_EQ(kisim_core_vreg_get(c, TQ_VR, 7, e), v);
    }
    unsigned long long v = 0;
    dev.read_bar(2, "PSW", &v, core, 0, 4, 0, 8);
    EXPECT_EQ(v, PSW_WRITABLE);      // only the writable bits take the store
    EXPECT_EQ(c->system_protect_pre->ATB[3][4], 0xABC000u);
    dev.read_bar(4, "HCR", &v, core, 0, 4, 0, 8);
    EXPECT_EQ(v, c->system_protect_nonpre->HCR);
    // Another core's registers are untouched.
    EXPECT_EQ(kisim_core_sreg_get(kisim_get_core(card, 0), TQ_SR00), 0u);
}

TEST_F(DeviceTest, NarrowAndUnalignedRegisterAccesses)
{
    const data_t* sr = kisim_get_core_reg(kisim_get_core(card, 0))->SR;
    dev.write_bar(2, "DIRECT", 0x1122334455667788ull, 0, 0, 1, 0x1400, 8);      // SR00
    dev.write_bar(2, "DIRECT", 0xAAAA, 0, 0, 1, 0x1402, 2);
    EXPECT_EQ(sr[0], 0x11223344AAAA7788ull);
    unsigned long long v = 0;
    dev.read_bar(2, "DIRECT", &v, 0, 0, 5, 0x1404, 4);
    EXPECT_EQ(v, 0x11223344u);
    dev.read_bar(2, "DIRECT", &v, 0, 0, 5, 0x1401, 1);
    EXPECT_EQ(v, 0x11223377u);
    // An access across two registers.
    dev.write_bar(2, "DIRECT", 0x0102030405060708ull, 0, 0, 1, 0x140C, 8);
    EXPECT_EQ(sr[0], 0x11223344AAAA7788ull);
    EXPECT_EQ(sr[1], 0x0506070800000000ull);
    EXPECT_EQ(sr[2], 0x01020304ull);
}

// A stopped core's EXS set to running starts the core's thread; the core
// then stops by itself (its first fetch finds no translation).
TEST_F(DeviceTest, ExsStoreStartsTheCore)
{
    unsigned long long exs = 0;
    dev.read_bar(4, "EXS", &exs, 2, 0, 4, 0, 8);
    ASSERT_EQ(exs & 3, EXS_STOP);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));     // the core thread sleeps by now
    dev.write_bar(4, "EXS", EXS_RUNNING, 2, 0, 1, 0, 8);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        dev.read_bar(4, "EXS", &exs, 2, 0, 4, 0, 8);
    } while ((exs & 3) != EXS_STOP && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(exs & 3, EXS_STOP);
    EXPECT_NE(exs & ~3ull, 0u);     // stopped by an exception, so it did run
    // A running-core rule check needs no program: a stopped core takes stores.
    dev.write_bar(2, "SR00", 42, 2, 0, 1, 0, 8);
    EXPECT_EQ(kisim_core_sreg_get(kisim_get_core(card, 2), TQ_SR00), 42u);
}

// Starting the privileged DMA engine through its control register wakes the
// card's DMA thread: a descriptor copying card memory finishes by itself.
// The second copy starts when the thread surely sleeps.
TEST_F(DeviceTest, DmaControlStoreWakesTheEngine)
{
    Memory* mem = kisim_get_memory(card);
    constexpr unsigned long long CARD_MEMORY_SPACE = 6;
    constexpr unsigned long long ARMED = 1, FINISHED = 14, RUN = 1;
    char name[32];
    for (int d = 0; d < 2; ++d) {
        const unsigned long long from = 0x1000 + 0x100 * unsigned(d), to = 0x2000 + 0x100 * unsigned(d);
        kisim_memory_store8b(mem, from, 0xFEEDFACECAFE0000ull + unsigned(d));
        auto desc = [&](int word, unsigned long long value) {
            std::snprintf(name, sizeof name, "DMADESP_%03d_%d", d, word);
            dev.write_bar(4, name, value, 0, 0, 1, 0, 8);
        };
        desc(1, 8 | CARD_MEMORY_SPACE << 40 | CARD_MEMORY_SPACE << 36);
        desc(2, from);
        desc(3, to);
        desc(0, ARMED);
        dev.write_bar(4, "DMACTLP_1", unsigned(d), 0, 0, 1, 0, 8);
        dev.write_bar(4, "DMACTLP_0", RUN, 0, 0, 1, 0, 8);
        unsigned long long status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::snprintf(name, sizeof name, "DMADESP_%03d_0", d);
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            dev.read_bar(4, name, &status, 0, 0, 4, 0, 8);
        } while ((status & 0xF) != FINISHED && std::chrono::steady_clock::now() < deadline);
        ASSERT_EQ(status & 0xF, FINISHED) << d;
        unsigned long long v = 0;
        kisim_memory_load8b(mem, to, &v);
        EXPECT_EQ(v, 0xFEEDFACECAFE0000ull + unsigned(d));
        dev.write_bar(4, "DMACTLP_0", 0, 0, 0, 1, 0, 8);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

struct MemoryCase {
    unsigned long long address;
    int size;
    unsigned long long value;
};

// Card addresses far above the first window position, unaligned and of
// every width; the card memory itself is the oracle.
const MemoryCase MEMORY[] = {
    {0x10, 8, 0x1111111111111111ull},
    {0x8000018, 8, 0x2222222222222222ull},
    {0x8000021, 4, 0x33333333},
    {0xC7FFFFE, 2, 0x4444},
    {0x123456789 & 0x3FFFFFFF, 1, 0x55},
    {0x3FFFFFF8, 8, 0x6666666666666666ull},
    {0x2BFFFFFD, 4, 0x77777777},        // across a 64 MiB page boundary of the card
};

void memory_round_trip(DeviceTest& t, Asic& dev, Node* card, unsigned mode)
{
    Memory* mem = kisim_get_memory(card);
    for (const MemoryCase& c : MEMORY)
        dev.write_bar01(c.address, c.value, 0, c.size, mode);
    for (const MemoryCase& c : MEMORY) {
        unsigned long long v = 0;
        dev.read_bar01(c.address, &v, 0, c.size, mode, 0);
        EXPECT_EQ(v, c.value) << std::hex << c.address << " mode " << mode;
        unsigned long long actual = 0;
        for (int i = c.size - 1; i >= 0; --i) {
            unsigned long long byte = 0;
            kisim_memory_load1b(mem, c.address + unsigned(i), &byte);
            actual = actual << 8 | byte;
        }
        EXPECT_EQ(actual, c.value) << std::hex << c.address << " mode " << mode;
    }
    (void)t;
}

TEST_F(DeviceTest, CardMemoryInSmallPages)
{
    dev.write_bar(2, "PCIATBA", 0, 0, 0, 1, 0, 8);
    memory_round_trip(*this, dev, card, 0);
}

TEST_F(DeviceTest, CardMemoryInLargePages)
{
    dev.write_bar(2, "PCIATBA", 1, 0, 0, 1, 0, 8);
    unsigned long long a = 0;
    dev.read_bar(2, "PCIATBA", &a, 0, 0, 4, 0, 8);
    ASSERT_EQ(a & 1, 1u);
    memory_round_trip(*this, dev, card, 1);
}

TEST_F(DeviceTest, LockedOperationsOnCardMemory)
{
    const unsigned long long address = 0x10000040;      // window offset 0x40 once placed
    dev.write_bar01(address, 40, 0, 8, 0);
    unsigned char* at = static_cast<unsigned char*>(dev.bar[0][0]) + (address % BAR01_SIZE);
    EXPECT_EQ(pio_atomic(at, PioAtomicOp::FETCH_ADD, 8, 2, 0), 40u);
    EXPECT_EQ(pio_atomic(at, PioAtomicOp::SWAP, 8, 7, 0), 42u);
    EXPECT_EQ(pio_atomic(at, PioAtomicOp::COMPARE_SWAP, 8, 9, 6), 7u);     // no match: unchanged
    EXPECT_EQ(pio_atomic(at, PioAtomicOp::COMPARE_SWAP, 8, 9, 7), 7u);
    EXPECT_EQ(pio_atomic(at, PioAtomicOp::FETCH_ADD, 4, 0xFFFFFFFF, 0), 9u);  // 32 bits wide
    unsigned long long v = 0;
    kisim_memory_load8b(kisim_get_memory(card), address, &v);
    EXPECT_EQ(v, 8u);
}

TEST_F(DeviceTest, AccessBesideTheAccessPrimitiveFaults)
{
    EXPECT_DEATH((void)*static_cast<volatile unsigned char*>(dev.bar[2][0]), "");
}

}  // namespace
