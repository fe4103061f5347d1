// The sandbox script and the device library stand-in behind it.
#include <sys/mman.h>
#include <sys/stat.h>

#include <map>

#include "kisim/ki_host_mem.h"
#include "kisim/ki_node.h"
#include "kisim/kisim.h"
#include "platform/tqdl.h"
#include "tests/device/sandbox_fixture.h"

namespace {

// Every path below the root with its kind and, for files, its content.
std::map<std::string, std::string> tree(const std::string& root)
{
    // nftw takes a plain function pointer, so the lambda can't capture; the result map and the
    // root's length reach it through these statics. Each call sets them again, which rules out two
    // walks at once.
    static std::map<std::string, std::string>* out;
    static size_t skip;
    std::map<std::string, std::string> result;
    out = &result;
    skip = root.size();
    nftw(root.c_str(),
         [](const char* p, const struct stat* st, int, struct FTW*) {
             // A regular file is recorded with its content and its permission bits in decimal: an
             // empty file of mode 0644 becomes "file::420".
             std::string v = S_ISDIR(st->st_mode)   ? "dir"
                             : S_ISLNK(st->st_mode) ? "link"
                             : S_ISREG(st->st_mode) ? "file:" + slurp(p) + ":" + std::to_string(st->st_mode & 0777)
                                                    : "other";
             (*out)[std::string(p).substr(skip)] = v;
             // Any other value would end the walk early and leave the map incomplete.
             return 0;
         },
         16, FTW_PHYS);
    return result;
}

TEST_F(SandboxTest, SecondRunGivesTheSameTree)
{
    make("2", "4", "16");
    const auto first = tree(root_);
    make("2", "4", "16");
    // Equal maps mean the same paths, kinds, file contents and permission bits; owners and
    // timestamps are not compared.
    EXPECT_EQ(tree(root_), first);
    for (const char* f : {"/dev/tqslot0", "/dev/tqslot1", "/bin/udevadm", "/bin/tqcmd", "/bin/prepro.pl",
                          "/bin/setpci", "/bin/pci_mmio", "/opt/orv/tq/bin/tqcmd", "/opt/orv/tq3/td/ft/prepro.pl",
                          "/var/opt/orv/tq3/zar/td/td_status.tq1", "/var/opt/orv/tq3/td/ft/int/interrupt.tq1",
                          "/sys/devices/virtual/tq/tqslot1/cores_enable", "/var/opt/orv/tq3/td/ft/result",
                          "/var/opt/orv/tq3/td/ft/catalog", "/var/opt/orv/tq3/td/ft/FTs"})
        EXPECT_TRUE(first.count(f)) << f;
    EXPECT_FALSE(first.count("/dev/tqslot2"));
    // rfind from position 0 can match only at the start, and two colons in a row mean that nothing
    // stands between them as content.
    EXPECT_EQ(first.at("/dev/tqslot0").rfind("file::", 0), 0u);   // empty
}

TEST_F(SandboxTest, FewerCardsRemoveTheOtherSlots)
{
    make("3", "2", "1");
    // Runs on the root that still holds three cards, so slots 1 and 2 have to be taken away,
    // device node and attribute directory alike.
    make("1", "2", "1");
    const auto t = tree(root_);
    EXPECT_TRUE(t.count("/dev/tqslot0"));
    EXPECT_FALSE(t.count("/dev/tqslot1"));
    EXPECT_FALSE(t.count("/sys/devices/virtual/tq/tqslot2"));
}

TEST_F(SandboxTest, AttributeFilesAsDiscoveryReadsThem)
{
    make("1", "0x6", "48");
    const std::string dir = root_ + "/sys/devices/virtual/tq/tqslot0/";
    // The mask comes back in the hexadecimal form it was given in, not turned into a number of
    // cores.
    EXPECT_EQ(slurp(dir + "cores_enable"), "0x6\n");
    EXPECT_EQ(slurp(dir + "memory_size"), "48\n");
    EXPECT_EQ(slurp(dir + "partitioning_mode"), "0\n");
    std::string path;
    ASSERT_EQ(run_program_collecting({root_ + "/bin/udevadm", "info", "-q", "path", "-n", "tqslot0"}, &path), 0);
    // The path is counted from /sys, so neither the sandbox root nor "/sys" itself appears in it.
    EXPECT_EQ(path, "/devices/virtual/tq/tqslot0\n");
    const std::string status = slurp(root_ + "/var/opt/orv/tq3/zar/td/td_status.tq0");
    for (const char* key : {"PID=", "TYPE=", "STATE=", "INT_FILE=", "RST_FILE=", "EN_TIME=", "EIF_INFO="})
        EXPECT_NE(status.find(key), std::string::npos) << key;
    EXPECT_EQ(slurp(root_ + "/var/opt/orv/tq3/td/ft/int/interrupt.tq0"), "COMMAND=NOP\nWAIT_TM=20\n");
}

TEST_F(SandboxTest, BarMapScriptPrintsEveryCard)
{
    make("2", "1", "1");
    std::string map;
    ASSERT_EQ(run_program_collecting({"perl", root_ + "/opt/orv/tq3/td/ft/./prepro.pl", "0039"}, &map), 0);
    EXPECT_NE(map.find("\"0\":"), std::string::npos) << map;
    EXPECT_NE(map.find("\"1\":"), std::string::npos) << map;
    EXPECT_NE(map.find("SLOT_NUM"), std::string::npos);
}

TEST_F(SandboxTest, RefusesANodeThatIsNoPlainFile)
{
    ASSERT_EQ(mkdir((root_ + "/dev").c_str(), 0755), 0);
    // Slot 3 lies beyond the single card asked for below, so the check has to cover slots that the
    // run would not build.
    ASSERT_EQ(mkfifo(node_path(3).c_str(), 0600), 0);
    std::string out;
    EXPECT_EQ(run_program_collecting({sandbox_script(), "1"}, &out), 1);
    EXPECT_NE(out.find("refusing"), std::string::npos) << out;
    // No /bin directory means that the script refused before it built its tools, not halfway
    // through.
    EXPECT_FALSE(tree(root_).count("/bin"));
}

TEST_F(SandboxTest, RefusesBadArgumentsAndTheHostRoot)
{
    std::string out;
    // Arguments left out are filled in with "1", so each run has one bad value: {"1", "19"} runs
    // as 1 card, 19 cores, 1 GiB. The mask 0x0 enables no core, and 0x40000 sets bit 18 alone.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"0"}, {"9"}, {"1", "19"}, {"1", "0x0"}, {"1", "0x40000"}, {"1", "2", "0"},
          {"x"}})
        EXPECT_EQ(run_program_collecting({sandbox_script(), args[0], args.size() > 1 ? args[1] : "1",
                               args.size() > 2 ? args[2] : "1"}, &out), 1) << args[0];
    // "//" also names the host's root but differs from "/" as text, so a plain comparison with "/"
    // would not catch it.
    setenv("PXRUN_ROOT", "//", 1);
    EXPECT_EQ(run_program_collecting({sandbox_script()}, &out), 1);
    EXPECT_NE(out.find("host's own root"), std::string::npos) << out;
    setenv("PXRUN_ROOT", root_.c_str(), 1);
}

