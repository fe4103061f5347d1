// Host-memory access: LHM and SHM through the DMAATB into host memory, the
// register windows, the communication registers and card memory.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core_fixture.h"
#include "tests/support/inst_encoder.h"
#include "kisim/ki_host_mem.h"

namespace {

using namespace isa;

// DMAATB directory 0 of job id 0: 2 MiB pages over [0, 512 MiB). Each test
// region is one page; host regions carry the host buffer's offset in the page.
constexpr data_t VA_CARD = 0x200000;        // card memory at CARD_FRAME
constexpr data_t VA_HOST = 0x400000;        // the registered host buffer
constexpr data_t VA_BAR2 = 0x600000;        // BAR2 node record
constexpr data_t VA_BAR4 = 0x800000;        // BAR4 node record
constexpr data_t VA_CR = 0xA00000;          // + 0x80000: the function window
constexpr data_t VA_INVALID = 0xC00000;     // an invalid entry
constexpr data_t VA_ILLEGAL = 0xE00000;     // address-space type 1
constexpr data_t VA_PROTECTED = 0x1000000;  // write-protected card memory
constexpr data_t VA_UNREG = 0x1200000;      // a host buffer never registered
constexpr data_t VA_NO_DIR = 0x20000000;    // beyond the directory

constexpr data_t CARD_FRAME = 0x400000;
constexpr data_t PCIATB3 = BAR2_COMMON_OFFSET + 3 * 8;   // PCIATB entry 3, all bits writable
constexpr data_t CR3 = CR_WINDOW_BEGIN + 3 * 8;          // CR 3, plain function
constexpr data_t PAGE_OFFSET = DENT_SIZE - 1;
constexpr data_t VA_PCIATB3 = VA_BAR2 + (PCIATB3 & PAGE_OFFSET);
constexpr data_t VA_CR3 = VA_CR + (CR3 & PAGE_OFFSET);
// The host buffer holds 64 bytes, of which the first HOST_LEN are registered.
constexpr unsigned HOST_LEN = 60;
constexpr data_t DMA_INVALID = 1;
constexpr data_t DMA_WRITE_PROTECT = 4;

constexpr data_t entry(data_t frame, unsigned type, data_t bits = 0)
{
    return (frame & ~PAGE_OFFSET) | data_t(type) << 9 | bits;
}

struct HostCard : StepCard {
    // Two host buffers: one registered, one not.
    std::unique_ptr<unsigned char[]> host = std::make_unique<unsigned char[]>(64);
    std::unique_ptr<unsigned char[]> stray = std::make_unique<unsigned char[]>(64);

    HostCard()
    {
        std::memset(host.get(), 0, 64);
        std::memset(stray.get(), 0, 64);
        EXPECT_EQ(host_mem_register(host.get(), HOST_LEN), 0);
        system_common_reg_pre_t& t = *card->system_common_pre;
        t.DMAATBD[0] = data_t(ATB_PAGE_2M) << 1 | 1;
        auto set = [&](data_t va, data_t e) { t.DMAATB[0][va >> DENT_BITS] = e; };
        set(VA_CARD, entry(CARD_FRAME, GX_SPACE_CARD_MEM));
        set(VA_HOST, entry(host_addr(), GX_SPACE_HOST));
        set(VA_BAR2, entry(BAR2_COMMON_OFFSET, GX_SPACE_BAR2));
        set(VA_BAR4, entry(BAR4_COMMON_OFFSET, GX_SPACE_BAR4));
        set(VA_CR, entry(CR_WINDOW_BEGIN, GX_SPACE_CR));
        set(VA_INVALID, entry(CARD_FRAME, GX_SPACE_CARD_MEM, DMA_INVALID));
        set(VA_ILLEGAL, entry(CARD_FRAME, 1));
        set(VA_PROTECTED, entry(CARD_FRAME, GX_SPACE_CARD_MEM, DMA_WRITE_PROTECT));
        set(VA_UNREG, entry(stray_addr(), GX_SPACE_HOST));
    }
    ~HostCard() { host_mem_unregister(host.get()); }

