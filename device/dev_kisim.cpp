// The built-in simulator backend; see dev_kisim.h.
#include "device/dev_kisim.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "kisim/ki_node.h"
#include "kisim/ki_regs.h"
#include "kisim/ki_thread.h"
#include "monitor/ft_mon.h"
#include "monitor/ft_util.h"
#include "platform/tqdl_pins.h"

namespace {

constexpr int SIM_CORES = 18;
// Mask of the low two bits of EXS; the two values below are the states in which wakeup_core
// notifies the core's thread.
constexpr unsigned long long EXS_STATE = 3;
constexpr unsigned long long EXS_RUNNING_STATE = 2;
constexpr unsigned long long EXS_ALSO_RUNNING = 0;
// Card-record offsets of the DMA control words: the privileged engine's and
// the user engines' (one 0x1000 block per core).
constexpr unsigned long long PDMA_CONTROL_BEGIN = 0x20A000;
constexpr unsigned long long PDMA_CONTROL_END = 0x20A010;
// The user range spans 32 blocks of 0x1000 bytes, so it ends at 0x270000, which is itself outside.
constexpr unsigned long long UDMA_CONTROL_BEGIN = 0x250000;
constexpr unsigned long long UDMA_CONTROL_END = 0x250000 + 32 * 0x1000;
constexpr unsigned long long UDMA_CONTROL_WORDS = 0x20;   // two engines x two words in each block

// Decides whether a BAR4 store must wake the DMA thread. In the user range only the first 0x20
// bytes of a block count: 0x251018 has block offset 0x18 and matches, 0x251020 does not.
bool is_dma_control(unsigned long long bar4_offset)
{
    if (bar4_offset >= PDMA_CONTROL_BEGIN && bar4_offset < PDMA_CONTROL_END)
        return true;
    return bar4_offset >= UDMA_CONTROL_BEGIN && bar4_offset < UDMA_CONTROL_END &&
           (bar4_offset & 0xFFF) < UDMA_CONTROL_WORDS;
}

// The core whose records hold a window offset; null for the card records.
Core* owner_core(Node* card, unsigned bar, unsigned long long offset)
{
    // Below the common offset a window is an array of equal per-core blocks, so the quotient by
    // the stride is the core number. The two windows have their own strides and limits.
    if (bar == 2 && offset < BAR2_COMMON_OFFSET)
        return card->core_at(unsigned(offset / BAR2_CORE_STRIDE));
    if (bar == 4 && offset < BAR4_COMMON_OFFSET)
        return card->core_at(unsigned(offset / BAR4_CORE_STRIDE));
    return nullptr;
}

}  // namespace

// Open slots are closed here, not left to the base destructor: closing releases pins through the
// virtual release_page, which resolves to this class's version only while this destructor runs.
DevKisim::~DevKisim()
{
    for (int slot = 0; slot < DEVICE_SLOTS; ++slot)
        if (sim[slot])
            close(slot);
}

bool DevKisim::open_slot(int slot, const char* operation)
{
    // The range is tested before sim is indexed, so any slot number may be passed in.
    if (slot >= 0 && slot < DEVICE_SLOTS && sim[slot])
        return true;
    util()->output_err("PXR: [Error] %s: tqkisim%d is not open.\n", operation, slot);
    return false;
}

// Returns 1 with the slot open, or -1 for a slot out of range or a failed allocation. A slot that
// is already open is closed first, which discards its card and windows.
int DevKisim::initialize(int slot)
{
    if (slot < 0 || slot >= DEVICE_SLOTS)
        return -1;
    if (sim[slot])
        close(slot);
    char name[16];
    std::snprintf(name, sizeof name, "tq%d", slot);
    // The windows, each of its own size, zeroed as the records expect.
    buffer2[slot] = std::calloc(1, BAR2_SIZE);
    buffer4[slot] = std::calloc(1, BAR4_SIZE);
    // One of the two allocations may have succeeded; free accepts null, so both are released alike
    // and the slot stays closed.
    if (!buffer2[slot] || !buffer4[slot]) {
        std::free(buffer2[slot]);
        std::free(buffer4[slot]);
        buffer2[slot] = buffer4[slot] = nullptr;
        util()->output_err("PXR: [Error] cannot allocate the windows of tqkisim%d.\n", slot);
        return -1;
    }
    // The card gets the buffers' addresses and keeps its records in them, so they must outlive it;
    // close frees them only after the card is finished.
    sim[slot] = kisim_tq_init(SIM_CORES, name, (unsigned long long)buffer2[slot], (unsigned long long)buffer4[slot]);
    sim[slot]->node_num = unsigned(slot);
    sim[slot]->mem->allocate_fixed_mem(0, monitor->mem_size[slot]);
    // Has to follow the assignment of sim[slot], because preset_bars refuses a slot that is not
    // open.
    preset_bars(unsigned(slot));
    for (auto& [card, cores] : monitor->test_cores)
        for (int c : cores)
            monitor->stopped[card][c] = 0;
    return 1;
}