TEST_F(SandboxTest, OpeningANodeAttachesACardOfItsCoresAndMemory)
{
    make("2", "0x6", "2");
    tqdl_handle_struct* h = tqdl_open_tq(node_path(1).c_str(), 0xffffffff);
    ASSERT_NE(h, nullptr);
    EXPECT_GE(h->fd, 0);
    EmuCard* card = emu_card_find(node_path(1).c_str());
    ASSERT_NE(card, nullptr);
    Node* node = emu_card_node(card);
    // The count runs up to the highest enabled core: mask 0x6 is binary 110, two enabled cores,
    // yet the node has cores 0 to 2.
    EXPECT_EQ(node->num_cores, 3u);     // cores 1 and 2 enabled
    EXPECT_EQ(node->node_num, 1u);
    EXPECT_EQ(node->mem_limit, 2ull << 30);
    // The same node opened again reaches the same card.
    tqdl_handle_struct* h2 = tqdl_open_tq(node_path(1).c_str(), 0xffffffff);
    ASSERT_NE(h2, nullptr);
    EXPECT_EQ(emu_card_find(node_path(1).c_str()), card);
    EXPECT_EQ(tqdl_close_tq(h2), 0);
    EXPECT_EQ(tqdl_close_tq(h), 0);
    // A null handle is reported as a failure and does not crash.
    EXPECT_EQ(tqdl_close_tq(nullptr), -1);
}