    data_t host_addr() const { return reinterpret_cast<data_t>(host.get()); }
    data_t stray_addr() const { return reinterpret_cast<data_t>(stray.get()); }
    // The addresses a program uses for byte i of each host buffer.
    data_t va_host(data_t i) const { return VA_HOST + (host_addr() & PAGE_OFFSET) + i; }
    data_t va_stray(data_t i) const { return VA_UNREG + (stray_addr() & PAGE_OFFSET) + i; }

    data_t host_word(unsigned i) const
    {
        data_t v;
        std::memcpy(&v, host.get() + i, 8);
        return v;
    }
    void set_host_word(unsigned i, data_t v) { std::memcpy(host.get() + i, &v, 8); }

    data_t& pciatb3() { return card->system_common_pre->PCIATB[3]; }
    data_t& stm() { return card->system_common_nonpre->STM; }

    // LHM S[5] <- size code y at S[2] + d.
    exe_except_t lhm(unsigned y, data_t va, int32_t d = 0)
    {
        S(2) = va;
        S(5) = 0x5555;
        return exec1(word(OPC_LHM, X(5), I(int(y)), isa::S(2), uint32_t(d)));
    }
    // SHM S[6] -> size code y at S[2].
    exe_except_t shm(unsigned y, data_t va, data_t v)
    {
        S(2) = va;
        S(6) = v;
        return exec1(word(OPC_SHM, X(6), I(int(y)), isa::S(2)));
    }
};

TEST(HostMemoryLoad, EveryAddressSpaceLittleEndian)
{
    struct Case {
        const char* what;
        unsigned y;
        data_t va;       // host cases: an offset into the host buffer
        bool host;
        data_t expected;
    };
    const Case cases[] = {
        {"card 8", 3, VA_CARD + 0x10, false, 0x8877665544332211},
        {"card 4 high", 2, VA_CARD + 0x14, false, 0xFFFFFFFF88776655},
        {"card 2 00 80", 1, VA_CARD + 0x20, false, 0xFFFFFFFFFFFF8000},
        {"card 1", 0, VA_CARD + 0x11, false, 0x22},
        {"card y=7 is 8", 7, VA_CARD + 0x10, false, 0x8877665544332211},
        {"never written", 3, VA_CARD + 0x1000, false, 0x0101010101010101},
        {"host 8", 3, 0, true, 0x0807060504030201},
        {"host 4", 2, 4, true, 0x08070605},
        {"host 2 00 80", 1, 8, true, 0xFFFFFFFFFFFF8000},
        {"BAR2 8", 3, VA_PCIATB3, false, 0x0123456789ABCDEF},
        {"BAR2 4 low", 2, VA_PCIATB3, false, 0xFFFFFFFF89ABCDEF},
        {"BAR2 4 high", 2, VA_PCIATB3 + 4, false, 0x01234567},
        {"BAR4 8", 3, VA_BAR4, false, 0x0FEDCBA987654321},
        {"CR 8", 3, VA_CR3, false, 0x00000000CAFEF00D},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        HostCard c;
        poke(*c.card, CARD_FRAME + 0x10, 0x8877665544332211);
        poke(*c.card, CARD_FRAME + 0x20, 0x8000, 2);
        c.set_host_word(0, 0x0807060504030201);
        c.set_host_word(8, 0x8000);
        c.pciatb3() = 0x0123456789ABCDEF;
        c.stm() = 0x0FEDCBA987654321;
        c.card->set_cr(3, 0xCAFEF00D);
        const data_t va = t.host ? c.va_host(t.va) : t.va;
        EXPECT_EQ(c.lhm(t.y, va), EXC_NOML);
        EXPECT_EQ(c.S(5), t.expected);
        EXPECT_EQ(c.inst->result, t.expected);
        EXPECT_EQ(c.inst->vaddr, va);
    }
}

TEST(HostMemoryLoad, FaultsComeInTheHostBitsAndZeroTheRegister)
{
    struct Case {
        const char* what;
        unsigned y;
        data_t va;
        exe_except_t exc;
        data_t expected;
    };
    const Case cases[] = {
        {"misaligned 8", 3, VA_CARD + 4, EXC_ILSA_HM, 0},
        {"misaligned 2", 1, VA_CARD + 1, EXC_ILSA_HM, 0},
        {"no directory", 3, VA_NO_DIR, EXC_ILMS_HM, 0},
        {"invalid entry", 3, VA_INVALID, EXC_ILMP_HM, 0},
        {"illegal space", 3, VA_ILLEGAL, EXC_ILSA_HM, 0},
        // A 4-byte CR read is refused but reads the register, sign-extended.
        {"CR 4", 2, VA_CR3, EXC_ILSA_HM, 0xFFFFFFFF8000F00D},
        {"CR outside window", 3, VA_CR, EXC_ILSA_HM, 0},
        {"BAR4 function window", 3, VA_BAR4 + (CR_WINDOW_BEGIN - BAR4_COMMON_OFFSET),
         EXC_ILSA_HM, 0},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        HostCard c;
        c.card->set_cr(3, 0x8000F00D);
        EXPECT_EQ(c.lhm(t.y, t.va), t.exc);
        EXPECT_EQ(c.S(5), t.expected);
    }
    // An unregistered host range yields 0 and leaves the process alone.
    HostCard c;
    c.stray[0] = 0x77;
    EXPECT_EQ(c.lhm(3, c.va_stray(0)), EXC_ILSA_HM);
    EXPECT_EQ(c.S(5), 0u);
    // An access that runs past the end of the registered range is refused whole.
    EXPECT_EQ(c.lhm(3, c.va_host(56)), EXC_ILSA_HM);
    EXPECT_EQ(c.S(5), 0u);
    EXPECT_EQ(c.lhm(2, c.va_host(56)), EXC_NOML);
}

TEST(HostMemoryLoad, AddressIsZPlusDAndJobIdComesFromJidr)
{
    HostCard c;
    poke(*c.card, CARD_FRAME + 0x40, 0x4444);
    // y names S[7], whose value does not count: only 7 & 3 = 3, 8 bytes.
    c.S(7) = 0x123456;
    c.S(2) = VA_CARD;
    EXPECT_EQ(c.exec1(word(OPC_LHM, X(5), S(7), S(2), 0x40)), EXC_NOML);
    EXPECT_EQ(c.S(5), 0x4444u);
    EXPECT_EQ(c.inst->vaddr, VA_CARD + 0x40);
    EXPECT_EQ(c.inst->paddr, CARD_FRAME + 0x40);
    EXPECT_EQ(c.inst->yval, 0x123456u);
    // An immediate z is 0: the address is d alone (negative d wraps).
    EXPECT_EQ(c.exec1(word(OPC_LHM, X(5), I(3), I(5), uint32_t(VA_CARD + 0x40))), EXC_NOML);
    EXPECT_EQ(c.S(5), 0x4444u);

    // The directory belongs to job id 0; JIDR's low 8 bits pick the job.
    c.core.system_protect_nonpre->JIDR = 0x105;
    EXPECT_EQ(c.lhm(3, VA_CARD + 0x40), EXC_ILMS_HM);
    c.card->system_common_pre->DMAATBD[0] |= 5ull << 12;
    EXPECT_EQ(c.lhm(3, VA_CARD + 0x40), EXC_NOML);
    EXPECT_EQ(c.S(5), 0x4444u);
}

TEST(HostMemoryStore, EveryAddressSpaceLittleEndian)
{
    enum Target { CARD, HOST, BAR2, BAR4, CR };
    struct Case {
        const char* what;
        unsigned y;
        Target target;
        data_t value;
        data_t expected;   // the 8 bytes of the target afterwards, initially all 0xEE
    };
    const Case cases[] = {
        {"card 8", 3, CARD, 0x8877665544332211, 0x8877665544332211},
        {"card 4", 2, CARD, 0x8877665544332211, 0xEEEEEEEE44332211},
        {"card 2", 1, CARD, 0x8877665544332211, 0xEEEEEEEEEEEE2211},
        {"card 1", 0, CARD, 0x8877665544332211, 0xEEEEEEEEEEEEEE11},
        {"card y=7 is 8", 7, CARD, 0x8877665544332211, 0x8877665544332211},
        {"card y=5 is 8", 5, CARD, 0x8877665544332211, 0x8877665544332211},
        {"host 8", 3, HOST, 0x0102030405060708, 0x0102030405060708},
        {"host 2", 1, HOST, 0x0102030405060708, 0xEEEEEEEEEEEE0708},
        {"BAR2 8", 3, BAR2, 0x0123456789ABCDEF, 0x0123456789ABCDEF},
        {"BAR4 8 masked", 3, BAR4, 0xF123456789ABCDEF, 0x0123456789ABCDEF},
        {"CR 8", 3, CR, 0x1122334455667788, 0x1122334455667788},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        HostCard c;
        constexpr data_t FILL = 0xEEEEEEEEEEEEEEEE;
        poke(*c.card, CARD_FRAME + 0x10, FILL);
        c.set_host_word(0, FILL);
        c.pciatb3() = FILL;
        c.stm() = FILL;
        c.card->set_cr(3, FILL);
        const data_t va[] = {VA_CARD + 0x10, c.va_host(0), VA_PCIATB3, VA_BAR4, VA_CR3};
        EXPECT_EQ(c.shm(t.y, va[t.target], t.value), EXC_NOML);
        const data_t actual[] = {peek(*c.card, CARD_FRAME + 0x10), c.host_word(0), c.pciatb3(),
                                 c.stm(), data_t(c.card->get_cr(3))};
        EXPECT_EQ(actual[t.target], t.expected);
        EXPECT_EQ(c.inst->result, t.value);
        EXPECT_EQ(c.inst->vaddr, va[t.target]);
    }
}

TEST(HostMemoryStore, FaultsStoreNothing)
{
    struct Case {
        const char* what;
        unsigned y;
        data_t va;
        exe_except_t exc;
    };
    const Case cases[] = {
        {"register window 4", 2, VA_PCIATB3, EXC_ILSA_HM},
        {"register window 1", 0, VA_BAR4, EXC_ILSA_HM},
        {"CR 4", 2, VA_CR3, EXC_ILSA_HM},
        {"misaligned card", 3, VA_CARD + 0x12, EXC_ILSA_HM},
        {"write-protected", 3, VA_PROTECTED + 0x10, EXC_ILSP_HM},
        {"no directory", 0, VA_NO_DIR, EXC_ILMS_HM},
        {"invalid entry", 0, VA_INVALID + 0x10, EXC_ILMP_HM},
        {"illegal space", 0, VA_ILLEGAL + 0x10, EXC_ILSA_HM},
    };
    constexpr data_t FILL = 0xEEEEEEEEEEEEEEEE;
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        HostCard c;
        poke(*c.card, CARD_FRAME + 0x10, FILL);
        c.pciatb3() = FILL;
        c.stm() = 0x0EEEEEEEEEEEEEEE;
        c.card->set_cr(3, FILL);
        EXPECT_EQ(c.shm(t.y, t.va, 0x1122334455667788), t.exc);
        EXPECT_EQ(peek(*c.card, CARD_FRAME + 0x10), FILL);
        EXPECT_EQ(c.pciatb3(), FILL);
        EXPECT_EQ(c.stm(), 0x0EEEEEEEEEEEEEEEu);
        EXPECT_EQ(data_t(c.card->get_cr(3)), FILL);
    }
    // Unregistered host memory is refused and left untouched; so is a store
    // that runs past the end of the registered range.
    HostCard c;
    EXPECT_EQ(c.shm(3, c.va_stray(0), ~0ull), EXC_ILSA_HM);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(c.stray[i], 0);
    EXPECT_EQ(c.shm(3, c.va_host(56), ~0ull), EXC_ILSA_HM);
    EXPECT_EQ(c.host_word(56), 0u);
}

TEST(HostMemoryStore, AddressMatchOnTheVirtualAddress)
{
    HostCard c;
    c.r.SAR = 0x8000000000000000 | (VA_CARD + 0x18);
    EXPECT_EQ(c.shm(3, VA_CARD + 0x18, 1), EXC_ADRM);
    EXPECT_EQ(peek(*c.card, CARD_FRAME + 0x18), 1u);
    EXPECT_EQ(c.shm(3, VA_CARD + 0x20, 1), EXC_NOML);
    // The match also comes beside a fault, after the fault is shifted.
    EXPECT_EQ(c.shm(2, VA_CARD + 0x1A, 1), EXC_ILSA_HM | EXC_ADRM);
    // LHM never matches.
    EXPECT_EQ(c.lhm(3, VA_CARD + 0x18), EXC_NOML);
}

}  // namespace
