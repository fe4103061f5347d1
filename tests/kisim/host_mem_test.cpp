// The host-memory access layer: only registered ranges are reachable.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "kisim/ki_host_mem.h"

namespace {

// The access layer takes addresses as integers, while registration takes pointers.
unsigned long long addr_of(const void* p)
{
    return reinterpret_cast<unsigned long long>(p);
}

TEST(HostMem, AccessesInsideARegisteredRange)
{
    alignas(8) unsigned char buf[64] = {};
    ASSERT_EQ(host_mem_register(buf, sizeof buf), 0);
    EXPECT_EQ(host_mem_write(addr_of(buf + 8), 0x1122334455667788ull, 8), EXC_NOML);
    EXPECT_EQ(buf[8], 0x88);   // host order
    // Bytes 61 to 63 become CC, BB, AA: an odd size at an unaligned address is fine, and the
    // access may end exactly at the end of the range.
    EXPECT_EQ(host_mem_write(addr_of(buf + 61), 0xAABBCC, 3), EXC_NOML);
    EXPECT_EQ(buf[63], 0xAA);
    data_t v;
    EXPECT_EQ(host_mem_read(addr_of(buf + 8), 4, &v), EXC_NOML);
    // The four low bytes of the value written above, with the upper half of v cleared.
    EXPECT_EQ(v, 0x55667788u);
    EXPECT_EQ(host_mem_read(addr_of(buf + 63), 1, &v), EXC_NOML);
    EXPECT_EQ(v, 0xAAu);
    // The registry refers to this stack buffer, so the range is withdrawn before the buffer goes
    // away.
    ASSERT_EQ(host_mem_unregister(buf), 0);
}

// A stretch reaches to the end of the one range that holds its start, never
// into a neighbour, and no further than asked.
TEST(HostMem, StretchEndsWithItsRange)
{
    alignas(8) unsigned char buf[96];
    ASSERT_EQ(host_mem_register(buf + 8, 40), 0);    // [8, 48)
    ASSERT_EQ(host_mem_register(buf + 48, 16), 0);   // [48, 64), adjacent
    // Offset 47 is the last byte of the first range, so just 1 byte is left although the next
    // range follows directly; offset 48 already counts in the second range and gets its 16.
    struct { long offset; std::size_t max_len, expected; } cases[] = {
        {8, 100, 40}, {47, 100, 1}, {48, 100, 16}, {20, 5, 5}, {20, 0, 0},
        {0, 100, 0},    // before
        {64, 100, 0},   // after
    };
    {
        // host_mem_stretch asks for a hold; the block ends it before the ranges are unregistered.
        const host_mem_hold_t hold;
        for (auto& c : cases)
            EXPECT_EQ(host_mem_stretch(hold, addr_of(buf + c.offset), c.max_len), c.expected) << c.offset;
    }
    ASSERT_EQ(host_mem_unregister(buf + 8), 0);
    ASSERT_EQ(host_mem_unregister(buf + 48), 0);
    const host_mem_hold_t hold;
    EXPECT_EQ(host_mem_stretch(hold, addr_of(buf + 8), 100), 0u);
}

TEST(HostMem, RefusesWhatIsNotWhollyRegistered)
{
    alignas(8) unsigned char buf[64];
    std::memset(buf, 0x5A, sizeof buf);
    ASSERT_EQ(host_mem_register(buf + 8, 48), 0);
    // The range is [8, 56). An access at 52 of 8 bytes would reach 60, and sizes 0 and 9 are
    // refused even at a registered address.
    struct { long offset; unsigned size; } cases[] = {
        {0, 8},     // before
        {4, 8},     // straddles the start
        {52, 8},    // straddles the end
        {56, 1},    // after
        {8, 0},     // bad sizes
        {8, 9},
    };
    for (auto& c : cases) {
        // A refused read must set v to 0, and this start value shows whether it did.
        data_t v = 0xDEAD;
        EXPECT_EQ(host_mem_read(addr_of(buf + c.offset), c.size, &v), EXC_ILSA) << c.offset;
        EXPECT_EQ(v, 0u);
        EXPECT_EQ(host_mem_write(addr_of(buf + c.offset), 0, c.size), EXC_ILSA) << c.offset;
    }
    // The refused writes carried 0, so a byte changed by a straddling write, even one inside the
    // range, would show here.
    for (unsigned char b : buf)
        ASSERT_EQ(b, 0x5A);
    data_t v;
    EXPECT_EQ(host_mem_read(0, 8, &v), EXC_ILSA);
    // The address plus 8 wraps round to 4, so a plain comparison of end addresses would be fooled.
    EXPECT_EQ(host_mem_read(~0ull - 3, 8, &v), EXC_ILSA);
    EXPECT_EQ(host_mem_read(addr_of(buf + 48), 8, &v), EXC_NOML);

    // Two adjacent ranges do not make one: an access may not span both.
    ASSERT_EQ(host_mem_register(buf + 56, 8), 0);
    // Bytes 52 to 59 are all registered by now, but in two ranges that meet at 56.
    EXPECT_EQ(host_mem_read(addr_of(buf + 52), 8, &v), EXC_ILSA);
    EXPECT_EQ(host_mem_unregister(buf + 56), 0);

    ASSERT_EQ(host_mem_unregister(buf + 8), 0);
    EXPECT_EQ(host_mem_read(addr_of(buf + 8), 8, &v), EXC_ILSA);
}

TEST(HostMem, RegistrationRules)
{
    alignas(8) unsigned char buf[64];
    EXPECT_EQ(host_mem_register(nullptr, 8), -1);
    EXPECT_EQ(host_mem_register(buf, 0), -1);
    EXPECT_EQ(host_mem_register(reinterpret_cast<void*>(~0ull - 3), 8), -1);   // wraps
    ASSERT_EQ(host_mem_register(buf, 32), 0);
    EXPECT_EQ(host_mem_register(buf + 16, 32), -1);   // overlaps
    // Ranges are half-open: [32, 64) only touches [0, 32) and is accepted, while [16, 48) above is
    // not.
    EXPECT_EQ(host_mem_register(buf + 32, 32), 0);
    EXPECT_EQ(host_mem_unregister(buf + 8), -1);      // not a registered base
    EXPECT_EQ(host_mem_unregister(buf), 0);
    EXPECT_EQ(host_mem_unregister(buf), -1);
    EXPECT_EQ(host_mem_unregister(buf + 32), 0);
}

TEST(HostMem, ConcurrentUseAndWithdrawal)
{
    constexpr int ROUNDS = 2000;
    // Both vectors outlive the threads. One stays registered throughout; the other is registered
    // and withdrawn over and over, while its memory remains allocated.
    std::vector<unsigned long long> stable(8, 0), churn(8, 0);
    ASSERT_EQ(host_mem_register(stable.data(), 64), 0);
    std::atomic<bool> bad{false};
    std::thread registrar([&] {
        for (int i = 0; i < ROUNDS; ++i) {
            host_mem_register(churn.data(), 64);
            host_mem_unregister(churn.data());
        }
    });
    std::vector<std::thread> users;
    for (int t = 0; t < 3; ++t)
        users.emplace_back([&, t] {
            for (int i = 0; i < ROUNDS; ++i) {
                bad = bad || host_mem_write(addr_of(&stable[t]), i, 8) != EXC_NOML;
                data_t v;
                bad = bad || host_mem_read(addr_of(&stable[t]), 8, &v) != EXC_NOML || v != data_t(i);
                // May or may not be registered at this moment; never a crash.
                host_mem_read(addr_of(&churn[t]), 8, &v);
            }
        });
    // The users rely on stable being registered, so it is withdrawn only after every thread has
    // finished.
    registrar.join();
    for (auto& u : users)
        u.join();
    EXPECT_FALSE(bad);
    EXPECT_EQ(host_mem_unregister(stable.data()), 0);
}

}  // namespace