TEST_F(SandboxTest, OpenFailsWithoutNodeOrAttributes)
{
    make("1", "1", "1");
    EXPECT_EQ(tqdl_open_tq(node_path(4).c_str(), 0xffffffff), nullptr);
    // The node file stays in place, so the failed open below comes from the missing attribute
    // alone.
    ASSERT_EQ(remove((root_ + "/sys/devices/virtual/tq/tqslot0/cores_enable").c_str()), 0);
    EXPECT_EQ(tqdl_open_tq(node_path(0).c_str(), 0xffffffff), nullptr);
}

TEST_F(SandboxTest, PinsMakeExactlyThePinnedPagesReachable)
{
    make("1", "1", "1");
    tqdl_handle_struct* h = tqdl_open_tq(node_path(0).c_str(), 0xffffffff);
    ASSERT_NE(h, nullptr);
    // Three pages, so that the middle one can be pinned with mapped neighbours on both sides. A
    // refused read of a neighbour then shows a missing pin, not a missing mapping.
    void* pages = mmap(nullptr, 0x3000, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    const auto base = reinterpret_cast<unsigned long long>(pages);
    data_t v = 0;
    // The page is mapped and readable for this process, but the simulated card must not reach it
    // before it is pinned.
    EXPECT_NE(host_mem_read(base + 0x1000, 8, &v), EXC_NOML);

    int status = -1;
    // The address handed back for the card is the process's own virtual address, which is why the
    // host_mem calls below can use base directly.
    EXPECT_EQ(tqdl_get_dma_address2(h, base + 0x1000, getpid(), 1, 0, &status), base + 0x1000);
    EXPECT_EQ(status, 0);
    // Writes the last 8 bytes of the pinned page: offset 0x1ff8 is 8 * 0x3ff, the element read
    // through the pointer on the next line.
    EXPECT_EQ(host_mem_write(base + 0x1ff8, 0x1122334455667788ull, 8), EXC_NOML);
    EXPECT_EQ(static_cast<unsigned long long*>(pages)[0x3ff], 0x1122334455667788ull);
    EXPECT_NE(host_mem_read(base, 8, &v), EXC_NOML);            // the page below: not pinned
    EXPECT_NE(host_mem_read(base + 0x2000, 8, &v), EXC_NOML);   // the page above: not pinned

    // Pinned twice, released twice; the second release withdraws the page.
    EXPECT_EQ(tqdl_get_dma_address2(h, base + 0x1000, getpid(), 1, 0, &status), base + 0x1000);
    EXPECT_EQ(tqdl_release_pindown_page2(h, base + 0x1000), 0);
    // Pins of a page are counted: after two pins and one release it is still reachable.
    EXPECT_EQ(host_mem_read(base + 0x1000, 8, &v), EXC_NOML);
    EXPECT_EQ(tqdl_release_pindown_page2(h, base + 0x1000), 0);
    EXPECT_NE(host_mem_read(base + 0x1000, 8, &v), EXC_NOML);
    // With the count back at zero there is nothing left to release, which is an error and not a
    // silent success.
    EXPECT_EQ(tqdl_release_pindown_page2(h, base + 0x1000), -1);

    // Address 0 and an unmapped page are not pinned.
    status = 0;
    EXPECT_EQ(tqdl_get_dma_address2(h, 0, getpid(), 1, 0, &status), 0u);
    EXPECT_NE(status, 0);
    munmap(pages, 0x3000);
    // Reset to 0, the success value, so that the nonzero check below proves that this call
    // reported the failure.
    status = 0;
    EXPECT_EQ(tqdl_get_dma_address2(h, base, getpid(), 1, 0, &status), 0u);
    EXPECT_NE(status, 0);
    EXPECT_EQ(tqdl_close_tq(h), 0);
}

TEST_F(SandboxTest, ClosingReleasesWhatIsStillPinned)
{
    make("1", "1", "1");
    tqdl_handle_struct* h = tqdl_open_tq(node_path(0).c_str(), 0xffffffff);
    ASSERT_NE(h, nullptr);
    void* page = mmap(nullptr, 0x1000, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    const auto base = reinterpret_cast<unsigned long long>(page);
    int status;
    ASSERT_EQ(tqdl_get_dma_address2(h, base, getpid(), 1, 0, &status), base);
    // The page is deliberately not released first; the close itself has to drop the pin.
    EXPECT_EQ(tqdl_close_tq(h), 0);
    data_t v;
    // The page is still mapped here, so the refusal can only come from the withdrawn pin. This is
    // why munmap comes last.
    EXPECT_NE(host_mem_read(base, 8, &v), EXC_NOML);
    munmap(page, 0x1000);
}

}  // namespace
