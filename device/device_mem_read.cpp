// Card memory back into the model after a run: the areas of the "EXPD"
// lists of "P_TQMEM" and of every core's "L_TQMEM", byte by byte through the
// BAR01 window or by privileged DMA into host pages, 128 areas per batch and
// at most 128 transfers per run of the engine.
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "device/device.h"
#include "kisim/ki_host_mem.h"
#include "kisim/ki_node.h"
#include "kisim/ki_util.h"
#include "monitor/ft_expected_areas.h"
#include "monitor/ft_mem_image.h"
#include "monitor/ft_mon.h"
#include "monitor/ft_page_registry.h"
#include "monitor/ft_run_common.h"
#include "monitor/ft_shutdown.h"
#include "monitor/ft_util.h"
#include "monitor/ft_yaml.h"

namespace {

constexpr int AREAS_PER_BATCH = 128;
// An area and the bytes that the engine's 4-byte words add around it fit a
// 4 KiB page up to this size, a 2 MiB page up to PDMA_READ_BACK_MAX.
constexpr unsigned long long SMALL_AREA_MAX = 4087;
constexpr int PAGE_KIND_4K = 0;
constexpr int PAGE_KIND_2M = 1;
constexpr unsigned long long CARD_MEMORY_TO_HOST = 0x62000000000;
constexpr unsigned long long PDMA_STOP = 2;
constexpr int MEM_PHYSICAL = 0;

// Gives back a page of get_page: the card no longer reaches it.
void give_back_page(void* page)
{
    const size_t length = ft_page_take(page);
    if (length == 0)
        return;
    host_mem_unregister(page);
    munmap(page, length);
}

// The engine moves words of 4 bytes: the transfer starts at the word that
// holds the area's first byte and ends with the word that holds its last,
// so an area that ends where card memory ends is read to its end and no
// further.
unsigned long long engine_words_length(unsigned long long address, unsigned long long size)
{
    const unsigned long long first = address & ~3ull;
    const unsigned long long end = (address + size + 3) & ~3ull;
    return end - first;
}

// A part of an area that one transfer moves into one host page.
struct Piece {
    unsigned long long address = 0;   // card address
    unsigned long long size = 0;
    void* page = nullptr;
};

}  // namespace

// Runs the engine on the descriptors of the pieces, copies what they brought
// into the model and gives their pages back; pieces is left empty.
static void run_read_back(Device& dev, Node* model, int slot, std::vector<Piece>& pieces)
{
    const bool ok = dev.run_pdma(model, int(pieces.size()), slot);
    for (const Piece& p : pieces) {
        // A failed transfer leaves the model untouched; the verdict already
        // records the failure.
        if (ok) {
            const unsigned char* from = static_cast<const unsigned char*>(p.page) + (p.address & 3);
            model->mem->write_bytes(p.address, from, p.size);
        }
        give_back_page(p.page);
    }
    pieces.clear();
}

// Reads size bytes at a card address byte by byte through the window.
static void read_area_by_pio(Device& dev, Node* model, int slot, unsigned long long address, unsigned long long size,
                             unsigned page_mode)
{
    for (unsigned long long j = 0; j < size; ++j) {
        unsigned long long value = 0;
        dev.read_bar01(address + j, &value, slot, 1, page_mode, 0);
        model->mem->write(address + j, value, 1, MEM_PHYSICAL, nullptr, nullptr, nullptr);
    }
}

// Batches of at most 128 areas, the last one possibly empty.
static void read_in_batches(Device& dev, Node* model, const std::string& name, const YamlNode& list, int core)
{
    const int n = int(list.size());
    const int full = n / AREAS_PER_BATCH;
    for (int i = 0; i < full; ++i)
        dev.read_mem_core(model, name, list, core, AREAS_PER_BATCH * i, AREAS_PER_BATCH * (i + 1));
    if (n <= AREAS_PER_BATCH && full == 1)
        return;
    dev.read_mem_core(model, name, list, core, AREAS_PER_BATCH * full, AREAS_PER_BATCH * full + n % AREAS_PER_BATCH);
}

