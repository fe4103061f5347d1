#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "ft_test_root.h"
#include "kisim/ki_host_mem.h"
#include "kisim/ki_node.h"
#include "monitor/ft_page_registry.h"

namespace {

constexpr uintptr_t KiB4 = 0x1000;
constexpr uintptr_t MiB2 = 0x200000;

bool mapped(uintptr_t page)
{
    unsigned char v;
    return mincore(reinterpret_cast<void*>(page), KiB4, &v) == 0;
}

// The process's mappings, read without allocating, so that taking the
// snapshot does not itself map anything.
using Ranges = std::vector<std::pair<uintptr_t, uintptr_t>>;
Ranges mappings()
{
    static char buf[1 << 20];
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    size_t n = 0;
    ssize_t r;
    while ((r = read(fd, buf + n, sizeof buf - 1 - n)) > 0)
        n += static_cast<size_t>(r);
    close(fd);
    buf[n] = '\0';
    Ranges ranges;
    for (char* line = buf; *line != '\0';) {
        char* end = nullptr;
        const uintptr_t lo = std::strtoull(line, &end, 16);
        const uintptr_t hi = std::strtoull(end + 1, nullptr, 16);
        ranges.emplace_back(lo, hi);
        char* nl = std::strchr(line, '\n');
        if (nl == nullptr)
            break;
        line = nl + 1;
    }
    return ranges;
}

bool covered(const Ranges& r, uintptr_t page)
{
    for (const auto& [lo, hi] : r)
        if (page >= lo && page < hi)
            return true;
    return false;
}

// kB locked in the mapping that holds addr.
long locked_kb(const void* addr)
{
    std::ifstream smaps("/proc/self/smaps");
    const uintptr_t a = reinterpret_cast<uintptr_t>(addr);
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        uintptr_t lo, hi;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &lo, &hi) == 2 && line.find(':') > line.find(' ')) {
            inside = a >= lo && a < hi;
            continue;
        }
        if (inside && line.rfind("Locked:", 0) == 0)
            return std::atol(line.c_str() + 7);
    }
    return -1;
}

// Whether a lock shows in this process at all: AddressSanitizer turns mlock
// into nothing.
bool locks_observable()
{
    void* probe = mmap(nullptr, KiB4, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    mlock(probe, KiB4);
    const bool seen = locked_kb(probe) >= 4;
    munmap(probe, KiB4);
    return seen;
}

long host_huge_pages_free()
{
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    long value;
    while (meminfo >> key >> value)
        if (key == "HugePages_Free:")
            return value;
    return 0;
}

tq_atb_entry_t entry_of(uintptr_t word)
{
    return tq_atb_entry_t{word};
}

tq_atb_entry_t host_entry(const void* page)
{
    return entry_of(reinterpret_cast<uintptr_t>(page) | (2u << 9));
}

TEST_F(MonitorTest, SmallPages)
{
    EXPECT_EQ(util->get_page(4, 0), nullptr);
    EXPECT_EQ(util->get_page(9, 0), nullptr);
    EXPECT_EQ(util->get_page(1, 5), nullptr);

    void* locked = util->get_page(0, 0);
    ASSERT_NE(locked, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(locked) % KiB4, 0u);
    EXPECT_EQ(ft_page_length(locked), KiB4);
    if (locks_observable()) {
        EXPECT_GE(locked_kb(locked), 4);
    }

    for (int kind : {2, 3}) {
        void* page = util->get_page(kind, 1);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(ft_page_length(page), KiB4);
        EXPECT_EQ(locked_kb(page), 0);
        tq_atb_entry_t e = host_entry(page);
        EXPECT_EQ(util->free_dma_sub(nullptr, e, KiB4), 1);
    }
    tq_atb_entry_t e = host_entry(locked);
    EXPECT_EQ(util->free_dma_sub(nullptr, e, KiB4), 1);
}

// An ordinary large page is the 2 MiB-aligned window of a 4 MiB mapping;
// nothing else of the 4 MiB stays mapped.
TEST_F(MonitorTest, OrdinaryLargePageExtents)
{
    for (const auto& [mode, huge] : {std::pair{mode_bit(MODE_BIT_ORDINARY_PAGES), 1}, std::pair{0ull, 0}}) {
        mon.mode = mode;
        const Ranges before = mappings();
        void* page = util->get_page(1, huge);
        const Ranges after = mappings();
        ASSERT_NE(page, nullptr);
        const uintptr_t p = reinterpret_cast<uintptr_t>(page);
        EXPECT_EQ(p % MiB2, 0u);
        for (uintptr_t a = p - MiB2; a < p + 2 * MiB2; a += KiB4) {
            const bool in_window = a >= p && a < p + MiB2;
            EXPECT_EQ(covered(after, a), in_window || covered(before, a)) << std::hex << a - p;
        }
        EXPECT_EQ(ft_page_length(page), MiB2);
        EXPECT_EQ(locked_kb(page), 0);
        EXPECT_EQ(mon.mode, mode);
        tq_atb_entry_t e = host_entry(page);
        EXPECT_EQ(util->free_dma_sub(nullptr, e, MiB2), 1);
    }
}

// Without reserved huge pages a huge-page request still gets a locked,
// aligned 2 MiB page, and the monitor keeps asking for huge pages.
TEST_F(MonitorTest, HugePageFallback)
{
    if (host_huge_pages_free() > 0)
        GTEST_SKIP() << "this host has huge pages reserved; the fallback is not taken";
    void* page = util->get_page(1, 1);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(page) % MiB2, 0u);
    EXPECT_EQ(ft_page_length(page), MiB2);
    if (locks_observable()) {
        EXPECT_GE(locked_kb(page), 2048);
    }
    EXPECT_FALSE(mon.mode & mode_bit(MODE_BIT_ORDINARY_PAGES));
    std::memset(page, 0x5A, MiB2);
    tq_atb_entry_t e = host_entry(page);
    EXPECT_EQ(util->free_dma_sub(nullptr, e, KiB4), 1);     // released with its own length
    EXPECT_FALSE(mapped(reinterpret_cast<uintptr_t>(page) + MiB2 - KiB4));
}

