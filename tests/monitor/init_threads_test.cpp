// The per-core initialisation runs one thread per core on one model card:
// core registers, marks and core images of every core at the same time.
#include <memory>
#include <thread>
#include <vector>

#include "kisim/ki_node.h"
#include "monitor/ft_yaml.h"
#include "tests/monitor/ft_test_root.h"

namespace {

TEST_F(MonitorTest, CoresInitialiseInParallel)
{
    auto cnt = std::make_unique<Node>(4, "Cnt", 0, 0);
    auto imp = std::make_unique<Node>(4, "Imp", 0, 0);
    imp->control = cnt.get();
    mon.imp_node[0] = imp.get();
    const YamlFile doc = yaml_parse(
        "CORE_SVR:\n"
        "  INIT:\n"
        "    SR00: 0000000000000011_0000000000000022\n"
        "    IC: 0000000000000100\n"
        "  EXPD:\n"
        "    SR02: 0000000000000033\n"
        "L_TQMEM:\n"
        "  INIT:\n"
        "    - {addr: '<1000>', size: '100', byte: '8', data: ['0123456789abcdef']}\n",
        "doc");
    // Each core's memory in its own 256 MiB, so the images do not overlap,
    // while the card memory is shared.
    mon.mode |= 1ull << 6;
    std::vector<std::thread> threads;
    for (int core = 0; core < 4; ++core) {
        mon.init_core_atb(imp.get(), core);
        threads.emplace_back([&, core] {
            EXPECT_EQ(mon.init_core_svr(imp->cores[core], doc[0], "EXPD"), 1);
            EXPECT_EQ(mon.init_core_svr(imp->cores[core], doc[0], "INIT"), 1);
            EXPECT_EQ(mon.init_pseudo_mem(imp.get(), doc[0], "INIT", "ATB", core, 0), 1);
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (int core = 0; core < 4; ++core) {
        EXPECT_EQ(imp->cores[core]->user_pre->SR[1], 0x22u);
        EXPECT_EQ(cnt->cores[core]->user_pre->SR[2], 1u);
        EXPECT_EQ(cnt->cores[core]->user_pre->SR[0], 2u);
        unsigned long long v = 0;
        enum_page_size_t ps;
        const unsigned long long base = (static_cast<unsigned long long>(core) << 28) + 0x1000;
        imp->mem->read(base + 0xF8, &v, 8, 0, &ps, nullptr, imp.get());
        EXPECT_EQ(v, 0x0123456789abcdefull);
    }
    mon.imp_node[0] = nullptr;
}

}  // namespace
