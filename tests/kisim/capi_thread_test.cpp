// A running card driven through the C interface alone: created, loaded,
// started, waited for and destroyed, with a program that reaches host
// memory and the register windows from the core thread.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "tests/support/inst_encoder.h"
#include "kisim/ki_atb.h"
#include "kisim/ki_core.h"
#include "kisim/ki_node.h"
#include "kisim/kisim.h"

namespace {

using namespace isa;

constexpr unsigned long long CODE = 0x1000;
constexpr unsigned long long DATA = 0x100000;
constexpr unsigned long long VA_HOST = 0x400000;   // DMAATB page 2: the host buffer
constexpr unsigned long long VA_BAR4 = 0x800000;   // DMAATB page 4: BAR4 node record
// Mask for the offset inside a DMAATB page; ANDing with its complement gives the page base. The
// host buffer can lie anywhere in its page, so its address is split with this mask and rejoined in
// S1.
constexpr unsigned long long PAGE_OFFSET = DENT_SIZE - 1;

// The mutex guards stops. Because it is a count that stays set, a stop that comes before the test
// begins to wait is still seen.
struct stop_signal_t {
    std::mutex mutex;
    std::condition_variable cond;
    int stops = 0;
};

// Gets through arg the pointer given at registration, so that stop_signal_t must outlive the
// running core.
void on_stop(tq_core*, void* arg)
{
    auto* s = static_cast<stop_signal_t*>(arg);
    std::lock_guard<std::mutex> lock(s->mutex);
    ++s->stops;
    s->cond.notify_all();
}

// Directory 0 in 2 MiB pages; entry e from make(e).
template <typename Make>
void load_directory(tq_atb_dir_t* dir, tq_atb_entry_t* entries, Make make)
{
    // The page size code goes in from bit 1 up, with bit 0 set beside it.
    dir->data = data_t(ATB_PAGE_2M) << 1 | 1;
    for (int e = 0; e < ATB_ENTRIES; ++e)
        entries[e].data = make(e);
}

TEST(CapiThreads, ProgramLoadedRunAndReadBackThroughTheInterface)
{
    alignas(8) unsigned char host[16] = {};
    const data_t start_value = 0x0000123456789ABC;
    std::memcpy(host, &start_value, 8);
    // The range is registered before the program touches it and stays so until the node is gone.
    ASSERT_EQ(kisim_register_host_range(host, sizeof host), 0);
    const unsigned long long host_addr = reinterpret_cast<unsigned long long>(host);

    Node* node = sw_tq_init(2, 0, 0);
    ASSERT_NE(node, nullptr);
    Core* core = kisim_get_core(node, 1);
    Memory* mem = kisim_get_memory(node);

    tq_atb_dir_t dir;
    // Both tables are built in this one array, so the test relies on kisim_update_atb being done
    // with it on return.
    static tq_atb_entry_t entries[ATB_ENTRIES];
    // Identity map: entry e holds e << DENT_BITS, so CODE and DATA, both in page 0, mean the same
    // address with and without translation.
    load_directory(&dir, entries, [](int e) { return data_t(e) << DENT_BITS; });
    ASSERT_EQ(kisim_update_atb(core, &dir, entries, 0), 1);
    load_directory(&dir, entries, [](int) { return data_t(0); });
    // Only the page base fits in the entry, with the space number from bit 9. For a buffer at
    // 0x7F0000234560 the base is 0x7F0000200000, and S1 later becomes 0x400000 + 0x34560 =
    // 0x434560.
    entries[VA_HOST >> DENT_BITS].data = (host_addr & ~PAGE_OFFSET) | data_t(GX_SPACE_HOST) << 9;
    entries[VA_BAR4 >> DENT_BITS].data = BAR4_COMMON_OFFSET | data_t(GX_SPACE_BAR4) << 9;
    ASSERT_EQ(kisim_update_dmaatb(node, &dir, entries, 0), 1);

    // One value, host word 0 plus 1, is sent to host word 1, STM and DATA, so each path can be
    // checked against the same number.
    const data_t program[] = {
        word(OPC_LHM, X(3), I(3), S(1)),        // S3 := host word 0
        lea(3, I(1), S(3)),                     // S3 += 1
        word(OPC_SHM, X(3), I(3), S(1), 8),     // host word 1 := S3
        word(OPC_SHM, X(3), I(3), S(2)),        // STM := S3, under the card mutex
        word(OPC_STS, X(3), I(0), S(4)),        // card DATA := S3
        monc(),
    };
    // Stores go through the core's ATB, which must be loaded by now. The six words take 0x1000 to
    // 0x1028, with MONC last.
    for (unsigned i = 0; i < sizeof program / sizeof program[0]; ++i)
        ASSERT_EQ(kisim_memory_store8b_atb(mem, core, CODE + 8 * i, program[i]), EXC_NOML);

    const std::string trace = testing::TempDir() + "kisim_capi_thread_trace.log";
    ASSERT_TRUE(kisim_open_core_log(core, trace.c_str()));
    stop_signal_t stopped;
    // Registered before the start: a stop without the handler would leave the wait below blocked
    // for good.
    ASSERT_EQ(kisim_register_exception_handler_x_a(core, on_stop, &stopped), 1);

    // Registers change under the core mutex; the wake-up follows its release.
    pthread_mutex_lock(get_core_mutex(core));
    kisim_core_sreg_set(core, tq_s_regs(TQ_SR00 + 1), VA_HOST + (host_addr & PAGE_OFFSET));
    kisim_core_sreg_set(core, tq_s_regs(TQ_SR00 + 2), VA_BAR4);
    kisim_core_sreg_set(core, tq_s_regs(TQ_SR00 + 4), DATA);
    kisim_core_sreg_set(core, TQ_IC, CODE);
    kisim_core_sreg_set(core, TQ_EXS, EXS_RUNNING | 4);   // stop through the handler
    pthread_mutex_unlock(get_core_mutex(core));
    core_registers_updated(core);
    {
        std::unique_lock<std::mutex> lock(stopped.mutex);
        // The predicate covers both a spurious wake-up and a stop that happened before this wait.
        stopped.cond.wait(lock, [&] { return stopped.stops > 0; });
    }

    const data_t expected = start_value + 1;
    pthread_mutex_lock(get_core_mutex(core));
    const unsigned long long exs = kisim_core_sreg_get(core, TQ_EXS);
    const unsigned long long s3 = kisim_core_sreg_get(core, tq_s_regs(TQ_SR00 + 3));
    pthread_mutex_unlock(get_core_mutex(core));
    // The low two bits of EXS are the state; the exception bits stay above them after the stop.
    EXPECT_EQ(exs & 3, EXS_STOP);
    EXPECT_EQ(exs & EXC_MONC, EXC_MONC);
    EXPECT_EQ(s3, expected);
    data_t host_word1;
    std::memcpy(&host_word1, host + 8, 8);
    EXPECT_EQ(host_word1, expected);
    unsigned long long card_word = 0;
    // This read takes DATA without a core's ATB, and finds the word because the map is an
    // identity.
    EXPECT_EQ(kisim_memory_load8b(mem, DATA, &card_word), EXC_NOML);
    EXPECT_EQ(card_word, expected);
    pthread_mutex_lock(get_node_mutex(node));
    EXPECT_EQ(node->system_common_nonpre->STM, expected);
    pthread_mutex_unlock(get_node_mutex(node));

    EXPECT_TRUE(kisim_close_core_log(core));
    FILE* f = std::fopen(trace.c_str(), "r");
    ASSERT_NE(f, nullptr);
    EXPECT_NE(std::fgetc(f), EOF);   // the core traced its instructions
    std::fclose(f);
    std::remove(trace.c_str());

    // The node goes first, so no core can still reach the buffer when its range is withdrawn; core
    // and mem are not used after this.
    sw_tq_fini(node);
    EXPECT_EQ(kisim_unregister_host_range(host), 0);
}

}  // namespace
