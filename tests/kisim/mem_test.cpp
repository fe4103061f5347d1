// Card memory: the documented edge cases, a differential run against a plain
// byte map, and concurrent use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "card_fixture.h"
#include "kisim/ki_mem.h"

namespace {

constexpr unsigned long long GiB = 1ull << 30;

struct MemTest : ::testing::Test {
    std::unique_ptr<Node> card = make_card(1);
    Memory& mem = *card->mem;

    unsigned long long rd(unsigned long long addr, unsigned size, exe_except_t* exc = nullptr)
    {
        unsigned long long v = 0xDEADBEEF;
        const exe_except_t e = mem.read(addr, &v, size, MEM_DIRECT, nullptr, nullptr, nullptr);
        if (exc)
            *exc = e;
        return v;
    }
    exe_except_t wr(unsigned long long addr, unsigned long long v, unsigned size)
    {
        return mem.write(addr, v, size, MEM_DIRECT, nullptr, nullptr, nullptr);
    }
};

TEST_F(MemTest, UnwrittenBytesReadAsOnes)
{
    struct { unsigned long long addr; unsigned size; unsigned long long want; } cases[] = {
        {0x1000, 8, 0x0101010101010101ull},
        {0x1000, 2, 0x0101},
        {0x1003, 3, 0x010101},
        {0xFFFF, 2, 0x0101},   // across two absent pages
    };
    for (auto& c : cases)
        EXPECT_EQ(rd(c.addr, c.size), c.want) << std::hex << c.addr;
    EXPECT_TRUE(mem.page_list.empty()) << "reads must not create pages";
}

TEST_F(MemTest, LittleEndianAndSplitAccesses)
{
    ASSERT_EQ(wr(0x2000, 0x1122334455667788ull, 8), EXC_NOML);
    struct { unsigned long long addr; unsigned size; unsigned long long want; } cases[] = {
        {0x2000, 1, 0x88},
        {0x2004, 4, 0x11223344},
        {0x2001, 2, 0x6677},              // misaligned: byte by byte
        {0x2003, 8, 0x0101011122334455ull},   // runs into never-written bytes
        {0x1FFF, 2, 0x8801},
    };
    for (auto& c : cases)
        EXPECT_EQ(rd(c.addr, c.size), c.want) << std::hex << c.addr;

    // A 4-byte store at 2 mod 4 is split and reads back with a split load.
    ASSERT_EQ(wr(0x3002, 0xA1B2C3D4, 4), EXC_NOML);
    EXPECT_EQ(rd(0x3002, 4), 0xA1B2C3D4ull);
    EXPECT_EQ(rd(0x3000, 8), 0x0101A1B2C3D40101ull);

    // Page-crossing store and load.
    ASSERT_EQ(wr(0x1FFFC, 0x0102030405060708ull, 8), EXC_NOML);
    EXPECT_EQ(rd(0x1FFFC, 8), 0x0102030405060708ull);
    EXPECT_EQ(rd(0x20000, 4), 0x01020304ull);
}

TEST_F(MemTest, RegionAndLimit)
{
    ASSERT_EQ(mem.allocate_fixed_mem(0, 0x40000000), 0);
    EXPECT_EQ(card->mem_limit, 0x40000000ull);
    exe_except_t exc;

    EXPECT_EQ(wr(0x3FFFFFF8, 0x55, 8), EXC_NOML);
    EXPECT_EQ(rd(0x3FFFFFF8, 8, &exc), 0x55ull);
    EXPECT_EQ(exc, EXC_NOML);

    EXPECT_EQ(wr(0x40000000, 0x66, 8), EXC_ILSA_OVERCAP);
    EXPECT_EQ(rd(0x40000000, 8, &exc), 0ull);
    EXPECT_EQ(exc, EXC_ILSA_OVERCAP);
    EXPECT_EQ(mem.page(0x40000000 >> PAGE_BITS), nullptr);

    // A split access straddling the limit stores and reads its good bytes.
    EXPECT_EQ(wr(0x3FFFFFFE, 0xAABBCCDD, 4), EXC_ILSA_OVERCAP);
    EXPECT_EQ(rd(0x3FFFFFFE, 4, &exc), 0x0000CCDDull);
    EXPECT_EQ(exc, EXC_ILSA_OVERCAP);

    // A region that does not start at 0.
    mem.allocate_fixed_mem(0x10000, 0x10000);
    EXPECT_EQ(wr(0xFFF8, 1, 8), EXC_ILSA_OVERCAP);
    EXPECT_EQ(wr(0x10000, 1, 8), EXC_NOML);
    EXPECT_EQ(wr(0x1FFF8, 1, 8), EXC_NOML);
    EXPECT_EQ(wr(0x20000, 1, 8), EXC_ILSA_OVERCAP);
}

TEST_F(MemTest, LimitBeforeAnyRegionIsTheTableSpan)
{
    // Before allocate_fixed_mem every address below 128 GiB is usable; above
    // it nothing is stored and the access fails instead of passing silently.
    EXPECT_EQ(card->mem_limit, 128 * GiB);
    exe_except_t exc;
    EXPECT_EQ(wr(128 * GiB - 8, 0x77, 8), EXC_NOML);
    EXPECT_EQ(rd(128 * GiB - 8, 8), 0x77ull);
    EXPECT_EQ(wr(128 * GiB, 0x77, 8), EXC_ILSA_OVERCAP);
    EXPECT_EQ(rd(128 * GiB, 8, &exc), 0ull);
    EXPECT_EQ(exc, EXC_ILSA_OVERCAP);
    EXPECT_EQ(wr(0xFFFFFFFFFFFFFFF8ull, 1, 8), EXC_ILSA_OVERCAP);
    EXPECT_EQ(rd(0xFFFFFFFFFFFFFFF8ull, 8, &exc), 0ull);
    EXPECT_EQ(exc, EXC_ILSA_OVERCAP);

    // A region reaching beyond the table still stops at 128 GiB.
    mem.allocate_fixed_mem(0, 256 * GiB);
    EXPECT_EQ(wr(128 * GiB, 0x77, 8), EXC_ILSA_OVERCAP);
}

TEST_F(MemTest, BadSizesAreRefused)
{
    exe_except_t exc;
    EXPECT_EQ(wr(0x100, 1, 0), EXC_ILSA);
    EXPECT_EQ(wr(0x100, 1, 9), EXC_ILSA);
    EXPECT_EQ(rd(0x100, 16, &exc), 0ull);
    EXPECT_EQ(exc, EXC_ILSA);
    EXPECT_TRUE(mem.page_list.empty());
}

TEST_F(MemTest, ThroughPciatb)
{
    // 2 MiB PCIATB pages: offset 0x00A12345 uses entry 5.
    card->system_common_pre->PCIATB[5] = 0x40000000;
    ASSERT_EQ(mem.write(0x00A12345, 0xAB, 1, MEM_PCIATB, nullptr, nullptr, card.get()), EXC_NOML);
    EXPECT_EQ(rd(0x40012345, 1), 0xABull);
}

// ---- Differential run against a plain byte map --------------------------

// The memory as a user would describe it: a map of written bytes, 0x01
// elsewhere; an access is allowed when its end bytes lie in the region and
// its last byte below the limit (and below the 128 GiB table span).
struct ByteModel {
    std::map<unsigned long long, unsigned char> bytes;
    unsigned long long region_start = MEM_NO_REGION, region_end = 0, limit = 128 * GiB;

