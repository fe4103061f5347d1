// Opening and closing cards, and the host pages pinned for them.
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "kisim/ki_host_mem.h"
#include "monitor/ft_shutdown.h"
#include "tests/device/device_fixture.h"

namespace {

TEST_F(DeviceTest, OpenMapsThreeWindowsAndRecordsTheHandle)
{
    // Slot 0 is already open here: the fixture did it, as this test calls no initialize of its
    // own.
    EXPECT_NE(dev.handle[0], nullptr);
    // The global table and the device hold the same pointer, so a close has to clear both.
    EXPECT_EQ(gFD[0], dev.handle[0]);
    for (unsigned b : {BAR01, BAR2, BAR4})
        EXPECT_NE(dev.bar[b][0], nullptr);
    EXPECT_EQ(dev.close(0), 1);
    EXPECT_EQ(dev.handle[0], nullptr);
    EXPECT_EQ(gFD[0], nullptr);
    for (unsigned b : {BAR01, BAR2, BAR4})
        EXPECT_EQ(dev.bar[b][0], nullptr);
    // Closing what is closed does nothing.
    EXPECT_EQ(dev.close(0), 1);
    EXPECT_EQ(dev.close(5), 1);
}

TEST_F(DeviceTest, MissingNodeIsReportedAndLeavesTheSlotClosed)
{
    // The message goes to standard output and is compared whole, so one extra printed line would
    // fail the test as well.
    testing::internal::CaptureStdout();
    EXPECT_EQ(dev.initialize(3), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "PXR: [Error] cannot open device file " + node_path(3) + ": No such file or directory.\n");
    EXPECT_EQ(gFD[3], nullptr);
    EXPECT_EQ(dev.handle[3], nullptr);
    EXPECT_EQ(dev.bar[2][3], nullptr);
}

TEST_F(DeviceTest, InitializeClearsTheStoppedFlagsOfEveryCardOfTheRun)
{
    // Slot 0 runs cores 0 and 1, slot 2 runs core 5. Only slot 0 is reopened below, yet the flag
    // of core 5 on slot 2 must be cleared too: the clearing follows test_cores, not the slot being
    // opened.
    mon.test_cores = {{0, {0, 1}}, {2, {5}}};
    mon.stopped[0][1] = mon.stopped[2][5] = mon.stopped[2][4] = 1;
    dev.close(0);
    ASSERT_EQ(dev.initialize(0), 1);
    EXPECT_EQ(mon.stopped[0][1], 0u);
    EXPECT_EQ(mon.stopped[2][5], 0u);
    EXPECT_EQ(mon.stopped[2][4], 1u);   // not a core of the run
}

// A window that cannot be mapped leaves the slot as if never opened.
TEST_F(DeviceTest, FailedMappingRollsBack)
{
    make("2", "4", "1");
    // symlink fails on an existing path, so the node has to be removed first.
    ASSERT_EQ(remove(node_path(1).c_str()), 0);
    ASSERT_EQ(symlink("/proc/self/comm", node_path(1).c_str()), 0);     // opens, but cannot be mapped
    // The open succeeds and the mapping fails, so a handle already exists at that point and must
    // be taken back.
    EXPECT_EQ(dev.preset_bars(1), -1);
    EXPECT_EQ(dev.handle[1], nullptr);
    EXPECT_EQ(gFD[1], nullptr);
    for (unsigned b : {BAR01, BAR2, BAR4})
        EXPECT_EQ(dev.bar[b][1], nullptr);
}

// The shutdown sweeper may release and close a card while its Device still
// holds it: closing it afterwards closes nothing twice.
TEST_F(DeviceTest, CloseAfterTheSweeperClosedTheCard)
{
    release_card(0);
    EXPECT_EQ(gFD[0], nullptr);
    // The device still has its own copies of the handle and windows; close drops them and reports
    // success, as for a slot that was never open.
    EXPECT_EQ(dev.close(0), 1);
    EXPECT_EQ(dev.handle[0], nullptr);
    EXPECT_EQ(dev.bar[2][0], nullptr);
}

// Adds four 4 KiB host pages to pin, with their address also kept as the integer the pin calls
// take.
class PinTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        pages = static_cast<unsigned char*>(
            mmap(nullptr, 0x4000, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        base = reinterpret_cast<unsigned long long>(pages);
    }
    void TearDown() override
    {
        DeviceTest::TearDown();
        munmap(pages, 0x4000);
        // The lists are global: entries left here, such as the made-up ones for slot 1, would show
        // up in the next test.
        for (int s = 0; s < DEVICE_SLOTS; ++s) {
            paddr_list[s].clear();
            paddr_list4trans[s].clear();
        }
    }
    // Tells whether the page is registered for the card, not whether it is mapped: the pages stay
    // mapped after a close, yet the read then fails. EXC_NOML is the result of a successful read.
    bool reachable(unsigned long long a)
    {
        data_t v;
        return host_mem_read(a, 8, &v) == EXC_NOML;
    }
    unsigned char* pages;
    unsigned long long base;
};

TEST_F(PinTest, PinsAreRecordedPerListAndReleasedByClose)
{
    // The address returned for the card equals the host address here.
    EXPECT_EQ(dev.virt2phys(base, gFD[0], 0, 0), base);
    EXPECT_EQ(dev.virt2phys4trans(base + 0x1000, gFD[0], 0, 0), base + 0x1000);
    EXPECT_EQ(dev.virt2phys4trans(base + 0x1000, gFD[0], 0, 0), base + 0x1000);  // twice: recorded twice
    EXPECT_EQ(paddr_list[0], std::vector<unsigned long long>{base});
    EXPECT_EQ(paddr_list4trans[0], (std::vector<unsigned long long>{base + 0x1000, base + 0x1000}));
    EXPECT_TRUE(reachable(base));
    EXPECT_TRUE(reachable(base + 0x1000));
    // Another slot's lists are not this slot's business.
    paddr_list[1] = {0x1000};
    paddr_list4trans[1] = {0x2000};
    EXPECT_EQ(dev.close(0), 1);
    EXPECT_TRUE(paddr_list[0].empty());
    EXPECT_TRUE(paddr_list4trans[0].empty());
    EXPECT_FALSE(reachable(base));
    EXPECT_FALSE(reachable(base + 0x1000));
    EXPECT_EQ(paddr_list[1].size(), 1u);
    EXPECT_EQ(paddr_list4trans[1].size(), 1u);
}

TEST_F(PinTest, ForgetAndReleaseModes)
{
    dev.virt2phys(base + 0x2000, gFD[0], 0, 0);
    // The third argument picks the mode: 0 pins and records, 1 empties the list without unpinning,
    // 2 unpins what the list records.
    EXPECT_EQ(dev.virt2phys(0, gFD[0], 1, 0), 1u);        // forgets: the page stays pinned
    EXPECT_TRUE(paddr_list[0].empty());
    EXPECT_TRUE(reachable(base + 0x2000));
    // Mode 2 works from the list alone, which mode 1 has just emptied, so the page stays
    // reachable.
    EXPECT_EQ(dev.virt2phys(0, gFD[0], 2, 0), 1u);        // nothing left to release
    EXPECT_TRUE(reachable(base + 0x2000));
    dev.virt2phys4trans(base + 0x3000, gFD[0], 0, 0);
    EXPECT_EQ(dev.virt2phys4trans(0, gFD[0], 2, 0), 1u);
    EXPECT_FALSE(reachable(base + 0x3000));
    EXPECT_TRUE(paddr_list4trans[0].empty());
}

using PinDeathTest = PinTest;

TEST_F(PinDeathTest, APageThatCannotBePinnedIsFatal)
{
    // A death test matches standard error, while the message goes to standard output; dup2 joins
    // the two, in the child process only.
    EXPECT_EXIT((dup2(2, 1), dev.virt2phys(0, gFD[0], 0, 0)), testing::ExitedWithCode(1),
                "cannot pin host page 0000000000000000 of tq0");
    EXPECT_EXIT((dup2(2, 1), dev.virt2phys4trans(base, nullptr, 0, 0)), testing::ExitedWithCode(1),
                "cannot pin host page");
}

// The shutdown sweeper holds gFD_mutex while it sweeps: a pin waits for it.
TEST_F(PinTest, PinsWaitForTheSweep)
{
    std::atomic<bool> pinned{false};
    // The mutex is recursive, so this thread could pin straight through its own lock; the pin must
    // come from a second thread to be held up.
    std::unique_lock<std::recursive_mutex> sweep(gFD_mutex);
    std::thread driver([&] {
        dev.virt2phys(base, gFD[0], 0, 0);
        pinned = true;
    });
    // A driver that starts late can't fail the check below, since pinned is false then too.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(pinned);
    // Unlocking must come before the join, or both threads would wait forever.
    sweep.unlock();
    driver.join();
    EXPECT_TRUE(pinned);
}

}  // namespace