int DevKisim::preset_bars(unsigned slot)
{
    if (!open_slot(int(slot), "preset_bars"))
        return -1;
    bar[BAR2][slot] = buffer2[slot];
    bar[BAR4][slot] = buffer4[slot];
    util()->output_mes("PXR: Successfully mmap tqkisim%d bar01/2/3/4\n", slot);
    return 1;
}

int DevKisim::close(int slot)
{
    if (!open_slot(slot, "close"))
        return -1;
    // The order matters: the DMA engines stop before the pins of the pages they may use are
    // released (mode 2), and the card is finished before the buffers holding its records are
    // freed.
    dma_close(slot);
    virt2phys(0, nullptr, 2, slot);
    virt2phys4trans(0, nullptr, 2, slot);
    sw_tq_fini(sim[slot]);
    sim[slot] = nullptr;
    bar[BAR2][slot] = bar[BAR4][slot] = nullptr;
    std::free(buffer2[slot]);
    std::free(buffer4[slot]);
    buffer2[slot] = buffer4[slot] = nullptr;
    return 1;
}

int DevKisim::final_check(char* /*list_file*/, int /*slot*/)
{
    return 1;
}

int DevKisim::start(Node* model, const YamlNode& /*scenario*/)
{
    // The model is the test's description of the card, not the simulated card; its node number
    // selects the slot.
    const int slot = int(model->node_num);
    if (!open_slot(slot, "start"))
        return -1;
    start_cores(model, slot);
    set_dma_ctl(model);
    // Comes after set_dma_ctl so that the DMA thread, once notified, finds the control words
    // already set.
    wakeup_dma(sim[slot]);
    return 1;
}

void DevKisim::wakeup_core(Core* core)
{
    // The lock covers both the look at EXS and the notification, as notify_locked requires, so the
    // state cannot change between them. With EXS 6 the masked state is 2 and the thread is
    // notified; with EXS 5 it is 1 and nothing happens.
    const auto lock = core->lock_from_outside();
    const unsigned long long state = core->user_nonpre->EXS & EXS_STATE;
    if (state == EXS_RUNNING_STATE || state == EXS_ALSO_RUNNING)
        core->notify_locked();
}

void DevKisim::wakeup_dma(Node* card)
{
    card->notify_dma();
}

void DevKisim::write_bar(unsigned bar_index, const char* name, unsigned long long data, int core, int slot,
                         int flag, unsigned long long offset, unsigned size)
{
    if (!open_slot(slot, "write_bar"))
        return;
    Node* card = sim[slot];
    // Resolved here only to choose the lock and the thread to wake; the base operation receives
    // the original arguments.
    const unsigned long long at = std::string(name) == "DIRECT" ? offset : get_svr_base_addr(name, core);
    Core* owner = owner_core(card, bar_index, at);
    if (owner) {
        {
            // The inner scope ends the lock before wakeup_core, which takes the same lock itself.
            const auto lock = owner->lock_from_outside();
            Device::write_bar(bar_index, name, data, core, slot, flag, offset, size);
        }
        // A store to EXS may set the core running.
        if (bar_index == BAR4 && at % BAR4_CORE_STRIDE == 0)
            wakeup_core(owner);
        return;
    }
    {
        // Card records have no owning core and are guarded by the card's mutex, released before
        // the DMA thread is notified.
        const std::lock_guard<std::mutex> lock(card->mutex);
        Device::write_bar(bar_index, name, data, core, slot, flag, offset, size);
    }
    if (bar_index == BAR4 && is_dma_control(at))
        wakeup_dma(card);
}

