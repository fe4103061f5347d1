// The serial run's "Reserve" models kept from one test for the next: a model
// handed out again must read exactly like a newly built one, whatever the
// turn before wrote into it. The oracle is a new card model.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "kisim/ki_node.h"
#include "monitor/ft_reserve_models.h"

namespace {

// The card addresses a turn reads back into, scattered over several pages.
constexpr unsigned long long DIRTY_ADDRESSES[] = {0x0, 0x200000, 0x27fff8, 0x40000000, 0x1fffffff8};

// Everything that a core turn and its comparison write into the model, and
// more: every byte of the card records and of the core's records.
void dirty(Node& model, int core, Node* control)
{
    std::memset(model.system_common_pre, 0xA5, sizeof *model.system_common_pre);
    std::memset(model.system_common_nonpre, 0x5A, sizeof *model.system_common_nonpre);
    model.intvec_mask = 0;
    Core& c = *model.cores[core];
    std::memset(c.user_pre, 0x3C, USER_REG_PRE_REGISTER_END);
    std::memset(c.user_nonpre, 0xC3, sizeof *c.user_nonpre);
    std::memset(c.system_protect_pre, 0x69, sizeof *c.system_protect_pre);
    std::memset(c.system_protect_nonpre, 0x96, sizeof *c.system_protect_nonpre);
    c.psw_compare_mask = 0x1234;
    c.exs_compare_mask = 0x5678;
    c.exs_preset = 0xE1;
    for (unsigned long long a : DIRTY_ADDRESSES)
        ASSERT_EQ(model.mem->write(a, 0x1122334455667788ull, 8, MEM_DIRECT, nullptr, nullptr, nullptr), EXC_NOML);
    model.control = control;
    model.node_num = 5;
    model.mem->allocate_fixed_mem(0, 0x200000000ull);
}

void expect_same_bytes(const void* a, const void* b, size_t n, const char* what)
{
    EXPECT_EQ(std::memcmp(a, b, n), 0) << what;
}

// Every register, every memory address written and every setting a new
// model has.
void expect_as_built(Node& model, const Node& fresh)
{
    expect_same_bytes(model.system_common_pre, fresh.system_common_pre, sizeof *fresh.system_common_pre,
                      "card records, BAR2 part");
    expect_same_bytes(model.system_common_nonpre, fresh.system_common_nonpre, sizeof *fresh.system_common_nonpre,
                      "card records, BAR4 part");
    EXPECT_EQ(model.intvec_mask, fresh.intvec_mask);
    ASSERT_EQ(model.num_cores, fresh.num_cores);
    for (uint32_t i = 0; i < fresh.num_cores; ++i) {
        const Core& c = *model.cores[i];
        const Core& f = *fresh.cores[i];
        SCOPED_TRACE(i);
        expect_same_bytes(c.user_pre, f.user_pre, USER_REG_PRE_REGISTER_END, "user registers");
        expect_same_bytes(c.user_nonpre, f.user_nonpre, sizeof *f.user_nonpre, "EXS");
        expect_same_bytes(c.system_protect_pre, f.system_protect_pre, sizeof *f.system_protect_pre, "ATB");
        expect_same_bytes(c.system_protect_nonpre, f.system_protect_nonpre, sizeof *f.system_protect_nonpre,
                          "EXSRAR, JIDR, DIDR");
        EXPECT_EQ(c.psw_compare_mask, f.psw_compare_mask);
        EXPECT_EQ(c.exs_compare_mask, f.exs_compare_mask);
        EXPECT_EQ(c.exs_preset, f.exs_preset);
    }
    for (unsigned long long a : DIRTY_ADDRESSES) {
        unsigned long long value = 0;
        EXPECT_EQ(model.mem->read(a, &value, 8, MEM_DIRECT, nullptr, nullptr, nullptr), EXC_NOML);
        EXPECT_EQ(value, 0x0101010101010101ull) << std::hex << a;   // never written
    }
    EXPECT_TRUE(model.mem->page_list.empty());
    EXPECT_EQ(model.mem->region_start, fresh.mem->region_start);
    EXPECT_EQ(model.mem->region_end, fresh.mem->region_end);
    EXPECT_EQ(model.mem_limit, fresh.mem_limit);
    EXPECT_EQ(model.control, nullptr);
    EXPECT_EQ(model.node_num, fresh.node_num);
    EXPECT_EQ(model.name, "Reserve");
}

TEST(ReserveModels, AKeptModelReadsLikeANewOne)
{
    const Node fresh(MAX_CORES, "Reserve", 0, 0);
    Node control(MAX_CORES, "Cnt", 0, 0);
    for (int core : {0, 7, 17}) {
        SCOPED_TRACE(core);
        ReserveModels models;
        Node* model = models.take(core);
        ASSERT_NE(model, nullptr);
        expect_as_built(*model, fresh);
        // Two turns: the second reuse starts from a model cleared once already.
        for (int turn = 0; turn < 2; ++turn) {
            dirty(*model, core, &control);
            models.keep(core, model);
            Node* again = models.take(core);
            EXPECT_EQ(again, model) << "the kept model is handed out again";
            model = again;
            expect_as_built(*model, fresh);
        }
        models.keep(core, model);
    }
}

TEST(ReserveModels, EachCoreSlotHasItsOwnModel)
{
    ReserveModels models;
    Node* first = models.take(3);
    Node* second = models.take(3);   // two cards' turns before either is given back
    EXPECT_NE(first, second);
    models.keep(3, first);
    models.keep(3, second);          // the slot is taken: this one is deleted
    Node* other = models.take(4);
    EXPECT_NE(other, first);         // a model kept for core 3 never serves core 4
    EXPECT_EQ(models.take(3), first);
    models.keep(4, other);
    models.keep(3, first);
    models.keep(3, nullptr);
    // Out-of-range slots get a new model and delete what is given back.
    Node* stray = models.take(MAX_CORES);
    ASSERT_NE(stray, nullptr);
    models.keep(MAX_CORES, stray);
    models.keep(-1, models.take(-1));
}

}  // namespace
