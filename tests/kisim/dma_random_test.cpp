// Random transfers between card memory and host memory, by the privileged
// engine (physical addresses) and a user engine (through the DMAATB),
// against plain byte copies in a reference model. Fixed seed.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "dma_fixture.h"

namespace {

constexpr int PRIV = -1;
constexpr int USER = 1;            // core 0, channel 1
constexpr unsigned JID = 9;
constexpr data_t CARD_BASE = 0x10000;
constexpr std::size_t SPAN = HostBuffer::SIZE;   // card region and host buffer alike
constexpr data_t HOST_VA = 0x20000000;           // the host buffer in the user engine's view

struct RandomDma : ::testing::Test {
    DmaCard d;
    HostBuffer host;
    std::vector<unsigned char> ref_card = std::vector<unsigned char>(SPAN);
    std::vector<unsigned char> ref_host = std::vector<unsigned char>(SPAN);
    std::mt19937_64 rng{20261212};

    void SetUp() override
    {
        for (std::size_t i = 0; i < SPAN; ++i) {
            ref_card[i] = (unsigned char)rng();
            ref_host[i] = (unsigned char)rng();
        }
        d.put_mem(CARD_BASE, ref_card.data(), SPAN);
        std::memcpy(host.bytes, ref_host.data(), SPAN);
        d.regs.UDMA[0].DMAJIDR[1] = JID;
        for (data_t page = 0; page < SPAN; page += 0x1000)
            d.map_4k(0, JID, HOST_VA + page, host.addr(page), GX_SPACE_HOST);
        d.map_card_memory(1, JID, 0);
    }

    std::size_t pick(std::size_t n) { return std::size_t(rng() % n); }

    // One random descriptor of engine k at ring slot idx; the reference
    // copies the same bytes.
    void random_descriptor(int k, int idx)
    {
        const bool from_host = pick(3) == 0;
        const bool to_host = !from_host && pick(3) == 0;
        const std::size_t len = 4 * pick(65);
        std::size_t src, dst;
        do {   // within the span; not overlapping when both ends share a space
            src = 4 * pick((SPAN - len) / 4 + 1);
            dst = 4 * pick((SPAN - len) / 4 + 1);
        } while (from_host == to_host && src < dst + len && dst < src + len && len != 0);

        std::vector<unsigned char>& from = from_host ? ref_host : ref_card;
        std::vector<unsigned char>& to = to_host ? ref_host : ref_card;
        std::memcpy(to.data() + dst, from.data() + src, len);

        const unsigned st = from_host ? GX_SPACE_HOST : GX_SPACE_CARD_MEM;
        const unsigned dt = to_host ? GX_SPACE_HOST : GX_SPACE_CARD_MEM;
        const auto address = [&](bool on_host, std::size_t off) -> data_t {
            if (on_host)
                return (k == PRIV ? host.addr() : HOST_VA) + off;
            return CARD_BASE + off;
        };
        const data_t w1 = k == PRIV ? pdma_word1(len, st, dt) : len;
        d.set_desc(k, idx, DESC_ARMED, w1, address(from_host, src), address(to_host, dst));
    }
};

TEST_F(RandomDma, TransfersMatchPlainCopies)
{
    const long rounds = test_count("KISIM_DMA_RANDOM_ROUNDS", 300);
    d.start(PRIV, 0);
    d.start(USER, 0);
    for (long r = 0; r < rounds; ++r) {
        const int k = pick(2) ? PRIV : USER;
        const int first = d.next_index(k);
        const int count = 1 + int(pick(8));
        for (int i = 0; i < count; ++i)
            random_descriptor(k, (first + i) % DMA_RING);
        ASSERT_EQ(d.pass(), EXC_NOML) << "round " << r;
        ASSERT_EQ(d.next_index(k), (first + count) % DMA_RING);
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(d.status(k, (first + i) % DMA_RING), DMA_STATUS_FINISHED);
    }
    for (std::size_t i = 0; i < SPAN; i += 8) {
        unsigned long long v = 0;
        d.card->mem->read(CARD_BASE + i, &v, 8, MEM_DIRECT, nullptr, nullptr, nullptr);
        ASSERT_EQ(std::memcmp(&v, ref_card.data() + i, 8), 0) << "card offset " << i;
    }
    EXPECT_EQ(std::memcmp(host.bytes, ref_host.data(), SPAN), 0);
}

}  // namespace