int Device::read_mem(Node* model, const YamlNode& node_section, std::string section)
{
    const int slot = int(model->node_num);
    const std::vector<int> cores = monitor->test_cores[slot];
    const unsigned page_mode = unsigned(model->system_common_pre->PCIATBA);
    const bool by_pio = monitor->pio_trans != 0;
    util()->output_mes(by_pio ? "PIO: reading bar01 data from tq%d. \n" : "DMA: reading bar01 data from tq%d. \n", slot);

    auto read_list = [&](const YamlNode& list, int core) {
        if (!list.is_sequence())
            return;
        if (!by_pio) {
            read_in_batches(*this, model, section, list, core);
            return;
        }
        // Areas are card addresses, as the DMA engine reads them.
        by_card_address(slot, page_mode, [&] {
            bool placed = false;
            for (size_t i = 0; i < list.size(); ++i) {
                // An area that the comparison refuses is not read.
                CardArea area;
                if (!expected_card_area(*monitor, model, section, list[i], core, area))
                    continue;
                read_area_by_pio(*this, model, slot, area.address, area.size, page_mode);
                placed = true;
            }
            return placed;
        });
    };

    if (section != "L_TQMEM") {
        const YamlNode* owner = node_section.find(section);
        const YamlNode* list = owner ? owner->find("EXPD") : nullptr;
        if (!list)
            return by_pio ? 0 : 1;
        // In the single-core parallel run every core has its own copy of the
        // card-memory images, 256 MiB x its number higher: each is read.
        if (monitor->mode & mode_bit(MODE_BIT_SINGLE_CORE_PARA))
            for (int c : cores)
                read_list(*list, c);
        else
            read_list(*list, 0);
    } else {
        // The core's section as the run names it: "P_CORE<n>" or "L_CORE<n>".
        for (int c : cores) {
            const std::string key = core_key(*monitor, slot, c);
            if (check3(node_section, key.c_str(), "L_TQMEM", "EXPD"))
                read_list(node_section[key]["L_TQMEM"]["EXPD"], c);
        }
    }
    virt2phys4trans(0, gFD[slot], 2, slot);
    write_bar(BAR4, "DMACTLP_0", PDMA_STOP, 0, slot, BAR_FLAG_ANY, 0, 8);
    return 1;
}

void Device::read_mem_core(Node* model, std::string section, const YamlNode& list, int core, int first, int end)
{
    const int slot = int(model->node_num);
    if (end - first > AREAS_PER_BATCH) {
        util()->output_err("PXR: [Error] memNode number(%d) exceeds DMA DSCR size.\n", end - first);
        exit_pxrun(1);
    }
    std::vector<Piece> pieces;
    bool ran = false;
    for (int i = first; i < end; ++i) {
        const YamlNode& entry = list[size_t(i)];
        // An area that the comparison refuses is not read: its address may
        // lie anywhere, and the refusal says why.
        CardArea area;
        if (!expected_card_area(*monitor, model, section, entry, core, area))
            continue;
        // One transfer fills one host page: a larger area is read in pieces,
        // as many transfers as the descriptors of one run of the engine take.
        for (unsigned long long done = 0; done < area.size; done += PDMA_READ_BACK_MAX) {
            if (pieces.size() == size_t(AREAS_PER_BATCH)) {
                run_read_back(*this, model, slot, pieces);
                ran = true;
            }
            Piece p;
            p.address = area.address + done;
            p.size = std::min(PDMA_READ_BACK_MAX, area.size - done);
            // The host is out of memory: nothing it reads back can be trusted.
            p.page = util()->get_page(p.size > SMALL_AREA_MAX ? PAGE_KIND_2M : PAGE_KIND_4K, 1);
            if (!p.page) {
                util()->output_err("PXR: [Error] %s: cannot map a host page for %s EXPD entry %d.\n",
                                   monitor->FT_NAME.c_str(), section.c_str(), i);
                exit_pxrun(1);
            }
            write_bar(BAR4, "DMACTLP_0", PDMA_STOP, 0, slot, BAR_FLAG_ANY, 0, 8);
            const unsigned long long physical = virt2phys4trans((unsigned long long)p.page, gFD[slot], 0, slot);
            const unsigned long long length = engine_words_length(p.address, p.size);
            program_pdma(slot, int(pieces.size()), CARD_MEMORY_TO_HOST | length, p.address & ~3ull, physical,
                         format_text("reading back %s EXPD entry %d at %llx", section.c_str(), i, p.address) +
                             ft_file_place(&entry));
            pieces.push_back(p);
        }
    }
    // A batch without an area still runs the engine once.
    if (!pieces.empty() || !ran)
        run_read_back(*this, model, slot, pieces);
}
