#include "platform/emu_windows.h"

#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

#include "kisim/ki_types.h"

namespace {

// File offsets of the three windows in a device node.
struct WindowLayout {
    unsigned long long file_offset;
    unsigned long long length;
    unsigned bar;
};
constexpr WindowLayout LAYOUT[] = {
    {0x88000000, BAR01_SIZE, 0},
    {0x8000000, BAR2_SIZE, 2},
    {0, BAR4_SIZE, 4},
};

// Every mapping of the process, so that an address outside the windows
// (the caller's side of an access) is answered without a new scan.
struct Mapped {
    unsigned long long start, end;     // [start, end) of the process mapping
    unsigned long long file_offset;     // of start
    EmuCard* card;                      // null: not a window of an emulated card
};

std::mutex windows_mutex;
std::vector<Mapped>& known()
{
    static std::vector<Mapped> list;
    return list;
}

// The window that covers a file offset; null when none does.
const WindowLayout* layout_of(unsigned long long file_offset)
{
    for (const WindowLayout& w : LAYOUT)
        if (file_offset >= w.file_offset && file_offset < w.file_offset + w.length)
            return &w;
    return nullptr;
}

// Reads the mappings of the process, ascending.
void scan_maps(std::vector<Mapped>& out)
{
    out.clear();
    FILE* f = std::fopen("/proc/self/maps", "re");
    if (f == nullptr)
        return;
    char line[4096];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        unsigned long long start, end, offset, inode;
        unsigned dev_major, dev_minor;
        char perms[8];
        if (std::sscanf(line, "%llx-%llx %7s %llx %x:%x %llu", &start, &end, perms, &offset, &dev_major,
                        &dev_minor, &inode) != 7)
            continue;
        EmuCard* card = inode == 0 ? nullptr : emu_card_by_file(makedev(dev_major, dev_minor), ino_t(inode));
        out.push_back({start, end, offset, card});
    }
    std::fclose(f);
}

const Mapped* lookup(const std::vector<Mapped>& list, unsigned long long a)
{
    auto it = std::upper_bound(list.begin(), list.end(), a,
                               [](unsigned long long x, const Mapped& m) { return x < m.start; });
    if (it == list.begin())
        return nullptr;
    --it;
    return a < it->end ? &*it : nullptr;
}

}  // namespace

EmuWindow emu_windows_find(const void* address)
{
    const auto a = reinterpret_cast<unsigned long long>(address);
    std::lock_guard<std::mutex> lock(windows_mutex);
    const Mapped* m = lookup(known(), a);
    if (m == nullptr) {
        scan_maps(known());
        m = lookup(known(), a);
    }
    EmuWindow w;
    if (m == nullptr || m->card == nullptr)
        return w;
    const unsigned long long file_offset = m->file_offset + (a - m->start);
    const WindowLayout* layout = layout_of(file_offset);
    if (layout == nullptr)
        return w;
    w.card = m->card;
    w.bar = layout->bar;
    w.offset = file_offset - layout->file_offset;
    w.length = layout->length;
    return w;
}

void emu_windows_forget(const EmuCard* card)
{
    std::lock_guard<std::mutex> lock(windows_mutex);
    auto& list = known();
    // A window of this card becomes an unknown address: the next access to
    // it scans the mappings again.
    std::erase_if(list, [card](const Mapped& m) { return card == nullptr || m.card == card; });
}