    bool permitted(unsigned long long a) const
    {
        return region_start == MEM_NO_REGION || (a >= region_start && a <= region_end);
    }
    bool ok(unsigned long long a, unsigned size) const
    {
        const unsigned long long last = a + size - 1;
        return last >= a && last < std::min(limit, 128 * GiB) && permitted(a) && permitted(last);
    }
    static bool single(unsigned long long a, unsigned size)
    {
        return (size == 2 || size == 4 || size == 8) && a % size == 0;
    }
    exe_except_t write(unsigned long long a, unsigned long long v, unsigned size)
    {
        const bool whole = single(a, size);
        if (whole && !ok(a, size))
            return EXC_ILSA_OVERCAP;
        exe_except_t exc = 0;
        for (unsigned i = 0; i < size; ++i) {
            if (whole || ok(a + i, 1))
                bytes[a + i] = (v >> (8 * i)) & 0xFF;
            else
                exc |= EXC_ILSA_OVERCAP;
        }
        return exc;
    }
    exe_except_t read(unsigned long long a, unsigned long long* out, unsigned size) const
    {
        *out = 0;
        exe_except_t exc = 0;
        const bool whole = single(a, size);
        if (whole && !ok(a, size))
            return EXC_ILSA_OVERCAP;
        for (unsigned i = size; i-- > 0;) {
            unsigned long long b = 0;
            if (whole || ok(a + i, 1)) {
                auto it = bytes.find(a + i);
                b = it == bytes.end() ? 0x01 : it->second;
            } else {
                exc |= EXC_ILSA_OVERCAP;
            }
            *out = (*out << 8) | b;
        }
        return exc;
    }
};

TEST_F(MemTest, MatchesByteModelOverRandomAccesses)
{
    const long ops = test_count("KISIM_MEM_DIFF_OPS", 200000);
    std::mt19937_64 rng(20240611);
    ByteModel model;

    // Addresses cluster around interesting places: page edges, the region
    // and limit edges and the end of the page table.
    const unsigned long long bases[] = {0,       0x10000,      0x3FFF0,     0x40000000 - 0x20,
                                        0x7FFF8, 128 * GiB - 0x10, 0x123450, 0x40000000};
    auto pick_addr = [&] {
        const unsigned long long base = bases[rng() % std::size(bases)];
        return base + (rng() % 0x48) - 0x8;
    };

    for (long n = 0; n < ops; ++n) {
        const unsigned r = rng() % 100;
        if (r == 0) {
            // Occasionally move the region: none, low, or a window with an edge
            // inside the busy stretches.
            const unsigned which = rng() % 3;
            if (which == 0) {
                mem.region_start = mem.region_end = MEM_NO_REGION;
                card->mem_limit = 128 * GiB;
                model.region_start = MEM_NO_REGION;
                model.limit = 128 * GiB;
            } else {
                const unsigned long long start = which == 1 ? 0 : 0x10008;
                const unsigned long long size = which == 1 ? 0x40000000 : 0x2FFF0;
                mem.allocate_fixed_mem(start, size);
                model.region_start = start;
                model.region_end = start + size - 1;
                model.limit = start + size;
            }
            continue;
        }
        const unsigned long long addr = pick_addr();
        const unsigned size = 1 + rng() % 8;
        if (r < 50) {
            const unsigned long long v = rng();
            ASSERT_EQ(wr(addr, v, size), model.write(addr, v, size))
                << "op " << n << " write " << std::hex << addr << " size " << size;
        } else {
            unsigned long long want;
            const exe_except_t want_exc = model.read(addr, &want, size);
            exe_except_t exc;
            const unsigned long long got = rd(addr, size, &exc);
            ASSERT_EQ(exc, want_exc) << "op " << n << " read " << std::hex << addr << " size " << size;
            ASSERT_EQ(got, want) << "op " << n << " read " << std::hex << addr << " size " << size;
        }
    }
}

// ---- Concurrency ---------------------------------------------------------

TEST_F(MemTest, ConcurrentLoadsNeverSeeTornStores)
{
    const long rounds = test_count("KISIM_MEM_THREAD_ROUNDS", 20000);
    const unsigned long long a = 0x500008;
    ASSERT_EQ(wr(a, 0, 8), EXC_NOML);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            const unsigned long long pattern = t ? ~0ull : 0x5A5A5A5A5A5A5A5Aull;
            for (long i = 0; i < rounds; ++i)
                mem.write(a, i % 2 ? pattern : 0, 8, MEM_DIRECT, nullptr, nullptr, nullptr);
        });
    bool torn = false;
    threads.emplace_back([&] {
        for (long i = 0; i < rounds; ++i) {
            unsigned long long v;
            mem.read(a, &v, 8, MEM_DIRECT, nullptr, nullptr, nullptr);
            torn |= v != 0 && v != ~0ull && v != 0x5A5A5A5A5A5A5A5Aull;
        }
    });
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE(torn);
}

