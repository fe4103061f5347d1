// The address spaces a DMA engine reads and writes, one unit at a time.
//
// The register windows gather and scatter a value most significant byte
// first, and host memory is moved the same way; card memory (little-endian)
// and the communication registers hold the value as a number. The transfer
// reverses a unit when it crosses between the two kinds.
#include "kisim/ki_atb.h"
#include "kisim/ki_dma_engine.h"
#include "kisim/ki_host_mem.h"
#include "kisim/ki_node.h"
#include "kisim/ki_util.h"

namespace {

constexpr unsigned BAR2_WINDOW = 2;
constexpr unsigned BAR4_WINDOW = 4;
constexpr int MEM_PLAIN = 1;   // a physical card address, no translation

exe_except_t illegal_space(const char* kind)
{
    output_log("%s: Illegal space access Exception\n", kind);
    return EXC_ILSA;
}

}  // namespace

exe_except_t dma_read_unit(Node& node, unsigned type, data_t addr, unsigned size, data_t* value,
                           const char* kind)
{
    *value = 0;
    switch (type) {
    case GX_SPACE_BAR2: return node.read_gs_data(addr, value, size, 1, BAR2_WINDOW);
    case GX_SPACE_BAR4: return node.read_gs_data(addr, value, size, 1, BAR4_WINDOW);
    case GX_SPACE_CR: return node.read_cr_data(addr, value);
    case GX_SPACE_CARD_MEM:
        return node.mem->read(addr, value, size, MEM_PLAIN, nullptr, nullptr, nullptr);
    case GX_SPACE_HOST: {
        // Only registered host ranges are reachable; anything else is
        // refused with EXC_ILSA.
        data_t raw = 0;
        const exe_except_t exc = host_mem_read(addr, size, &raw);
        *value = reverse_endian(raw, int(size));
        return exc;
    }
    default: return illegal_space(kind);
    }
}

exe_except_t dma_write_unit(Node& node, unsigned type, data_t addr, unsigned size, data_t value,
                            const char* kind)
{
    switch (type) {
    case GX_SPACE_BAR2: return node.write_gs_data(addr, value, size, BAR2_WINDOW, 0);
    case GX_SPACE_BAR4: return node.write_gs_data(addr, value, size, BAR4_WINDOW, 0);
    case GX_SPACE_CR: return node.write_cr_data(addr, value);
    case GX_SPACE_CARD_MEM:
        return node.mem->write(addr, value, size, MEM_PLAIN, nullptr, nullptr, nullptr);
    case GX_SPACE_HOST: return host_mem_write(addr, reverse_endian(value, int(size)), size);
    default: return illegal_space(kind);
    }
}