// A page is released once: after that its address may hold someone else's
// mapping, which a second release must leave alone.
TEST_F(MonitorTest, ReleaseOnlyOwnPagesOnce)
{
    void* page = util->get_page(0, 0);
    ASSERT_NE(page, nullptr);
    const uintptr_t p = reinterpret_cast<uintptr_t>(page);

    tq_atb_entry_t invalid = entry_of(host_entry(page).data | 1);
    EXPECT_EQ(util->free_dma_sub(nullptr, invalid, KiB4), 0);
    tq_atb_entry_t card_memory = entry_of(p | (6u << 9));
    EXPECT_EQ(util->free_dma_sub(nullptr, card_memory, KiB4), 0);
    EXPECT_TRUE(mapped(p));

    tq_atb_entry_t e = entry_of(host_entry(page).data | 0x4);   // flag bits below the frame do not matter
    EXPECT_EQ(util->free_dma_sub(nullptr, e, KiB4), 1);
    EXPECT_FALSE(mapped(p));
    EXPECT_EQ(ft_page_length(page), 0u);

    void* other = mmap(page, KiB4, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    ASSERT_EQ(other, page);
    std::memset(other, 0xA5, KiB4);
    EXPECT_EQ(util->free_dma_sub(nullptr, e, KiB4), 0);
    EXPECT_TRUE(mapped(p));
    EXPECT_EQ(static_cast<unsigned char*>(other)[KiB4 - 1], 0xA5);
    munmap(other, KiB4);
}

// After a test every page taken for a model's DMAATB is released, whatever
// its directory says by then: invalid, a card window's tag, either page
// size, or no longer named by any entry (a directory replaced by a later
// file). A page not taken for the model stays, even where the model's table
// names it. Each page goes once, with its own length; the words of the
// directories that held pages are cleared. The card can reach a page exactly
// while it is held.
TEST_F(MonitorTest, FreeDmaReleasesEveryPageTakenForTheModel)
{
    Node model(1, "Exp", 0, 0);
    Node other_model(1, "Exp", 0, 0);
    system_common_reg_pre_t& r = *model.system_common_pre;
    const auto tag = [](unsigned long long t) { return t << 20; };
    const struct {
        int dir;
        unsigned long long word;
        int kind;
    } taken[] = {
        {0, 0x2, 0},                          // not valid
        {1, tag(0xF000000) | 1, 0},           // a card window's tag
        {2, tag(0xF200000) | 1, 0},           // 4 KiB pages
        {3, tag(0x1234) | (1 << 1) | 1, 1},   // 2 MiB pages
        {30, 0xF90000000001ull, 0},
    };
    std::vector<void*> released;
    for (const auto& t : taken) {
        void* page = util->get_table_page(&model, t.dir, t.kind, 0);
        ASSERT_NE(page, nullptr);
        released.push_back(page);
        r.DMAATBD[t.dir] = t.word;
        r.DMAATB[t.dir][0] = host_entry(page).data;
    }
    // Taken for directory 9, which a later file replaced: named by nothing.
    void* unnamed = util->get_table_page(&model, 9, 0, 0);
    ASSERT_NE(unnamed, nullptr);
    released.push_back(unnamed);
    // Named by the model's table, but not taken for it: a page of the whole
    // run, and one taken for another model.
    void* kept[] = {util->get_page(0, 0), util->get_table_page(&other_model, 2, 0, 0)};
    for (void* p : kept)
        ASSERT_NE(p, nullptr);
    r.DMAATB[2][1] = host_entry(kept[0]).data;
    r.DMAATB[2][2] = host_entry(kept[1]).data;
    r.DMAATBD[4] = tag(0) | 1;
    r.DMAATB[4][0] = host_entry(kept[1]).data;

    data_t v;
    EXPECT_EQ(host_mem_write(reinterpret_cast<uintptr_t>(released[0]), 0x1122, 8), 0u);
    EXPECT_EQ(host_mem_read(reinterpret_cast<uintptr_t>(released[0]), 8, &v), 0u);
    EXPECT_EQ(v, 0x1122u);

    util->free_dma(&model);
    for (void* p : released) {
        EXPECT_FALSE(mapped(reinterpret_cast<uintptr_t>(p)));
        EXPECT_EQ(ft_page_length(p), 0u);
        EXPECT_NE(host_mem_read(reinterpret_cast<uintptr_t>(p), 8, &v), 0u);
    }
    EXPECT_FALSE(mapped(reinterpret_cast<uintptr_t>(released[3]) + MiB2 - KiB4));
    for (const auto& t : taken)
        EXPECT_EQ(r.DMAATBD[t.dir], 0u) << t.dir;
    EXPECT_EQ(r.DMAATBD[4], 1u);
    for (void* p : kept) {
        EXPECT_TRUE(mapped(reinterpret_cast<uintptr_t>(p)));
        EXPECT_EQ(ft_page_length(p), KiB4);
        EXPECT_EQ(host_mem_read(reinterpret_cast<uintptr_t>(p), 8, &v), 0u);
    }

    // The host hands an address out again, to a page the monitor holds for
    // the whole run; a second release of this model leaves it alone.
    void* other = mmap(released[0], KiB4, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE,
                       -1, 0);
    ASSERT_EQ(other, released[0]);
    ft_page_register(other, KiB4);
    util->free_dma(&model);
    EXPECT_TRUE(mapped(reinterpret_cast<uintptr_t>(other)));
    EXPECT_EQ(ft_page_take(other), KiB4);
    munmap(other, KiB4);

    util->free_dma(&other_model);
    EXPECT_EQ(ft_page_length(kept[1]), 0u);
    tq_atb_entry_t e = host_entry(kept[0]);
    EXPECT_EQ(util->free_dma_sub(&model, e, KiB4), 1);
}

// The pages of one directory go back when a file replaces it, those of the
// others stay; a model's pages handed to another (a copy of its tables)
// go back with that one's.
TEST_F(MonitorTest, PagesOfOneDirectoryAndHandedOverPages)
{
    Node imp(1, "Exp", 0, 0);
    Node copy(1, "Exp", 0, 0);
    void* replaced = util->get_table_page(&imp, 7, 0, 0);
    void* kept = util->get_table_page(&imp, 8, 0, 0);
    ASSERT_NE(replaced, nullptr);
    ASSERT_NE(kept, nullptr);
    imp.system_common_pre->DMAATBD[7] = imp.system_common_pre->DMAATBD[8] = 1;
    util->free_dma_dir(&imp, 7);
    EXPECT_EQ(ft_page_length(replaced), 0u);
    EXPECT_EQ(imp.system_common_pre->DMAATBD[7], 0u);
    EXPECT_EQ(ft_page_length(kept), KiB4);
    EXPECT_EQ(imp.system_common_pre->DMAATBD[8], 1u);

    ft_pages_hand_over(&imp, &copy);
    util->free_dma(&imp);
    EXPECT_EQ(ft_page_length(kept), KiB4);
    util->free_dma(&copy);
    EXPECT_EQ(ft_page_length(kept), 0u);
    EXPECT_EQ(ft_page_count(), 0u);
}

TEST_F(MonitorTest, BarMap)
{
    const std::string script = ft_bar_map_script_path();
    EXPECT_EQ(script, root_ + "/opt/orv/tq3/td/ft//./prepro.pl");
    mon.bar[0][0] = 0x77;
    mon.bar[7][1] = 0x99;
    // The script is given the argument 0039 and prints the map.
    write_file(script, R"(die "argument" unless $ARGV[0] eq "0039";
print "'0':\n  BAR01_SIZE: 64GB\n  SLOT_NUM: '3'\n  BAR0: 0x1000_0000\n  BAR1: 0x5\n  BAR2: 2000\n  BAR4: 0x40\n";
print "'1': {BAR0: 0xa, BAR2: 0xb, BAR4: 0xc, BAR3: 0xd, BAR5: 0xe}\n";
print "'9': {BAR0: 0x1}\n'x': {BAR0: 0x1}\n";
)");
    EXPECT_EQ(util->read_bar_map_file(), 1);
    const unsigned long long row0[6] = {0x77, 0x10000000, 0x2000, 0, 0x40, 0};
    const unsigned long long row1[6] = {0, 0xa, 0xb, 0xd, 0xc, 0xe};
    for (int b = 0; b < 6; ++b) {
        EXPECT_EQ(mon.bar[0][b], row0[b]) << b;
        EXPECT_EQ(mon.bar[1][b], row1[b]) << b;
    }
    EXPECT_EQ(mon.bar01_size[0], "64GB");
    EXPECT_EQ(mon.slot_num[0], "3");
    EXPECT_EQ(mon.bar[7][1], 0x99u);

    // Output that is not YAML: reported, the tables stay as they are.
    write_file(script, "print \"'0': {BAR0: [1, 2\\n\";\n");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(util->read_bar_map_file(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "PXR: [Error]  Preprocess failed \n");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(mon.bar[0][1], 0x10000000u);

    // A missing script prints nothing: an empty map changes nothing.
    std::remove(script.c_str());
    testing::internal::CaptureStderr();
    EXPECT_EQ(util->read_bar_map_file(), 1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(mon.bar[1][5], 0xeu);
}

TEST_F(MonitorTest, HugePageReservation)
{
    const std::string count = ft_nr_hugepages_path();
    const std::string meminfo = ft_meminfo_path();
    EXPECT_EQ(count, root_ + "/proc/sys/vm/nr_hugepages");

    EXPECT_EQ(util->set_hugepages(8, 0), 0);
    EXPECT_EQ(read_file(count), "8\n");
    mon.mode |= mode_bit(MODE_BIT_ORDINARY_PAGES);
    EXPECT_EQ(util->set_hugepages(16, 0), 0);
    EXPECT_EQ(read_file(count), "8\n");
    mon.mode = 0;

    EXPECT_EQ(util->set_hugepages(-1, 1), -1);      // no meminfo to query

    write_file(meminfo, "MemTotal: 1 kB\nHugePages_Total:    1024\nHugePages_Free: 3\n");
    EXPECT_EQ(util->set_hugepages(-1, 1), 1024);    // enough: nothing written
    EXPECT_EQ(read_file(count), "8\n");
    EXPECT_EQ(util->set_hugepages(-1, 4), 1024);    // 2048 wanted
    EXPECT_EQ(read_file(count), "2048\n");
    EXPECT_EQ(mon.mode, 0u);

    mon.mode = mode_bit(MODE_BIT_HUGE_PAGES);
    write_file(meminfo, "HugePages_Total:       0\n");
    EXPECT_EQ(util->set_hugepages(-1, 2), 0);
    EXPECT_EQ(read_file(count), "1024\n");
    EXPECT_EQ(mon.mode, mode_bit(MODE_BIT_ORDINARY_PAGES));
}

TEST(CheckSvr, RecordSizes)
{
    testing::internal::CaptureStderr();
    Util::check_svr();
    const std::string out = testing::internal::GetCapturedStderr();
    const char* expected[] = {
        "dma_control_pack_t               =  256.000KB check_svr:ft_util_page.cpp(",
        "BAR2 user_reg_pre_t              =  512.000KB check_svr:ft_util_page.cpp(",
        "BAR2 system_protect_reg_pre_t    =  512.000KB check_svr:ft_util_page.cpp(",
        "BAR2 system_common_reg_pre_t     = 2048.000KB check_svr:ft_util_page.cpp(",
        "BAR4 user_reg_nonpre_t           =    4.000KB check_svr:ft_util_page.cpp(",
        "BAR4 system_protect_reg_nonpre_t =   60.000KB check_svr:ft_util_page.cpp(",
        "BAR4 system_common_reg_nonpre_t  = 1024.000KB check_svr:ft_util_page.cpp(",
    };
    std::istringstream lines(out);
    std::string line;
    for (const char* e : expected) {
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_EQ(line.rfind(e, 0), 0u) << line;
        EXPECT_EQ(line.back(), ')');
    }
    EXPECT_FALSE(std::getline(lines, line));
    EXPECT_EQ(rt_dma_ver_map_pad(5), 1);
}

TEST(Paths, BelowRootOrExactlyTheHosts)
{
    unsetenv("PXRUN_ROOT");
    EXPECT_EQ(ft_result_dir(), "/var/opt/orv/tq3//td/ft/result/");
    EXPECT_EQ(ft_monitor_log_path(), "/var/opt/orv/tq3//td/ft/result//ft_tq.log");
    EXPECT_EQ(ft_card_log_path(3), "/var/opt/orv/tq3//td/ft/result//ft_tq3.log");
    EXPECT_EQ(ft_status_file_path(1), "/var/opt/orv/tq3/zar/td/td_status.tq1");
    EXPECT_EQ(ft_int_file_path(7), "/var/opt/orv/tq3/td/ft/int/interrupt.tq7");
    EXPECT_EQ(ft_mtq_catalog_path(27045), "/var/opt/orv/tq3/td/ft/catalog/tmp_MTQ_27045.cata");
    EXPECT_EQ(ft_card_lock_path(1), "/var/opt/orv/tq3//td/ft/result//ft_tq1.lock");
    EXPECT_EQ(ft_default_ex_list_path(), "/var/opt/orv/tq3/td/ft/catalog/default_ex_list");
    EXPECT_EQ(ft_ft_dir(), "/var/opt/orv/tq3/td/ft/FTs/");
    EXPECT_EQ(ft_bar_map_script_path(), "/opt/orv/tq3/td/ft//./prepro.pl");
    EXPECT_EQ(ft_card_tool_path(), "/opt/orv/tq/bin/tqcmd");
    EXPECT_EQ(ft_card_prepro_path(), "/opt/orv/tq3/td/ft/prepro.orv");
    EXPECT_EQ(ft_device_node_path(4), "/dev/tqslot4");
    EXPECT_EQ(ft_sysfs_path("/class/x"), "/sys/class/x");
    EXPECT_EQ(ft_meminfo_path(), "/proc/meminfo");
    setenv("PXRUN_ROOT", "", 1);
    EXPECT_EQ(ft_ft_dir(), "/var/opt/orv/tq3/td/ft/FTs/");
    setenv("PXRUN_ROOT", "/tmp/r//", 1);
    EXPECT_EQ(ft_device_node_path(0), "/tmp/r/dev/tqslot0");
    EXPECT_EQ(ft_catalog_dir(), "/tmp/r/var/opt/orv/tq3/td/ft/catalog/");
    EXPECT_EQ(ft_nr_hugepages_path(), "/tmp/r/proc/sys/vm/nr_hugepages");
    unsetenv("PXRUN_ROOT");
}

}  // namespace
