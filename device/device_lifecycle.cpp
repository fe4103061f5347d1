// Opening a card and mapping its windows, unmapping and closing, stopping
// its DMA engines after a run.
#include <sys/mman.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "device/device.h"
#include "device/device_bar01.h"
#include "monitor/ft_mon.h"
#include "monitor/ft_paths.h"
#include "monitor/ft_util.h"

namespace {

struct Window {
    unsigned index;
    unsigned long long length;
    unsigned long long file_offset;
};
// preset_bars and unmap_bars both walk this table, so each window is unmapped with the length it
// was mapped with.
constexpr Window WINDOWS[] = {
    {BAR01, BAR01_SIZE, BAR01_FILE_OFFSET},
    {BAR2, BAR2_SIZE, BAR2_FILE_OFFSET},
    {BAR4, BAR4_SIZE, BAR4_FILE_OFFSET},
};

constexpr int UDMA_CONTROL_CORES = 18;

}  // namespace

Device::Device() = default;

Device::~Device() = default;

Util* Device::util() const
{
    return monitor->util;
}

// Reports the reason under the test's name and clears pio_ok. It returns normally, so the caller
// has to stop its own work.
void Device::fail_test(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string why = vformat(format, args);
    va_end(args);
    util()->output_err("PXR: [Error] %s: %s\n", monitor->FT_NAME.c_str(), why.c_str());
    monitor->pio_ok = 0;
}

// Opens the card and maps its three windows; returns 1, or -1 with the slot's handle and gFD entry
// null. gFD is shared by all Device objects, so it is changed under gFD_mutex here and in close.
int Device::preset_bars(unsigned slot)
{
    util()->output_mes("-- %s --\n", "preset_bars");
    const std::string path = ft_device_node_path(int(slot));
    std::lock_guard<std::recursive_mutex> lock(gFD_mutex);
    handle[slot] = tqdl_open_tq(path.c_str(), 0xffffffff);
    gFD[slot] = handle[slot];
    if (handle[slot] == nullptr) {
        util()->output_err("PXR: [Error] cannot open device file %s: %s.\n", path.c_str(), std::strerror(errno));
        return -1;
    }
    // A new open may find the card's PCIATB changed by anyone.
    forget_bar01_window(int(slot));
    for (const Window& w : WINDOWS) {
        void* p = mmap(nullptr, w.length, PROT_READ | PROT_WRITE, MAP_SHARED, handle[slot]->fd, off_t(w.file_offset));
        // mmap reports failure as MAP_FAILED, not as null. The entry in bar is set only after this
        // test, so unmap_bars never gets that value as an address.
        if (p == MAP_FAILED) {
            // Leave nothing half open: what was mapped is unmapped, the
            // card closed.
            unmap_bars(slot);
            tqdl_close_tq(handle[slot]);
            handle[slot] = nullptr;
            gFD[slot] = nullptr;
            return -1;
        }
        bar[w.index][slot] = p;
    }
    util()->output_mes("PXR: Successfully mmap tq%d bar01/2/4\n", slot);
    return 1;
}

int Device::unmap_bars(unsigned slot)
{
    util()->output_mes("-- %s --\n", "unmap_bars");
    for (const Window& w : WINDOWS) {
        // The reference makes the assignment below clear the entry in bar itself. A second call
        // then finds null and skips the window, even if munmap had failed.
        void*& p = bar[w.index][slot];
        if (p == nullptr)
            continue;
        if (munmap(p, w.length) != 0)
            perror("munmap");
        p = nullptr;
    }
    return 1;
}

// The base class opens no card and ignores the slot; Asic::initialize does the opening.
int Device::initialize(int)
{
    return 1;
}

int Asic::initialize(int slot)
{
    // The stop flags of all the test's cores are cleared, not only those of this slot. Card or
    // core numbers out of range are skipped, as they would index outside the array.
    for (const auto& [card, cores] : monitor->test_cores)
        for (int core : cores)
            if (card >= 0 && card < MAX_CARDS && core >= 0 && core < MAX_CARD_CORES)
                monitor->stopped[card][core] = 0;
    return preset_bars(unsigned(slot));
}

// The windows are unmapped first, whether or not the card is still open. Returns 1 when the card
// is closed or was never opened, and -1 when closing fails.
int Device::close(int slot)
{
    util()->output_mes("-- %s --\n", "close");
    unmap_bars(unsigned(slot));
    std::lock_guard<std::recursive_mutex> lock(gFD_mutex);
    if (handle[slot] == nullptr)
        return 1;   // nothing was opened
    if (gFD[slot] == nullptr) {
        // The shutdown sweeper has released the pins and closed the card.
        handle[slot] = nullptr;
        return 1;
    }
    // Both calls work on the open handle, so they must come before tqdl_close_tq.
    virt2phys(0, gFD[slot], 2, slot);
    virt2phys4trans(0, gFD[slot], 2, slot);
    // On failure handle and gFD stay set, so the slot still counts as open and close can be called
    // again.
    if (tqdl_close_tq(handle[slot]) != 0) {
        util()->output_mes("PXR: [Error] fail to close tq%d\n", slot);
        return -1;
    }
    util()->output_mes("PXR: tq%d successfully closed\n", slot);
    handle[slot] = nullptr;
    gFD[slot] = nullptr;
    return 1;
}

int Device::dma_close(int slot)
{
    util()->output_mes("-- %s --\n", "dma_close");
    // BAR_FLAG_OFFSET only skips the control mark here; the offset still comes from the name, and
    // the 0 is not used.
    write_bar(BAR4, "DMACTLP_0", 2, 0, slot, BAR_FLAG_OFFSET, 0, 8);
    char name[16];
    for (int engine = 0; engine < UDMA_ENGINES_PER_CORE; ++engine) {
        for (int core = 0; core < UDMA_CONTROL_CORES; ++core) {
            // The register number interleaves the engines of the cores: core 3 with engine 1 gives
            // 7, hence DMACTL07_0.
            const int k = 2 * core + engine;
            std::snprintf(name, sizeof name, "DMACTL%02d_0", k);
            write_bar(BAR4, name, 2, k, slot, BAR_FLAG_OFFSET, 0, 8);
        }
    }
    // Flag 1 reads the word at the explicit offset 0.
    unsigned long long scratch = 0;
    // name still holds the last register of the loop, but here it is only a label for messages.
    read_bar(BAR4, name, &scratch, 0, slot, BAR_FLAG_OFFSET, 0, 8);
    return 1;
}

void Device::clear_dma_done_flag()
{
    std::memset(pdma_done, 0, sizeof pdma_done);
    std::memset(dma_done, 0, sizeof dma_done);
}