void DevKisim::read_bar(unsigned bar_index, const char* name, unsigned long long* out, int core, int slot, int flag,
                        unsigned long long offset, unsigned size)
{
    if (!open_slot(slot, "read_bar"))
        return;
    Node* card = sim[slot];
    // Unlike write_bar, which looks for the name "DIRECT", a read takes the offset argument when
    // the flag bit is set.
    const unsigned long long at = (flag & BAR_FLAG_OFFSET) ? offset : get_svr_base_addr(name, core);
    if (Core* owner = owner_core(card, bar_index, at)) {
        const auto lock = owner->lock_from_outside();
        Device::read_bar(bar_index, name, out, core, slot, flag, offset, size);
        return;
    }
    const std::lock_guard<std::mutex> lock(card->mutex);
    Device::read_bar(bar_index, name, out, core, slot, flag, offset, size);
}

// With the test's own PCIATB loaded an address is a window offset that the
// card's PCIATB places; otherwise it is a card address.
static int memory_flags(const FT_Monitor* monitor)
{
    return monitor->pciatb_loaded ? MEM_PCIATB : MEM_DIRECT;
}

int DevKisim::write_bar01(unsigned long long address, unsigned long long data, int slot, int size,
                          unsigned /*page_mode*/)
{
    if (!open_slot(slot, "write_bar01"))
        return -1;
    if (monitor->mode & mode_bit(MODE_BIT_VERBOSE))
        util()->output_mes("PXR: write_bar01(tq%d)  %016llx <- %016llx  %d\n", slot, address, data,
                           int(monitor->pciatb_loaded));
    // The address goes to the simulated memory whole, so no window has to be placed and page_mode
    // is not needed.
    sim[slot]->mem->write(address, data, unsigned(size), memory_flags(monitor), nullptr, nullptr, sim[slot]);
    return 1;
}

int DevKisim::read_bar01(unsigned long long address, unsigned long long* out, int slot, int size,
                         unsigned /*page_mode*/, unsigned /*direct*/)
{
    if (!open_slot(slot, "read_bar01"))
        return -1;
    sim[slot]->mem->read(address, out, unsigned(size), memory_flags(monitor), nullptr, nullptr, sim[slot]);
    // Traced after the read, since *out holds the value only then.
    if (monitor->mode & mode_bit(MODE_BIT_VERBOSE))
        util()->output_mes("PXR: read_bar01(tq%d) %016llx -> %016llx\n", slot, address, *out);
    return 1;
}

bool DevKisim::pio_atomic(int slot, unsigned long long offset, PioAtomicOp op, unsigned size,
                          unsigned long long value, unsigned long long compare, unsigned long long* old)
{
    // The size is checked before the remainder is taken, so a size of 0 never divides.
    if (!open_slot(slot, "pio_atomic") || (size != 4 && size != 8) || offset % size != 0)
        return false;
    Memory& mem = *sim[slot]->mem;
    // MEM_LOCKED accompanies the memory mutex, which this function holds itself from the read to
    // the write.
    const int flags = memory_flags(monitor) | MEM_LOCKED;
    const unsigned long long width_mask = size == 8 ? ~0ull : 0xFFFFFFFFull;
    // Under the memory lock, as the cores' own atomic instructions.
    const std::lock_guard<std::mutex> lock(mem.mutex);
    unsigned long long current = 0;
    if (mem.read(offset, &current, size, flags, nullptr, nullptr, sim[slot]) != 0)
        return false;
    unsigned long long next = current;
    switch (op) {
    // The mask wraps a 4-byte sum: 0xFFFFFFFF plus 1 stores 0.
    case PioAtomicOp::FETCH_ADD: next = (current + value) & width_mask; break;
    case PioAtomicOp::SWAP: next = value & width_mask; break;
    case PioAtomicOp::COMPARE_SWAP:
        // Only the operand's low size bytes are compared: with size 4, a compare value of
        // 0x100000005 matches a stored 5.
        if (current == (compare & width_mask))
            next = value & width_mask;
        break;
    }
    // An unchanged value, as after a failed compare, is not written back, and the operation still
    // succeeds. *old is set only on success.
    if (next != current && mem.write(offset, next, size, flags, nullptr, nullptr, sim[slot]) != 0)
        return false;
    *old = current;
    return true;
}

unsigned long long DevKisim::pin_page(tqdl_handle_struct* /*handle*/, unsigned long long address, int* status)
{
    // The page's own address is what the simulated card uses.
    const bool pinned = tqdl_pin_page(address);
    *status = pinned ? 0 : -1;
    // A failed pin gives address 0 and status -1.
    return pinned ? address : 0;
}

int DevKisim::release_page(tqdl_handle_struct* /*handle*/, unsigned long long address)
{
    return tqdl_unpin_page(address) ? 0 : -1;
}