TEST_F(MemTest, LockedReadModifyWriteIsAtomicAndPagesAppearOnce)
{
    const long rounds = test_count("KISIM_MEM_THREAD_ROUNDS", 20000);
    const unsigned long long counter = 0x900000;
    ASSERT_EQ(wr(counter, 0, 8), EXC_NOML);
    constexpr int THREADS = 4;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            for (long i = 0; i < rounds; ++i) {
                {
                    // What the atomic instructions do: hold the mutex across
                    // the read and the write.
                    std::lock_guard<std::mutex> hold(mem.get_mutex());
                    unsigned long long v;
                    mem.read(counter, &v, 8, MEM_LOCKED, nullptr, nullptr, nullptr);
                    mem.write(counter, v + 1, 8, MEM_LOCKED, nullptr, nullptr, nullptr);
                }
                // Plain stores racing to create the same fresh pages.
                const unsigned long long a = 0x1000000 + (i % 64) * PAGE_SIZE + 8 * t;
                mem.write(a, i, 8, MEM_DIRECT, nullptr, nullptr, nullptr);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(rd(counter, 8), (unsigned long long)(THREADS * rounds));
    EXPECT_EQ(mem.page_list.size(), 1u + 64u);
}

}  // namespace

namespace {

// A run of bytes stored at once against the same bytes stored by write in
// pieces of 8, on twin cards, near the region's ends (the end cuts a piece),
// a page edge and unwritten pages, with the memory limit beyond the region or
// inside it: exception words, pages made and every byte.
TEST(MemWriteBytes, MatchesPiecewiseWritesNearEdges)
{
    constexpr unsigned long long START = 0x3003, SIZE = 0x2C002, PAGES = 4;
    constexpr unsigned long long LOW_LIMIT = 0x2A005;
    constexpr unsigned long long EDGES[] = {START, 0x10000, 0x20000, LOW_LIMIT, START + SIZE};
    std::unique_ptr<Node> wide = make_card(1), piecewise = make_card(1);
    for (Node* n : {wide.get(), piecewise.get()})
        n->mem->allocate_fixed_mem(START, SIZE);
    std::mt19937_64 rng(99);
    std::vector<unsigned char> bytes(0x300);
    for (int round = 0; round < 400; ++round) {
        wide->mem_limit = piecewise->mem_limit = round % 2 ? LOW_LIMIT : START + SIZE + 0x1000;
        const unsigned long long addr = EDGES[rng() % 5] - 0x40 + rng() % 0x80;
        const std::size_t n = rng() % 4 == 0 ? rng() % bytes.size() : rng() % 40;
        for (unsigned char& b : bytes)
            b = (unsigned char)rng();
        const exe_except_t got = wide->mem->write_bytes(addr, bytes.data(), n);
        exe_except_t want = EXC_NOML;
        for (std::size_t k = 0; k < n; k += 8) {
            const unsigned size = unsigned(std::min<std::size_t>(8, n - k));
            unsigned long long v = 0;
            std::memcpy(&v, bytes.data() + k, size);
            want |= piecewise->mem->write(addr + k, v, size, MEM_DIRECT, nullptr, nullptr, nullptr);
        }
        SCOPED_TRACE(::testing::Message() << "round " << round << ": " << n << " bytes at 0x" << std::hex << addr);
        ASSERT_EQ(got, want);
        for (unsigned p = 0; p < PAGES; ++p) {
            const Page* w = wide->mem->page(p);
            const Page* r = piecewise->mem->page(p);
            ASSERT_EQ(w == nullptr, r == nullptr) << "page " << p;
            if (w) {
                ASSERT_EQ(std::memcmp(w->data, r->data, PAGE_SIZE), 0) << "page " << p;
            }
        }
    }
}

}  // namespace
