// Window accesses as the card sees them: which accesses are made, in which
// order, and which the control model's marks and the flags let through.
#include <unistd.h>

#include "tests/device/device_fixture.h"

namespace {

constexpr unsigned long long PCIATB1 = 0x2000008;   // BAR2 offset of PCIATB entry 1
constexpr unsigned long long SYNC = 0x200008;       // BAR4 offset of SYNC
constexpr unsigned long long FLUSH = 0xffff8;       // BAR01 offset of the flushing read

using Trace = std::vector<Access>;

TEST_F(DeviceTest, WindowMovesOnlyWhenThePageChanges)
{
    dev.write_bar01(0x200000, 0xA1, 0, 1, 0);
    EXPECT_EQ(take(), (Trace{W(2, PCIATB1, 8, 0x200010), R(4, SYNC, 8), W(0, 0x200000, 1, 0xA1)}));
    dev.write_bar01(0x3FFFFF, 0xA2, 0, 1, 0);
    EXPECT_EQ(take(), (Trace{W(0, 0x3FFFFF, 1, 0xA2)}));
    dev.write_bar01(0x8200000, 0xA3, 0, 1, 0);
    EXPECT_EQ(take(), (Trace{R(0, FLUSH, 1), W(2, PCIATB1, 8, 0x8200010), R(4, SYNC, 8), W(0, 0x200000, 1, 0xA3)}));
}

// An access that runs into the next page places both pages.
TEST_F(DeviceTest, AccessAcrossAPagePlacesBothPages)
{
    dev.write_bar01(0x8000000 + 0x3FFFFE, 0xC1C2, 0, 4, 0);
    EXPECT_EQ(take(), (Trace{W(2, 0x2000000 + 2 * 8, 8, 0x8400010), W(2, PCIATB1, 8, 0x8200010), R(4, SYNC, 8),
                             W(0, 0x3FFFFE, 4, 0xC1C2)}));
}

TEST_F(DeviceTest, LargePagesUseTwoEntries)
{
    dev.write_bar01(0x4000000, 0xB1, 0, 8, 1);
    EXPECT_EQ(take(), (Trace{W(2, PCIATB1, 8, 0x4000010), R(4, SYNC, 8), W(0, 0x4000000, 8, 0xB1)}));
    // The same page address under the other page size is another entry.
    dev.write_bar01(0x4000000, 0xB2, 0, 8, 0);
    EXPECT_EQ(take(), (Trace{R(0, FLUSH, 1), W(2, 0x2000000 + 32 * 8, 8, 0x4000010), R(4, SYNC, 8),
                             W(0, 0x4000000, 8, 0xB2)}));
}

TEST_F(DeviceTest, FlushingReadsOnlyWhenCrossingWindows)
{
    dev.write_bar01(0x100, 1, 0, 8, 0);
    take();
    mark(4, "STM", 0, CNT_MARK_WRITE | CNT_MARK_READ);
    dev.write_bar(4, "STM", 5, 0, 0, 0, 0, 8);
    dev.write_bar01(0x100, 2, 0, 8, 0);
    dev.write_bar01(0x108, 3, 0, 8, 0);
    EXPECT_EQ(take(), (Trace{R(0, FLUSH, 1), W(4, 0x200000, 8, 5), R(4, SYNC, 8), W(0, 0x100, 8, 2),
                             W(0, 0x108, 8, 3)}));
    unsigned long long v;
    dev.read_bar01(0x100, &v, 0, 8, 0, 0);
    dev.read_bar(4, "STM", &v, 0, 0, 0, 0, 8);        // a read needs no flush
    dev.write_bar(4, "STM", 6, 0, 0, 0, 0, 8);
    dev.write_bar(4, "STM", 7, 0, 0, 0, 0, 8);
    EXPECT_EQ(take(), (Trace{R(0, 0x100, 8), R(4, 0x200000, 8), R(0, FLUSH, 1), W(4, 0x200000, 8, 6),
                             W(4, 0x200000, 8, 7)}));
}

// The marks of the control model decide what is read and written.
TEST_F(DeviceTest, MarksSelectReadsAndWrites)
{
    struct Case {
        unsigned long long marks;
        bool written;
        bool read;
    };
    for (const Case c : {Case{0, false, false}, Case{1, false, true}, Case{2, true, false}, Case{3, true, true}}) {
        mark(2, "SR07", 1, c.marks);
        dev.write_bar(2, "SR07", 0x77, 1, 0, 0, 0, 8);
        EXPECT_EQ(take(), c.written ? Trace{W(2, 0x101438, 8, 0x77)} : Trace{}) << c.marks;
        unsigned long long v = 0x5555;
        dev.read_bar(2, "SR07", &v, 1, 0, 0, 0, 8);
        EXPECT_EQ(take(), c.read ? Trace{R(2, 0x101438, 8)} : Trace{}) << c.marks;
        if (!c.read) {
            EXPECT_EQ(v, 0u);
        }
    }
}

// Flags and names that pass the marks by.
TEST_F(DeviceTest, FlagsAndNamesThatNeedNoMarks)
{
    unsigned long long v = 0;
    struct WriteCase {
        const char* name;
        int flag;
        bool written;
    };
    // write_bar: flag exactly 1 or 4; VM names and PMC00 always.
    for (const WriteCase c : {WriteCase{"SR01", 1, true}, {"SR01", 4, true}, {"SR01", 5, false}, {"SR01", 0, false},
                              {"SR01", 2, false}, {"VM05_1", 0, true}, {"PMC00", 0, true}, {"PMC01", 0, false}}) {
        dev.write_bar(2, c.name, 9, 0, 0, c.flag, 0, 8);
        EXPECT_EQ(take().size(), c.written ? 1u : 0u) << c.name << " flag " << c.flag;
    }
    struct ReadCase {
        const char* name;
        int flag;
        bool read;
    };
    // read_bar: flag bit 2; VM names, IC and PCIATBA always.
    for (const ReadCase c : {ReadCase{"SR01", 4, true}, {"SR01", 5, true}, {"SR01", 0, false}, {"SR01", 1, false},
                             {"VM05_1", 0, true}, {"IC", 0, true}, {"PCIATBA", 0, true}, {"ICE", 0, false}}) {
        dev.read_bar(2, c.name, &v, 0, 0, c.flag, c.flag & 1 ? 0x1408 : 0, 8);
        EXPECT_EQ(take().size(), c.read ? 1u : 0u) << c.name << " flag " << c.flag;
    }
}

TEST_F(DeviceTest, ExplicitOffsets)
{
    // read_bar flag 1: the offset argument, the name only names it.
    mark(4, "TPHBP", 0, CNT_MARK_READ);
    unsigned long long v;
    dev.read_bar(4, "whatever", &v, 0, 0, 1, 0x200010, 8);
    EXPECT_EQ(take(), (Trace{R(4, 0x200010, 8)}));
    // write_bar: the name "DIRECT" takes the offset argument.
    dev.write_bar(4, "DIRECT", 0xD, 0, 0, 1, 0x200018, 4);
    EXPECT_EQ(take(), (Trace{W(4, 0x200018, 4, 0xD)}));
    // dma_close: the privileged control, 36 user controls engine-major, then
    // one read of the word at offset 0 (core 0's EXS), subject to its marks.
    mark(4, "EXS", 0, CNT_MARK_READ);
    dev.dma_close(0);
    Trace t = take();
    ASSERT_EQ(t.size(), 38u);
    EXPECT_EQ(t[0], W(4, 0x20A000, 8, 2));
    EXPECT_EQ(t[1], W(4, 0x250000, 8, 2));          // DMACTL00_0
    EXPECT_EQ(t[2], W(4, 0x251000, 8, 2));          // DMACTL02_0
    EXPECT_EQ(t[19], W(4, 0x250010, 8, 2));         // DMACTL01_0
    EXPECT_EQ(t[36], W(4, 0x261010, 8, 2));         // DMACTL35_0
    EXPECT_EQ(t[37], R(4, 0, 8));
}

TEST_F(DeviceTest, NarrowReadKeepsTheUpperBytes)
{
    mark(2, "SR03", 0, 3);
    dev.write_bar(2, "SR03", 0x11223344, 0, 0, 0, 0, 8);
    unsigned long long v = ~0ull;
    dev.read_bar(2, "SR03", &v, 0, 0, 0, 0, 4);
    EXPECT_EQ(v, 0xFFFFFFFF11223344ull);
}

TEST_F(DeviceTest, UnknownNamesAreNotAccessed)
{
    testing::internal::CaptureStdout();
    dev.write_bar(2, "NOSUCH", 1, 0, 0, 1, 0, 8);
    unsigned long long v = 0x1234;
    dev.read_bar(4, "NOSUCH", &v, 0, 0, 4, 0, 8);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(take(), Trace{});
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(out, "PXR: [Error] cannot translate NOSUCH to GS addr.\n"
                   "PXR: [Error] cannot translate NOSUCH to GS addr.\n");
}

// Whatever may have changed the PCIATB makes the next access place the
// window again.
TEST_F(DeviceTest, PciatbWritesForgetTheWindow)
{
    dev.write_bar01(0x200000, 1, 0, 8, 0);
    dev.write_bar(2, "PCIATB0001", 0x10, 0, 0, 1, 0, 8);    // someone else moves it
    take();
    dev.write_bar01(0x200008, 2, 0, 8, 0);
    EXPECT_EQ(take(), (Trace{W(2, PCIATB1, 8, 0x200010), R(4, SYNC, 8), W(0, 0x200008, 8, 2)}));
    dev.write_bar(2, "PCIATBA", 0, 0, 0, 1, 0, 8);
    take();
    dev.write_bar01(0x200010, 3, 0, 8, 0);
    EXPECT_EQ(take(), (Trace{W(2, PCIATB1, 8, 0x200010), R(4, SYNC, 8), W(0, 0x200010, 8, 3)}));
    // A card opened again places its window anew.
    dev.close(0);
    ASSERT_EQ(dev.initialize(0), 1);
    take();
    dev.write_bar01(0x200018, 4, 0, 8, 0);
    EXPECT_EQ(take(), (Trace{R(0, FLUSH, 1), W(2, PCIATB1, 8, 0x200010), R(4, SYNC, 8), W(0, 0x200018, 8, 4)}));
}

TEST_F(DeviceTest, PciatbLoadedByTheTestLeavesTheWindowAlone)
{
    mon.pciatb_loaded = 1;
    dev.write_bar01(0x123458, 5, 0, 8, 0);
    EXPECT_EQ(take(), (Trace{W(0, 0x123458, 8, 5)}));
}

using DeviceDeathTest = DeviceTest;

// Output to stderr so that the death test sees the message.
#define TO_STDERR(statement) (dup2(2, 1), statement)

TEST_F(DeviceDeathTest, RegisterOutsideItsWindowIsFatal)
{
    EXPECT_EXIT(TO_STDERR(dev.write_bar(4, "DIRECT", 0, 0, 0, 1, 0x7FFFFC, 8)), testing::ExitedWithCode(1),
                "illegal address\\(007ffffc\\) access bar4. DIRECT");
    EXPECT_EXIT(TO_STDERR(dev.read_bar(4, "X", nullptr, 0, 0, 5, 0x800000, 8)), testing::ExitedWithCode(1),
                "illegal address\\(00800000\\) access bar4 X.");
    EXPECT_EXIT(TO_STDERR(dev.write_bar(2, "DIRECT", 0, 0, 0, 1, 0x2200000, 1)), testing::ExitedWithCode(1),
                "access bar2");
}

// A card-memory access that the window cannot hold comes from a test:
// refused (0), touching nothing, not even the window's placing, so that its
// caller fails that test alone.
TEST_F(DeviceTest, CardMemoryOutsideTheWindowIsRefused)
{
    const struct {
        unsigned long long address;
        int size;
        unsigned direct;
        uint32_t test_window;       // the test's own PCIATB holds the window
    } cases[] = {
        {0x7FFFFFC, 8, 1, 0},       // across the window's end
        {0xFFFFFFC, 8, 0, 0},       // placed, but across the window's end
        {0x8000000, 1, 0, 1},       // an offset beyond the window
        {0x8700108, 8, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        mon.pciatb_loaded = c.test_window;
        unsigned long long v = 0x5555;
        EXPECT_EQ(dev.read_bar01(c.address, &v, 0, c.size, 0, c.direct), 0);
        EXPECT_EQ(v, 0x5555u);
        if (c.direct == 0) {
            EXPECT_EQ(dev.write_bar01(c.address, 1, 0, c.size, 0), 0);
        }
        EXPECT_EQ(take(), Trace{});
    }
    // The last byte of the window is reached.
    mon.pciatb_loaded = 1;
    EXPECT_EQ(dev.write_bar01(0x7FFFFFF, 0xEE, 0, 1, 0), 1);
    EXPECT_EQ(take(), (Trace{W(0, 0x7FFFFFF, 1, 0xEE)}));
}

}  // namespace
