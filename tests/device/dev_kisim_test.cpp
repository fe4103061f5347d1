// What the built-in simulator backend adds to the shared suite: its slots
// open and close, card memory placed by the test's own PCIATB, and its
// host-page pins.
#include <gtest/gtest.h>

#include "device_rig.h"
#include "kisim/ki_host_mem.h"
#include "platform/tqdl_pins.h"
#include "tests/support/card_memory.h"

namespace {

TEST(DevKisim, AClosedSlotIsRefused)
{
    DeviceRig rig(Backend::KISIM);
    ASSERT_TRUE(rig.opened);
    DevKisim& dev = static_cast<DevKisim&>(*rig.dev);
    EXPECT_EQ(dev.bar[BAR2][RIG_SLOT] != nullptr && dev.bar[BAR4][RIG_SLOT] != nullptr, true);
    ASSERT_EQ(dev.close(RIG_SLOT), 1);
    rig.opened = false;
    EXPECT_EQ(dev.sim[RIG_SLOT], nullptr);
    EXPECT_EQ(dev.bar[BAR2][RIG_SLOT], nullptr);
    unsigned long long v = 7;
    EXPECT_EQ(dev.write_bar01(0x1000, 1, RIG_SLOT, 8, 0), -1);
    EXPECT_EQ(dev.read_bar01(0x1000, &v, RIG_SLOT, 8, 0, 0), -1);
    dev.read_bar(BAR4, "EXS", &v, 0, RIG_SLOT, BAR_FLAG_ANY, 0, 8);
    dev.write_bar(BAR4, "EXS", 2, 0, RIG_SLOT, BAR_FLAG_ANY, 0, 8);
    EXPECT_EQ(v, 7u);
    EXPECT_EQ(dev.close(RIG_SLOT), -1);
    EXPECT_EQ(dev.close(DEVICE_SLOTS), -1);
    // Opened again, the slot works.
    ASSERT_EQ(dev.initialize(RIG_SLOT), 1);
    rig.opened = true;
    EXPECT_EQ(dev.write_bar01(0x1000, 0x55, RIG_SLOT, 8, 0), 1);
    EXPECT_EQ(peek(*dev.sim[RIG_SLOT], 0x1000), 0x55u);
}

TEST(DevKisim, WithTheTestsPciatbAddressesAreWindowOffsets)
{
    DeviceRig rig(Backend::KISIM);
    ASSERT_TRUE(rig.opened);
    // Window page 1 (2 MiB pages) shows card page 0x8200000.
    rig.dev->write_bar(BAR2, "PCIATB0001", 0x8200010, 0, RIG_SLOT, BAR_FLAG_OFFSET, 0, 8);
    rig.mon.pciatb_loaded = 1;
    EXPECT_EQ(rig.dev->write_bar01(0x200008, 0x1234, RIG_SLOT, 8, 0), 1);
    EXPECT_EQ(peek(rig.card(), 0x8200008), 0x1234u);
    unsigned long long v = 0;
    rig.dev->read_bar01(0x200008, &v, RIG_SLOT, 8, 0, 0);
    EXPECT_EQ(v, 0x1234u);
    rig.mon.pciatb_loaded = 0;
    rig.dev->write_bar01(0x200008, 0x99, RIG_SLOT, 8, 0);
    EXPECT_EQ(peek(rig.card(), 0x200008), 0x99u);   // a card address
}

TEST(DevKisim, PinsAreThePagesOwnAddresses)
{
    DeviceRig rig(Backend::KISIM);
    ASSERT_TRUE(rig.opened);
    void* page = rig.mon.util->get_page(0, 0);
    const auto address = (unsigned long long)page;
    EXPECT_EQ(rig.dev->virt2phys4trans(address, nullptr, 0, RIG_SLOT), address);
    ASSERT_EQ(paddr_list4trans[RIG_SLOT].size(), 1u);
    rig.dev->virt2phys4trans(0, nullptr, 2, RIG_SLOT);
    EXPECT_TRUE(paddr_list4trans[RIG_SLOT].empty());
    // The monitor's own page stays reachable after the release.
    unsigned long long v = 0;
    EXPECT_EQ(host_mem_read(address, 8, &v), 0u);
    rig_free_page(page);
}

}  // namespace
