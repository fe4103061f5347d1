// Registers in the BAR2 and BAR4 windows, by name or by offset. A register
// is read only when the card's control model marks it to be read back and
// written only when it marks it to be written, unless the flags say
// otherwise; two flushing reads order register writes and card-memory
// accesses.
#include <cstring>

#include "device/device.h"
#include "device/device_bar01.h"
#include "device/device_svr_map.h"
#include "kisim/ki_node.h"
#include "kisim/ki_util.h"
#include "monitor/ft_mon.h"
#include "monitor/ft_shutdown.h"
#include "monitor/ft_util.h"

namespace {

// An unknown window has length 0, which makes window_holds refuse every access to it.
unsigned long long window_length(unsigned bar)
{
    switch (bar) {
    case BAR01: return BAR01_SIZE;
    case BAR2: return BAR2_SIZE;
    case BAR4: return BAR4_SIZE;
    default: return 0;
    }
}

bool begins_with(const char* name, const char* prefix)
{
    return std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

// The index is checked before bar is read, so a bar_index out of range is reported like an
// unmapped window. The slot is not checked and must be valid.
unsigned char* Device::window(unsigned bar_index, int slot, const char* name)
{
    void* base = bar_index < BAR_SLOTS ? bar[bar_index][slot] : nullptr;
    if (base == nullptr) {
        util()->output_err("PXR: [Error]  bar%u of tq%d is not mapped. %s\n", bar_index, slot, name);
        exit_pxrun(1);
    }
    return static_cast<unsigned char*>(base);
}

// On failure the error is printed and *offset keeps its value; write_bar then writes nothing and
// read_bar returns 0.
bool Device::register_offset(const char* name, int core, unsigned long long* offset)
{
    unsigned o = 0;
    if (!svr_lookup(name, core, &o, nullptr)) {
        util()->output_err("PXR: [Error] cannot translate %s to GS addr.\n", name);
        return false;
    }
    *offset = o;
    return true;
}

// The mark is read from the slot's control node at the register's own offset, and its eight bytes
// are reversed before the callers test bits in it. Without a control node the mark is 0, which
// permits neither reading nor writing.
unsigned long long Device::control_mark(unsigned bar_index, int slot, unsigned long long offset)
{
    Node* cnt = monitor->cnt_node[slot];
    if (cnt == nullptr)
        return 0;
    unsigned long long word = 0;
    cnt->read_gs_data(offset, &word, 8, 0, bar_index);
    return reverse_endian(word, 8);
}

bool Device::window_holds(unsigned bar_index, unsigned long long offset, unsigned long long size)
{
    const unsigned long long length = window_length(bar_index);
    // Comparing size with the space left avoids offset + size, which could wrap around for a huge
    // offset. With length 0x1000, offset 0xFFC and size 8, only 4 bytes are left and the access is
    // refused.
    return offset < length && size <= length - offset;
}

std::string Device::outside_window_text(unsigned bar_index, unsigned long long address, unsigned long long size) const
{
    const unsigned long long length = window_length(bar_index);
    if (bar_index != BAR01)
        return format_text("%llu bytes at %llx lie outside register window bar%u, whose offsets run below 0x%llx", size,
                           address, bar_index, length);
    // While the test's own PCIATB holds the window an address is an offset
    // into it; otherwise the window is placed over the card address, and
    // only an access across the window's end is out of reach.
    if (monitor->pciatb_loaded)
        return format_text("%llu bytes at %llx lie outside the card-memory window (bar01), whose offsets run below "
                           "0x%llx",
                           size, address, length);
    return format_text("%llu bytes at %llx cross the end of the card-memory window (bar01), 0x%llx bytes wide", size,
                       address, length);
}

void Device::check_register_bound(unsigned bar_index, unsigned long long offset, unsigned size, const char* name,
                                  bool read)
{
    if (window_holds(bar_index, offset, size))
        return;
    // The read message of BAR4 has its dot after the name.
    if (read && bar_index == BAR4)
        util()->output_err("PXR: [Error]  illegal address(%08llx) access bar4 %s.\n", offset, name);
    else
        util()->output_err("PXR: [Error]  illegal address(%08llx) access bar%u. %s\n", offset, bar_index, name);
    exit_pxrun(1);
}

void Device::write_bar(unsigned bar_index, const char* name, unsigned long long data, int core, int slot, int flag,
                       unsigned long long offset, unsigned size)
{
    // Only the name DIRECT uses the caller's offset. Any other name replaces it with the mapped
    // one, even under BAR_FLAG_OFFSET, which is why set_pciatb can pass 0.
    if (std::strcmp(name, "DIRECT") != 0 && !register_offset(name, core, &offset))
        return;     // an unknown register is not written anywhere
    unsigned long long attribute = CNT_MARK_WRITE;
    // The flag is compared as a whole here: exactly BAR_FLAG_OFFSET or exactly BAR_FLAG_ANY skips
    // the control mark, while read_bar tests single bits.
    if (flag != BAR_FLAG_OFFSET && flag != BAR_FLAG_ANY && !begins_with(name, "VM") && std::strcmp(name, "PMC00") != 0)
        attribute = control_mark(bar_index, slot, offset);
    if (!(attribute & CNT_MARK_WRITE))
        return;
    // Card-memory accesses made earlier must be finished before the register changes, since the
    // write may start work that depends on them or move the window they went through.
    if (last_bar[slot] == BAR01)
        sync_bar01_bar2(slot);
    check_register_bound(bar_index, offset, size, name, false);
    pointer_cpy(window(bar_index, slot, name) + offset, &data, size);
    // This makes the next card-memory access call sync_bar2_bar01 first, so that it cannot
    // overtake this register write.
    last_bar[slot] = bar_index;
    // The remembered page may no longer match the card. Because the write forgets it here,
    // set_pciatb records its new page only after write_bar has returned.
    if (bar_index == BAR2 && touches_pciatb(offset, size))
        forget_bar01_window(slot);
    if (monitor->mode & mode_bit(MODE_BIT_VERBOSE))
        util()->output_mes("PXR: write_bar%d Node%d.CORE%d SVR \"%15s\"(%08llx) [%016llx], flag=%d \n", bar_index,
                           slot, core, name, offset, data, int(attribute));
}

void Device::read_bar(unsigned bar_index, const char* name, unsigned long long* out, int core, int slot, int flag,
                      unsigned long long offset, unsigned size)
{
    // With BAR_FLAG_OFFSET the caller's offset is used as it stands, and the name serves only for
    // the messages and the exemptions below.
    if (!(flag & BAR_FLAG_OFFSET) && !register_offset(name, core, &offset)) {
        *out = 0;
        return;
    }
    check_register_bound(bar_index, offset, size, name, true);
    unsigned long long attribute = CNT_MARK_READ;
    if (!(flag & BAR_FLAG_ANY) && !begins_with(name, "VM") && std::strcmp(name, "IC") != 0 &&
        std::strcmp(name, "PCIATBA") != 0)
        attribute = control_mark(bar_index, slot, offset);
    // A register not marked for reading gives 0 without touching the card, the same result as an
    // unknown name.
    if (!(attribute & CNT_MARK_READ)) {
        *out = 0;
        return;
    }
    // Only size bytes of *out are filled, so a caller reading fewer than 8 must clear it first.
    // last_bar stays as it was: a register read neither needs the ordering nor cancels one still
    // due.
    pointer_cpy(out, window(bar_index, slot, name) + offset, size);
    if (monitor->mode & mode_bit(MODE_BIT_VERBOSE))
        util()->output_mes("PXR: read_bar%d tq%d \"%s\"(%08llx) -> %016llx, flag=%d \n", bar_index, slot, name,
                           offset, *out, int(attribute));
}

int Device::sync_bar01_bar2(int slot)
{
    unsigned long long scratch = 0;
    // The last argument, direct = 1, takes flush_offset as a plain window offset and leaves the
    // PCIATB alone. Placing the window here would call write_bar, which would call this method
    // again while last_bar is still BAR01.
    read_bar01(flush_offset, &scratch, slot, 1, 1, 1);
    return 1;
}

int Device::sync_bar2_bar01(int slot)
{
    unsigned long long scratch = 0;
    // BAR_FLAG_ANY skips the control mark, which could otherwise suppress the read. The value is
    // thrown away; only the completed read matters.
    read_bar(BAR4, "SYNC", &scratch, 0, slot, BAR_FLAG_ANY, 0, 8);
    return 1;
}
