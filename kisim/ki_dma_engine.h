// One DMA engine as the engines see it: a two-word control register and a
// ring of 128 four-word descriptors, both in the card's BAR4 node record.
// The card has one privileged engine and two user engines (channels 0 and 1)
// per core; user engine k = 2 * core + channel.
#pragma once

#include "kisim/ki_exception.h"
#include "kisim/ki_regs.h"

class Node;

constexpr int DMA_RING = 128;
static_assert(DMA_RING == PDMA_DESCRIPTORS && DMA_RING == UDMA_DESCRIPTORS);

// Control word 0. Only software changes run; the engine sets halted when it
// finds run clear, and the readiness test clears it while run is set.
constexpr data_t DMA_CTL_RUN = 1;
constexpr data_t DMA_CTL_HALTED = 2;
// Control word 1: the next descriptor, and an error flag that the engine
// sets when a descriptor finished with an exception and never clears.
constexpr data_t DMA_CTL_INDEX = 0x7F;
constexpr data_t DMA_CTL_ERROR = 1ull << 63;

// Descriptor word 0: status in bits 3..0 (bit 0 = armed), the folded
// exception word's bits 63..48 in bits 63..48.
constexpr data_t DMA_DESC_ARMED = 1;
constexpr data_t DMA_DESC_STATUS = 0xF;
constexpr data_t DMA_STATUS_EXECUTING = 8;
constexpr data_t DMA_STATUS_FINISHED = 14;
constexpr data_t DMA_DESC_EXCEPTION = 0xFFFF000000000000ull;
// Descriptor word 1: length in bytes (a multiple of 4); the privileged
// engine's source and destination spaces in bits 42..40 and 38..36.
constexpr data_t DMA_DESC_LENGTH = 0xFFFFFFFCull;
constexpr unsigned DMA_DESC_SOURCE_SPACE_SHIFT = 40;
constexpr unsigned DMA_DESC_DEST_SPACE_SHIFT = 36;
constexpr data_t DMA_DESC_SPACE = 7;
// Descriptor words 2 and 3: addresses; bits 1..0 are ignored.
constexpr data_t DMA_DESC_ADDRESS = 0xFFFFFFFFFFFCull;

struct dma_engine_t {
    data_t* ctl;          // control words 0 and 1
    data_t (*ring)[4];    // DMA_RING descriptors
};

inline dma_engine_t privileged_dma_engine(system_common_reg_nonpre_t& r)
{
    return {r.DMACTLP, r.DMADESP};
}

// core 0..CORE_SLOTS-1, channel 0..1.
inline dma_engine_t user_dma_engine(system_common_reg_nonpre_t& r, int core, int channel)
{
    return {r.UDMA[core].DMACTL[channel], r.DMADES.desc[2 * core + channel]};
}

// One unit of size bytes (1..8) at addr of address space type (gx_space_t),
// as the engines move it: register windows and host memory most significant
// byte first, card memory and communication registers as a number. An
// illegal type raises EXC_ILSA; kind names the engine in the log line.
exe_except_t dma_read_unit(Node& node, unsigned type, data_t addr, unsigned size, data_t* value,
                           const char* kind);
exe_except_t dma_write_unit(Node& node, unsigned type, data_t addr, unsigned size, data_t value,
                            const char* kind);

// The wide path of a privileged engine: moves the leading whole units of the
// len bytes from src (type src_type) to dst (type dst_type) that lie in one
// registered host range, one stretch of a register window or one card-memory
// page at each end, exactly as unit-by-unit moves would leave them, and
// returns how many bytes it moved (a multiple of unit). It returns 0 when
// the next unit needs dma_read_unit and dma_write_unit: at range, window,
// page and region edges, where a unit would raise an exception or be turned
// away, always for the communication registers, and between card memory and
// a register window.
data_t dma_move_stretch(Node& node, unsigned src_type, data_t src, unsigned dst_type, data_t dst, data_t len,
                        unsigned unit);
