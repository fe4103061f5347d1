// Test support: one card behind a Device, the same for every backend, so
// that one suite runs on the real-card target over an emulated card of the
// sandbox and on the built-in simulator backend.
//
// The rig holds what the monitor would: the monitor object with its models
// of the card ("Imp", "Cnt", "Ref"), the host pages of the register
// transfers, and the card's own simulated Node for setting up and checking
// card state without going through the device layer.
#pragma once

#include <ftw.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "device/dev_kisim.h"
#include "device/device.h"
#include "kisim/ki_host_mem.h"
#include "kisim/ki_node.h"
#include "monitor/ft_page_registry.h"
#include "monitor/ft_mon.h"
#include "monitor/ft_util.h"
#include "platform/emu_card.h"
#include "sandbox_fixture.h"

enum class Backend { ASIC, KISIM };

inline std::string backend_name(const ::testing::TestParamInfo<Backend>& info)
{
    return info.param == Backend::ASIC ? "Asic" : "DevKisim";
}

// Gives back a page of Util::get_page.
inline void rig_free_page(void* page)
{
    if (const size_t length = ft_page_take(page)) {
        host_mem_unregister(page);
        munmap(page, length);
    }
}

constexpr int RIG_SLOT = 0;
constexpr unsigned long long RIG_MEMORY = 1ull << 30;   // 1 GiB of card memory
constexpr int RIG_PAGE_2M = 1;

// The sandbox that the Asic rigs of one test program share: built before
// the first test, removed after the last, while the emulated cards' own
// bookkeeping still exists.
class RigSandbox : public ::testing::Environment {
public:
    void SetUp() override
    {
        char tmpl[] = "/tmp/pxrun-rig-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        setenv("PXRUN_ROOT", root.c_str(), 1);
        std::string out;
        ASSERT_EQ(run_program_collecting({sandbox_script(), "1", "18", "1"}, &out), 0) << out;
    }
    void TearDown() override
    {
        emu_cards_release_idle();
        nftw(root.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
             FTW_DEPTH | FTW_PHYS);
    }
    std::string root;
};

inline RigSandbox* const rig_sandbox =
    static_cast<RigSandbox*>(::testing::AddGlobalTestEnvironment(new RigSandbox));

class DeviceRig {
public:
    // make, when given, builds the device (a test's own subclass of the
    // backend's class).
    explicit DeviceRig(Backend backend, std::vector<int> cores = {0, 1}, Device* (*make)(Backend) = nullptr)
        : backend(backend)
    {
        mon.test_cores[RIG_SLOT] = cores;
        mon.active_cores[RIG_SLOT] = {0, 1, 2, 3};
        mon.mem_size[RIG_SLOT] = RIG_MEMORY;
        mon.dma_idle[RIG_SLOT] = 1;
        mon.pio_ok = 1;
        mon.mode = 0;
        imp = new Node(MAX_CARD_CORES, "Exp", 0, 0);
        cnt = new Node(MAX_CARD_CORES, "Exp", 0, 0);
        ref = new Node(MAX_CARD_CORES, "Exp", 0, 0);
        for (Node* n : {imp, cnt, ref})
            n->node_num = RIG_SLOT;
        imp->control = cnt;
        mon.imp_node[RIG_SLOT] = imp;
        mon.cnt_node[RIG_SLOT] = cnt;
        mon.ref_node[RIG_SLOT] = ref;
        for (int c = 0; c < MAX_CARD_CORES; ++c) {
            ref->logical_core[c] = unsigned(c);
            mon.svr_page[c] = mon.util->get_page(RIG_PAGE_2M, 0);
            mon.svr_page2[c] = mon.util->get_page(RIG_PAGE_2M, 0);
        }
        mon.node_page = mon.util->get_page(RIG_PAGE_2M, 0);
        mon.node_page2 = mon.util->get_page(RIG_PAGE_2M, 0);

        if (make)
            dev.reset(make(backend));
        else if (backend == Backend::ASIC)
            dev = std::make_unique<Asic>();
        else
            dev = std::make_unique<DevKisim>();
        dev->monitor = &mon;
        dev->type_name = backend == Backend::ASIC ? "ASIC" : "KISIM";
        opened = dev->initialize(RIG_SLOT) == 1;
    }

    ~DeviceRig()
    {
        if (opened)
            dev->close(RIG_SLOT);
        dev.reset();
        for (int c = 0; c < MAX_CARD_CORES; ++c) {
            rig_free_page(mon.svr_page[c]);
            rig_free_page(mon.svr_page2[c]);
        }
        rig_free_page(mon.node_page);
        rig_free_page(mon.node_page2);
        delete imp;
        delete cnt;
        delete ref;
    }

    // The simulated card behind the device.
    Node& card()
    {
        if (backend == Backend::KISIM)
            return *static_cast<DevKisim&>(*dev).sim[RIG_SLOT];
        return *emu_card_node(emu_card_find((rig_sandbox->root + "/dev/tqslot0").c_str()));
    }

    // Every register of the control model marked both read back and written.
    void mark_every_register()
    {
        for (int c = 0; c < MAX_CARD_CORES; ++c) {
            Core& core = *cnt->cores[c];
            std::memset(core.user_pre, 3, sizeof *core.user_pre);
            std::memset(core.user_nonpre, 3, sizeof *core.user_nonpre);
            std::memset(core.system_protect_pre, 3, sizeof *core.system_protect_pre);
            std::memset(core.system_protect_nonpre, 3, sizeof *core.system_protect_nonpre);
        }
        std::memset(cnt->system_common_pre, 3, sizeof *cnt->system_common_pre);
        std::memset(cnt->system_common_nonpre, 3, sizeof *cnt->system_common_nonpre);
    }

    Backend backend;
    FT_Monitor mon;
    Node* imp = nullptr;
    Node* cnt = nullptr;
    Node* ref = nullptr;
    std::unique_ptr<Device> dev;
    bool opened = false;
};
