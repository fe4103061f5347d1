// Test support: one sandbox card opened through the unchanged Asic path,
// with the card's control model and a record of every card access.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "device/device.h"
#include "device/device_access_hook.h"
#include "kisim/ki_node.h"
#include "monitor/ft_mon.h"
#include "platform/emu_access.h"
#include "tests/device/placed_card.h"
#include "tests/device/sandbox_fixture.h"

// One card access as the card saw it.
struct Access {
    char dir;                       // 'R' or 'W'
    unsigned bar;                   // 0, 2 or 4
    unsigned long long offset;
    unsigned size;
    unsigned long long value;       // written value (writes only)

    bool operator==(const Access&) const = default;
};

inline std::ostream& operator<<(std::ostream& o, const Access& a)
{
    char text[96];
    std::snprintf(text, sizeof text, "%c%u %#llx/%u %#llx", a.dir, a.bar, a.offset, a.size, a.value);
    return o << text;
}

inline Access W(unsigned bar, unsigned long long offset, unsigned size, unsigned long long value)
{
    return {'W', bar, offset, size, value};
}

inline Access R(unsigned bar, unsigned long long offset, unsigned size)
{
    return {'R', bar, offset, size, 0};
}

// The accesses recorded by the hook below since the last take().
inline std::vector<Access>& recorded_accesses()
{
    static std::vector<Access> list;
    return list;
}

// Records each access to an emulated card's window and passes it on.
inline bool record_copy(void* destination, const void* source, unsigned size)
{
    if (EmuWindow w = emu_card_window(destination); w.card != nullptr) {
        unsigned long long v = 0;
        std::memcpy(&v, source, size);
        recorded_accesses().push_back(W(w.bar, w.offset, size, v));
    } else if (EmuWindow r = emu_card_window(source); r.card != nullptr) {
        recorded_accesses().push_back(R(r.bar, r.offset, size));
    }
    return emu_card_access_hook()->copy(destination, source, size);
}

inline bool record_atomic(void* target, PioAtomicOp op, unsigned size, unsigned long long value,
                          unsigned long long compare, unsigned long long* old)
{
    return emu_card_access_hook()->atomic(target, op, size, value, compare, old);
}

inline const CardAccessHook RECORDING_HOOK = {record_copy, record_atomic};

class DeviceTest : public SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        make("1", "4", "1");
        card_access_hook.store(&RECORDING_HOOK);
        mon.cnt_node[0] = cnt.node;
        mon.test_cores = {{0, {0, 1}}};
        dev.monitor = &mon;
        dev.type_name = "ASIC";
        ASSERT_EQ(dev.initialize(0), 1);
        card = emu_card_node(emu_card_find(node_path(0).c_str()));
        ASSERT_NE(card, nullptr);
        take();
    }

    void TearDown() override
    {
        dev.close(0);
        SandboxTest::TearDown();
        card_access_hook.store(nullptr);
    }

    // The accesses since the last call.
    std::vector<Access> take()
    {
        std::vector<Access> t;
        t.swap(recorded_accesses());
        return t;
    }

    // Sets the control model's marks of a register.
    void mark(unsigned bar, const char* name, int core, unsigned long long marks)
    {
        cnt.word(bar, dev.get_svr_base_addr(name, core)) = marks;
    }

    PlacedCard cnt;
    FT_Monitor mon;
    Asic dev;
    Node* card = nullptr;
};
