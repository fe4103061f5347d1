// The C interface on cards without threads: logs, getters, memory, handlers,
// registers, translation tables, host ranges and the fixed answers.
#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

#include "card_fixture.h"
#include "kisim/ki_host_mem.h"
#include "kisim/kisim.h"

// Drives the C interface one group of functions at a time and checks each result by a second
// route: the card's own fields, another access path to the same memory, or the text and open
// descriptors a log leaves behind. A card from make_card lives for one test and is destroyed with
// it, so the order of the tests does not matter. Return conventions differ between groups: memory
// calls give an exception code, table and handler calls give 1 for success, and host range calls
// give 0 or -1. The wake-up test alone starts a thread, to stand where a core thread would wait.
extern "C" int capi_c_round_trip(void);

namespace {

std::string temp_path(const char* name)
{
    return testing::TempDir() + "kisim_capi_" + name;
}

// Opens the file a second time, so it sees only what the log's own stream has already written out.
// A file that cannot be opened gives an empty string, which fails the comparisons below instead of
// crashing them.
std::string file_text(const std::string& path)
{
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        char buf[256];
        std::size_t n;
        // A zero count ends the loop at end of file and on a read error alike.
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

// Open descriptors of this process: a file left open shows up here.
long open_files()
{
    // The iterator holds a descriptor of its own while it counts, so the result is one too high
    // every time. Compare two results with each other; the number alone means little.
    const std::filesystem::directory_iterator fds("/proc/self/fd");
    return long(std::distance(begin(fds), end(fds)));
}

TEST(CapiLogs, CoreLogClosesOncePerOpen)
{
    auto card = make_card(1);
    Core* core = kisim_get_core(card.get(), 0);
    EXPECT_FALSE(kisim_close_core_log(core));
    const std::string a = temp_path("core_a.log"), b = temp_path("core_b.log");
    // Taken after the card exists, so that only the log files change the count from here on.
    const long before = open_files();
    EXPECT_TRUE(kisim_open_core_log(core, a.c_str()));
    // Reopening replaces the file; the old one is closed, not left open.
    EXPECT_TRUE(kisim_open_core_log(core, b.c_str()));
    EXPECT_EQ(open_files(), before + 1);
    EXPECT_TRUE(kisim_close_core_log(core));
    EXPECT_EQ(open_files(), before);
    EXPECT_FALSE(kisim_close_core_log(core));
    EXPECT_FALSE(kisim_open_core_log(core, "/nonexistent-dir/x.log"));
    // A failed open leaves no log behind, so there is nothing to close.
    EXPECT_FALSE(kisim_close_core_log(core));
    std::remove(a.c_str());
    std::remove(b.c_str());
}

TEST(CapiLogs, CardLogIsReplacedAndClosedWithTheCard)
{
    auto card = make_card(1);
    const std::string a = temp_path("card_a.log"), b = temp_path("card_b.log");
    EXPECT_EQ(kisim_open_log(card.get(), "/nonexistent-dir/x.log"), 0);
    EXPECT_EQ(kisim_open_log(card.get(), a.c_str()), 1);
    std::fputs("first\n", card->log_file);   // line-buffered: on disk at once
    EXPECT_EQ(file_text(a), "first\n");
    // This count already includes the first log. Replacing it must close one file and open one,
    // which leaves the count equal.
    const long with_one = open_files();
    EXPECT_EQ(kisim_open_log(card.get(), b.c_str()), 1);
    EXPECT_EQ(open_files(), with_one);
    std::fputs("second\n", card->log_file);
    EXPECT_EQ(file_text(b), "second\n");
    // Destroying the card is the only thing that closes its log here, so the count must drop by
    // one.
    card.reset();
    EXPECT_EQ(open_files(), with_one - 1);
    std::remove(a.c_str());
    std::remove(b.c_str());
}

// A trace or card log replaced while text it was given is still unwritten
// (here on a device that is always full) is closed checked: the open that
// replaces it answers false with the reason, and the new file is open.
TEST(CapiLogs, ReplacingALogThatLostItsTextFails)
{
    auto card = make_card(1);
    Core* core = kisim_get_core(card.get(), 0);
    const std::string a = temp_path("replacing_a.log"), b = temp_path("replacing_b.log");

    // Opening this device succeeds; only writing to it fails, with ENOSPC. The loss therefore
    // shows when the held text is flushed.
    ASSERT_TRUE(kisim_open_core_log(core, "/dev/full"));
    std::fputs("a trace line\n", core->trace_file);
    // Cleared first, so that the value checked below can only come from the call in between.
    errno = 0;
    EXPECT_FALSE(kisim_open_core_log(core, a.c_str()));
    EXPECT_EQ(errno, ENOSPC);
    // False does not mean that no log is open here: the new file has already taken the old one's
    // place.
    EXPECT_NE(core->trace_file, nullptr);
    std::fputs("kept\n", core->trace_file);
    // Closing flushes the trace line, so it has to come before the file is read back.
    EXPECT_TRUE(kisim_close_core_log(core));
    EXPECT_EQ(file_text(a), "kept\n");

    ASSERT_EQ(kisim_open_log(card.get(), "/dev/full"), 1);
    std::fputs("a line not yet ended", card->log_file);   // line-buffered: still held
    errno = 0;
    EXPECT_EQ(kisim_open_log(card.get(), b.c_str()), 0);
    EXPECT_EQ(errno, ENOSPC);
    ASSERT_NE(card->log_file, nullptr);
    std::fputs("kept\n", card->log_file);
    EXPECT_EQ(file_text(b), "kept\n");
    std::remove(a.c_str());
    std::remove(b.c_str());
}

TEST(CapiGetters, ReachCoresRecordsAndMutexes)
{
    auto card = make_card(3);
    Node* n = card.get();
    EXPECT_EQ(kisim_get_core_num(n), 3);
    for (unsigned i = 0; i < 3; ++i) {
        Core* c = kisim_get_core(n, i);
        ASSERT_EQ(c, n->cores[i]);
        EXPECT_EQ(kisim_core_id(c), int(i));
        EXPECT_EQ(kisim_get_node(c), n);
        EXPECT_EQ(kisim_get_core_reg(c), c->user_pre);
        EXPECT_EQ(kisim_get_system_reg(c), c->system_protect_pre);
        // The handle belongs to the card's own mutex, so a C caller that locks it with
        // pthread_mutex_lock and C++ code that uses a lock_guard exclude each other.
        EXPECT_EQ(get_core_mutex(c), c->mutex.native_handle());
    }
    // A core the card does not have is null, not a stray pointer.
    EXPECT_EQ(kisim_get_core(n, 3), nullptr);
    EXPECT_EQ(kisim_get_core(n, 1000), nullptr);
    EXPECT_EQ(kisim_get_memory(n), n->mem);
    EXPECT_EQ(kisim_get_common_reg(n), n->system_common_pre);
    EXPECT_EQ(get_node_mutex(n), n->mutex.native_handle());
}

// The narrow stores under one signature, for a table.
template <typename T, exe_except_t (*Store)(Memory*, unsigned long long, T)>
exe_except_t store_narrow(Memory* m, unsigned long long a, unsigned long long v)
{
    // The cast cuts the value to the width of the store. Store is a template argument, so each
    // instance is a plain function that fits the table's pointer type.
    return Store(m, a, T(v));
}

TEST(CapiMemory, PhysicalAccessesAreLittleEndian)
{
    auto card = make_card(1);
    Memory* m = kisim_get_memory(card.get());
    unsigned long long v = 0;
    EXPECT_EQ(kisim_memory_store2b(m, 0x100, 0x1234), EXC_NOML);
    EXPECT_EQ(kisim_memory_load1b(m, 0x100, &v), EXC_NOML);
    EXPECT_EQ(v, 0x34u);
    EXPECT_EQ(kisim_memory_load1b(m, 0x101, &v), EXC_NOML);
    EXPECT_EQ(v, 0x12u);
    // Nothing was stored at this address; on a new card each such byte reads as 0x01.
    EXPECT_EQ(kisim_memory_load8b(m, 0x5000000, &v), EXC_NOML);
    EXPECT_EQ(v, 0x0101010101010101u);

    using store_fn = exe_except_t (*)(Memory*, unsigned long long, unsigned long long);
    using load_fn = exe_except_t (*)(Memory*, unsigned long long, unsigned long long*);
    struct Case {
        store_fn store;
        load_fn load;
        unsigned long long value;   // fits the access size
    };
    const Case cases[] = {
        {store_narrow<unsigned char, kisim_memory_store1b>, kisim_memory_load1b, 0xAB},
        {store_narrow<unsigned short, kisim_memory_store2b>, kisim_memory_load2b, 0xABCD},
        {store_narrow<unsigned int, kisim_memory_store4b>, kisim_memory_load4b, 0x89ABCDEF},
        {kisim_memory_store8b, kisim_memory_load8b, 0x0123456789ABCDEF},
    };
    for (const Case& t : cases) {
        // Ones around the target expose a load that is too wide: after the one-byte store of 0xAB,
        // a two-byte load at 0x2001 would give 0xFFAB.
        EXPECT_EQ(kisim_memory_store8b(m, 0x2000, ~0ull), EXC_NOML);
        EXPECT_EQ(t.store(m, 0x2001, t.value), EXC_NOML);   // unaligned on purpose
        EXPECT_EQ(t.load(m, 0x2001, &v), EXC_NOML);
        EXPECT_EQ(v, t.value);
    }
    // The permitted region bounds every access.
    EXPECT_EQ(kisim_init_tqmaa(m, 0, 0x10000), 0);
    // The region starts at 0 and is 0x10000 long, so its last valid byte is 0xFFFF and this is the
    // first address refused.
    EXPECT_NE(kisim_memory_store1b(m, 0x10000, 1), EXC_NOML);
    EXPECT_NE(kisim_memory_load1b(m, 0x10000, &v), EXC_NOML);
}

TEST(CapiMemory, TranslatedAccessesAndPageSize)
{
    auto card = make_card(1);
    Node* n = card.get();
    Core* c = kisim_get_core(n, 0);
    Memory* m = kisim_get_memory(n);
    // ATB directory 2 of 64 MiB pages over logical 16 GiB..: page 1 -> card 0x4000000.
    tq_atb_dir_t dir{(16ull << 30) | ATB_PAGE_64M << 1 | 1};
    tq_atb_entry_t entries[ATB_ENTRIES] = {};
    // 0x4000000 is 64 MiB, so page 1 maps to the card address one page up.
    entries[1].data = 0x4000000;
    EXPECT_EQ(kisim_update_atb(c, &dir, entries, 2), 1);
    EXPECT_EQ(kisim_update_atb(c, &dir, entries, ATB_DIRS), 0);   // no such directory

    // Base, plus one whole page, plus 0x18: this selects entry 1 with offset 0x18, which is card
    // address 0x4000018.
    const unsigned long long va = (16ull << 30) + 0x4000000 + 0x18;
    unsigned long long v = 0;
    EXPECT_EQ(kisim_memory_store8b_atb(m, c, va, 0x1122334455667788), EXC_NOML);
    EXPECT_EQ(kisim_page_size(), PAGE_SIZE_64M);
    EXPECT_EQ(kisim_memory_load8b(m, 0x4000018, &v), EXC_NOML);
    EXPECT_EQ(v, 0x1122334455667788u);
    // Four bytes up in a little-endian word lies its upper half, 0x11223344.
    EXPECT_EQ(kisim_memory_load4b_atb(m, c, va + 4, &v), EXC_NOML);
    EXPECT_EQ(v, 0x11223344u);
    // A miss reports the missing space and no directory; a physical or PCIATB
    // access leaves the code alone.
    EXPECT_EQ(kisim_memory_load1b_atb(m, c, 0x1000, &v), EXC_ILMS);
    EXPECT_EQ(page_size.load(), PAGE_SIZE_NONE);
    EXPECT_EQ(kisim_memory_store2b_atb(m, c, 0x1000, 1), EXC_ILMS);
    // A hit sets the page size again after the misses. The two accesses that follow must not
    // change it.
    EXPECT_EQ(kisim_memory_load1b_atb(m, c, va, &v), EXC_NOML);
    EXPECT_EQ(kisim_memory_load1b(m, 0x4000018, &v), EXC_NOML);
    EXPECT_EQ(kisim_memory_store1b_pciatb(m, n, 0x18, 0x99), EXC_NOML);
    EXPECT_EQ(kisim_page_size(), PAGE_SIZE_64M);

    // PCIATB entry 0 (2 MiB pages) maps BAR01 offset 0 onto card 0x4000000.
    n->system_common_pre->PCIATB[0] = 0x4000000;
    EXPECT_EQ(kisim_memory_store2b_pciatb(m, n, 0x20, 0xBEEF), EXC_NOML);
    EXPECT_EQ(kisim_memory_load2b(m, 0x4000020, &v), EXC_NOML);
    EXPECT_EQ(v, 0xBEEFu);
    // The earlier 0x99 went through entry 0 before it was pointed here, so the word stored through
    // the ATB is still whole.
    EXPECT_EQ(kisim_memory_load8b_pciatb(m, n, 0x18, &v), EXC_NOML);
    EXPECT_EQ(v, 0x1122334455667788u);
}

TEST(CapiTables, PciatbUpdateStoresNothingDmaatbIsMasked)
{
    auto card = make_card(1);
    Node* n = card.get();
    // A marker: the update must neither write the new entries nor clear the old ones, although it
    // answers 1.
    n->system_common_pre->PCIATB[5] = 0x1234;
    tq_pciatb_entry_t entries[8] = {{0xFFFF}, {0xFFFF}, {0xFFFF}, {0xFFFF},
                                    {0xFFFF}, {0xFFFF}, {0xFFFF}, {0xFFFF}};
    EXPECT_EQ(kisim_update_pciatb(n, entries, 8), 1);
    EXPECT_EQ(n->system_common_pre->PCIATB[0], 0u);
    EXPECT_EQ(n->system_common_pre->PCIATB[5], 0x1234u);

    tq_atb_dir_t dir{~0ull};
    tq_atb_entry_t dma[ATB_ENTRIES];
    for (auto& e : dma)
        e.data = ~0ull;
    EXPECT_EQ(kisim_update_dmaatb(n, &dir, dma, 7), 1);
    // With all ones as input, the stored value is the mask itself: bits 47..12 and 2..0 survive in
    // the directory word.
    EXPECT_EQ(n->system_common_pre->DMAATBD[7], 0x0000FFFFFFFFF007u);
    // An entry keeps bits 51..0 except 8, 4 and 3.
    EXPECT_EQ(n->system_common_pre->DMAATB[7][255], 0x000FFFFFFFFFFEE7u);
    EXPECT_EQ(kisim_update_dmaatb(n, &dir, dma, DMAATB_DIRS), 0);
    // The index is signed, so it is checked at both ends.
    EXPECT_EQ(kisim_update_dmaatb(n, &dir, dma, -1), 0);
}

// Empty on purpose: the test below compares their addresses and raises nothing that would call
// them.
void on_node(tq_node*) {}
void on_node_a(tq_node*, void*) {}
void on_core(tq_core*) {}
void on_core_a(tq_core*, void*) {}

TEST(CapiHandlers, EachRegistrationStoresItsHandler)
{
    auto card = make_card(1);
    Node* n = card.get();
    Core* c = kisim_get_core(n, 0);
    int arg = 0;
    EXPECT_EQ(n->exception_handler, nullptr);
    EXPECT_EQ(kisim_register_exception_handler(n, on_node), 1);
    EXPECT_EQ(n->exception_handler, &on_node);
    EXPECT_EQ(kisim_register_exception_handler_x_a(c, on_core_a, &arg), 1);
    EXPECT_EQ(c->exception_handler_x_a, &on_core_a);
    EXPECT_EQ(c->exception_handler_arg, &arg);
    EXPECT_EQ(kisim_register_exception_handler_x(c, on_core), 1);
    EXPECT_EQ(c->exception_handler, &on_core);
    EXPECT_EQ(kisim_register_udma_int_handler(c, on_core), 1);
    EXPECT_EQ(c->udma_int_handler, &on_core);
    EXPECT_EQ(kisim_register_dma_int_handler_a(n, on_node_a, &arg), 1);
    EXPECT_EQ(n->dma_int_handler_a, &on_node_a);
    EXPECT_EQ(n->dma_int_handler_arg, &arg);
    EXPECT_EQ(kisim_register_dma_int_handler(n, on_node), 1);
    EXPECT_EQ(n->dma_int_handler, &on_node);
}

TEST(CapiRegisters, ScalarSystemVectorAndCommunicationRegisters)
{
    auto card = make_card(1);
    Node* n = card.get();
    Core* c = kisim_get_core(n, 0);
    kisim_core_sreg_set(c, tq_s_regs(TQ_SR00 + 9), 0xDEADBEEF);
    EXPECT_EQ(c->user_pre->SR[9], 0xDEADBEEFu);
    EXPECT_EQ(kisim_core_sreg_get(c, tq_s_regs(TQ_SR00 + 9)), 0xDEADBEEFu);
    kisim_core_sreg_set(c, TQ_PSW, ~0ull);   // through the writable-bit mask
    // All ones went in, so this is the mask of writable bits; bits 31..14, for example, stay zero.
    EXPECT_EQ(kisim_core_sreg_get(c, TQ_PSW), 0xCD00FFFF00003FFFu);
    kisim_core_sysreg_set(c, tq_sys_regs(2), 0x8000000000000003);
    EXPECT_EQ(kisim_core_sysreg_get(c, tq_sys_regs(2)), 0x8000000000000003u);
    // The value comes before the position: 77 goes to element 200 of vector register 4.
    kisim_core_vreg_set(c, TQ_VR, 77, 4, 200);
    EXPECT_EQ(kisim_core_vreg_get(c, TQ_VR, 4, 200), 77u);
    EXPECT_EQ(c->user_pre->VR[4][200], 77u);

    // Communication register 34 is page 1, register 2 of the function window.
    const unsigned long long cr34 = CR_WINDOW_BEGIN + (1ull << 13) + 2 * 8;
    // A page holds 32 registers and 34 = 1 * 32 + 2; pages lie 8 KiB apart and registers 8 bytes,
    // so the offset into the window is 0x2010.
    EXPECT_EQ(kisim_write_cr(n, cr34, 0x42), EXC_NOML);
    EXPECT_EQ(n->get_cr(34), 0x42);
    unsigned long long v = 0;
    EXPECT_EQ(kisim_read_cr(n, cr34, &v), EXC_NOML);
    EXPECT_EQ(v, 0x42u);
    // The end of the window is exclusive.
    EXPECT_EQ(kisim_read_cr(n, CR_WINDOW_END, &v), EXC_ILSA);
}

TEST(CapiHostRanges, RegisterAndUnregister)
{
    unsigned char buf[32] = {};
    const auto at = [&](int i) { return reinterpret_cast<unsigned long long>(buf + i); };
    data_t v = 0;
    EXPECT_EQ(host_mem_read(at(0), 8, &v), EXC_ILSA);
    EXPECT_EQ(kisim_register_host_range(buf, 16), 0);
    // Bytes 8 to 15 are the last eight of the range, so this write just fits. The lowest byte of
    // the value lands first.
    EXPECT_EQ(host_mem_write(at(8), 0x0807060504030201, 8), EXC_NOML);
    EXPECT_EQ(buf[8], 1);
    EXPECT_EQ(buf[15], 8);
    EXPECT_EQ(host_mem_write(at(12), 0, 8), EXC_ILSA);   // runs past the range
    // Refused: overlaps, null, empty.
    EXPECT_EQ(kisim_register_host_range(buf + 8, 16), -1);
    EXPECT_EQ(kisim_register_host_range(nullptr, 16), -1);
    EXPECT_EQ(kisim_register_host_range(buf + 16, 0), -1);
    EXPECT_EQ(kisim_register_host_range(buf + 16, 16), 0);   // adjacent is fine
    EXPECT_EQ(kisim_unregister_host_range(buf + 8), -1);     // not a base
    EXPECT_EQ(kisim_unregister_host_range(buf), 0);
    EXPECT_EQ(kisim_unregister_host_range(buf), -1);
    EXPECT_EQ(host_mem_read(at(0), 8, &v), EXC_ILSA);
    // Removing the first range leaves its neighbour usable.
    EXPECT_EQ(host_mem_read(at(16), 8, &v), EXC_NOML);
    // Ranges are not tied to a card, so nothing else would remove this one when the buffer goes
    // out of scope.
    EXPECT_EQ(kisim_unregister_host_range(buf + 16), 0);
    // The older call accepts anything and registers nothing.
    EXPECT_EQ(tq_register_hostmem(at(0), 16, 0), 1);
    EXPECT_EQ(host_mem_read(at(0), 8, &v), EXC_ILSA);
}

TEST(CapiOthers, FixedAnswers)
{
    EXPECT_STREQ(kisim_show_version(nullptr), "0.80");
    auto card = make_card(1);
    // The largest 64-bit value shows that the counter is printed unsigned; a signed print would
    // give -1.
    card->cores[0]->user_pre->IC = 18446744073709551615ull;
    testing::internal::CaptureStdout();
    EXPECT_EQ(test_func(kisim_get_core_reg(card->cores[0])), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Test18446744073709551615\n");
}

TEST(CapiWakeUps, StoppedCoreIsNotSignalled)
{
    // A waiter of our own on the core condition stands in for the core
    // thread; it records the EXS state it sees on each wake-up.
    auto card = make_card(1);
    Core* c = card->cores[0];
    c->user_nonpre->EXS = EXS_STOP;
    bool waiting = false;
    data_t woke_with = 0;
    std::thread waiter([&] {
        std::unique_lock<std::mutex> lock(c->mutex);
        waiting = true;
        // Waits without a predicate, so that any signal ends the wait and the state seen at that
        // moment is recorded.
        c->cond.wait(lock);
        woke_with = c->user_nonpre->EXS & 3;
    });
    // The waiter sets the flag under the mutex and gives the mutex up only inside the wait. Seeing
    // the flag while holding the lock therefore proves that it is waiting, and no later signal can
    // be missed.
    for (;;) {
        std::lock_guard<std::mutex> lock(c->mutex);
        if (waiting)
            break;
    }
    core_registers_updated(c);   // stopped: no signal
    {
        // The state changes under the mutex because the waiter reads it under the same one. The
        // lock ends with this block, so the woken thread can take it.
        std::lock_guard<std::mutex> lock(c->mutex);
        c->user_nonpre->EXS = EXS_RUNNING;
    }
    core_registers_updated(c);
    // The join comes first: it makes the waiter's last write visible to the check below.
    waiter.join();
    EXPECT_EQ(woke_with, EXS_RUNNING);
}

TEST(CapiC, HeaderServesCPrograms)
{
    // A failure prints the number of the first step that went wrong; 3, for instance, means the
    // four-byte store and two-byte load.
    EXPECT_EQ(capi_c_round_trip(), 0);
}

}  // namespace
