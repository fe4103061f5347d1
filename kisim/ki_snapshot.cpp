// The process-wide snapshot counter. Core threads take numbers concurrently;
// fetch_add gives each NOP its own.
#include "kisim/ki_snapshot.h"

#include <atomic>
#include <cstdio>

#include "kisim/ki_core.h"
#include "kisim/ki_node.h"

namespace {

std::atomic<uint32_t> snapshot_counter{0};

}  // namespace

uint32_t take_snapshot_number()
{
    return snapshot_counter.fetch_add(1, std::memory_order_relaxed);
}

uint32_t peek_snapshot_number()
{
    return snapshot_counter.load(std::memory_order_relaxed);
}

std::string snapshot_name(uint32_t n)
{
    char name[16];
    std::snprintf(name, sizeof name, "snap%d", int(n));
    return name;
}

void write_snapshot(Core& core, uint32_t n)
{
    core.node->dump_yaml(snapshot_name(n).c_str(), 0);
}
