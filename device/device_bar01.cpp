// Card memory through the 128 MiB BAR01 window, which PCIATB entries place
// over card memory: each card address has one fixed entry, and the window
// offset is the card address modulo the window length.
#include "device/device_bar01.h"

#include "device/device.h"
#include "kisim/ki_node.h"
#include "monitor/ft_mon.h"
#include "monitor/ft_util.h"

namespace {

constexpr unsigned long long CARD_ADDRESS_MASK = 0xFFFFFFFFFFFF;    // 48 bits
constexpr unsigned long long PAGE_64M_MASK = 0xFFFFFC000000;
constexpr unsigned long long PAGE_2M_MASK = 0xFFFFFFE00000;
constexpr unsigned long long PAGE_64M_LENGTH = 0x4000000;
constexpr unsigned long long PAGE_2M_LENGTH = 0x200000;
constexpr unsigned long long PCIATB_ENTRY_VALID = 0x10;
constexpr unsigned long long PCIATB_AREA = 0x2000000;               // BAR2: the entries
constexpr unsigned long long PCIATB_AREA_END = 0x2004000;
constexpr unsigned long long PCIATBA_OFFSET = 0x2010000;
// The entries set_pciatb may write: 64 of 2 MiB pages, or 2 of 64 MiB.
constexpr unsigned WINDOW_ENTRIES = 64;

// The page a slot's window was last placed on, with its page size: the same
// page address under the other page size uses another entry.
struct PlacedPage {
    bool known = false;
    bool large = false;
    unsigned long long page = 0;
};
PlacedPage placed[DEVICE_SLOTS];

}  // namespace

void forget_bar01_window(int slot)
{
    if (slot >= 0 && slot < DEVICE_SLOTS)
        placed[slot] = PlacedPage{};
}

bool touches_pciatb(unsigned long long offset, unsigned size)
{
    const unsigned long long end = offset + size;
    return (offset < PCIATB_AREA_END && end > PCIATB_AREA) || (offset < PCIATBA_OFFSET + 8 && end > PCIATBA_OFFSET);
}

WindowEntry window_entry(unsigned long long card_address, unsigned page_mode)
{
    const bool large = page_mode != 0;
    const unsigned long long page = card_address & (large ? PAGE_64M_MASK : PAGE_2M_MASK);
    const unsigned index = large ? (page >> 26) & 1 : (page >> 21) & 63;
    return WindowEntry{index, page | PCIATB_ENTRY_VALID};
}

void map_window_from_zero(unsigned long long* pciatb, unsigned page_mode)
{
    const unsigned long long page_length = page_mode != 0 ? PAGE_64M_LENGTH : PAGE_2M_LENGTH;
    for (unsigned long long address = 0; address < BAR01_SIZE; address += page_length) {
        const WindowEntry e = window_entry(address, page_mode);
        pciatb[e.index] = e.value;
    }
}

void Device::set_pciatb(unsigned long long address, int slot, unsigned page_mode)
{
    const bool large = page_mode != 0;
    const WindowEntry e = window_entry(address, page_mode);
    const unsigned long long page = e.value & ~PCIATB_ENTRY_VALID;
    PlacedPage& p = placed[slot];
    if (p.known && p.large == large && p.page == page)
        return;
    char name[16];
    std::snprintf(name, sizeof name, "PCIATB%04u", e.index);
    write_bar(BAR2, name, e.value, 0, slot, BAR_FLAG_OFFSET, 0, 8);
    p = PlacedPage{true, large, page};
}

// An access whose bytes run into the next page needs that page placed too,
// or its last bytes would land wherever the next entry points.
void Device::place_bar01_window(unsigned long long address, int slot, int size, unsigned page_mode)
{
    const unsigned long long last = address + unsigned(size > 0 ? size - 1 : 0);
    const unsigned long long mask = page_mode != 0 ? PAGE_64M_MASK : PAGE_2M_MASK;
    if ((last & mask) != (address & mask))
        set_pciatb(last, slot, page_mode);
    set_pciatb(address, slot, page_mode);
}

void Device::restore_test_window(int slot)
{
    const Node* imp = monitor->imp_node[slot];
    if (imp == nullptr)
        return;
    char name[16];
    for (unsigned e = 0; e < WINDOW_ENTRIES; ++e) {
        std::snprintf(name, sizeof name, "PCIATB%04u", e);
        write_bar(BAR2, name, imp->system_common_pre->PCIATB[e], 0, slot, BAR_FLAG_OFFSET, 0, 8);
    }
}

void Device::by_card_address(int slot, unsigned page_mode, const std::function<bool()>& access)
{
    // The serial run loads card memory before the registers: the card may
    // still have the page size that clearing it gave.
    unsigned long long card_mode = 0;
    read_bar(BAR2, "PCIATBA", &card_mode, 0, slot, BAR_FLAG_ANY, 0, 8);
    if (card_mode != page_mode)
        write_bar(BAR2, "PCIATBA", page_mode, 0, slot, BAR_FLAG_OFFSET, 0, 8);
    const uint32_t test_window = monitor->pciatb_loaded;
    monitor->pciatb_loaded = 0;
    const bool moved = access();
    monitor->pciatb_loaded = test_window;
    // The host PIO lists see the test's window, the file's or the default
    // over card memory from 0, never where the last access placed it.
    if (moved)
        restore_test_window(slot);
}

// An access must lie wholly inside the window: the address comes from a
// test, and the caller reports what it refuses.
int Device::write_bar01(unsigned long long address, unsigned long long data, int slot, int size, unsigned page_mode)
{
    unsigned long long offset = address & CARD_ADDRESS_MASK;
    if (!monitor->pciatb_loaded)
        offset %= BAR01_SIZE;
    if (!window_holds(BAR01, offset, unsigned(size)))
        return 0;
    if (!monitor->pciatb_loaded)
        place_bar01_window(address & CARD_ADDRESS_MASK, slot, size, page_mode);
    if (last_bar[slot] == BAR2 || last_bar[slot] == BAR4)
        sync_bar2_bar01(slot);
    util()->output_vlog("DBG: write_bar01(tq%d)  %016llx(offset:%016llx) <- %016llx  %d\n", slot, address, offset,
                        data, monitor->pciatb_loaded);
    pointer_cpy(window(BAR01, slot, "BAR01") + offset, &data, unsigned(size));
    last_bar[slot] = BAR01;
    return 1;
}

int Device::read_bar01(unsigned long long address, unsigned long long* out, int slot, int size, unsigned page_mode,
                       unsigned direct)
{
    const bool placing = direct != 1 && !monitor->pciatb_loaded;
    const unsigned long long offset = placing ? address & (BAR01_SIZE - 1) : address;
    if (!window_holds(BAR01, offset, unsigned(size)))
        return 0;
    if (placing)
        place_bar01_window(address, slot, size, page_mode);
    if (last_bar[slot] == BAR2 || last_bar[slot] == BAR4)
        sync_bar2_bar01(slot);
    pointer_cpy(out, window(BAR01, slot, "BAR01") + offset, unsigned(size));
    last_bar[slot] = BAR01;
    if (monitor->mode & mode_bit(MODE_BIT_VERBOSE))
        util()->output_mes("DBG: read_bar01(tq%d) %016llx -> %016llx\n", slot, offset, *out);
    return 1;
}
