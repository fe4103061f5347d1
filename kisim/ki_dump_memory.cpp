// The card-memory section of a state dump: the memory that core 0 reaches
// through its ATB, as memory-image items of consecutive 32-byte blocks that
// hold something other than the never-written fill.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "kisim/ki_dump.h"
#include "kisim/ki_node.h"

namespace {

constexpr unsigned BLOCK_BYTES = 32;
constexpr unsigned BLOCK_WORDS = BLOCK_BYTES / 8;
constexpr data_t FILL_WORD = 0x0101010101010101ull;

// Frame masks of the page-size codes the core's translation can use.
// Code 3 (256 MiB) maps nothing for a core, so it contributes nothing.
struct page_geometry_t {
    bool usable;
    data_t size;
    data_t frame_mask;
};

page_geometry_t page_geometry(unsigned code)
{
    switch (code) {
    case ATB_PAGE_4K: return {true, 0x1000, 0xFFFFFFFFF000ull};
    case ATB_PAGE_2M: return {true, 0x200000, 0xFFFFFFE00000ull};
    case ATB_PAGE_64M: return {true, 0x4000000, 0xFFFFFC000000ull};
    default: return {false, 0, 0};
    }
}

// Writes one ATB page as items. An item never continues into the next page.
class PageWriter {
public:
    PageWriter(FILE* f, Memory& mem) : f_(f), mem_(mem) {}

    void dump(data_t base, data_t size)
    {
        const data_t end = base + size;
        for (data_t a = base; a < end;) {
            // Memory pages that were never written hold only the fill: skip
            // them whole instead of reading them.
            const data_t page_end = std::min(end, (a | (PAGE_SIZE - 1)) + 1);
            if (!mem_.page(a >> PAGE_BITS)) {
                close_item();
                a = page_end;
                continue;
            }
            for (; a < page_end; a += BLOCK_BYTES)
                block(a);
        }
        close_item();
    }

private:
    FILE* f_;
    Memory& mem_;
    bool open_ = false;
    data_t item_bytes_ = 0;

    void block(data_t a)
    {
        data_t w[BLOCK_WORDS];
        if (!read_block(a, w)) {
            close_item();
            return;
        }
        if (!open_) {
            std::fprintf(f_, "\n            - addr: %016llx\n", a);
            std::fprintf(f_, "              byte: 8\n");
            std::fprintf(f_, "              endian: big\n");
            std::fprintf(f_, "              data:\n");
            open_ = true;
            item_bytes_ = 0;
        }
        std::fprintf(f_, "                - ");
        for (data_t v : w)
            std::fprintf(f_, "%016llx_", v);
        std::fprintf(f_, "\n");
        item_bytes_ += BLOCK_BYTES;
    }

    // False for a blank block: only fill, or memory that cannot be read
    // (outside the card's limit or permitted region), which has no content.
    bool read_block(data_t a, data_t* w)
    {
        bool blank = true;
        for (unsigned i = 0; i < BLOCK_WORDS; ++i) {
            if (mem_.read(a + 8 * i, &w[i], 8, 1, nullptr, nullptr, nullptr))
                return false;
            blank = blank && w[i] == FILL_WORD;
        }
        return !blank;
    }

    void close_item()
    {
        if (!open_)
            return;
        std::fprintf(f_, "              size: %016llx\n", item_bytes_);
        open_ = false;
    }
};

}  // namespace

void Node::dump_memory(const char* /*prefix*/, FILE* f)
{
    std::fprintf(f, "\n      P_TQMEM:\n");
    std::fprintf(f, "          INIT:\n");
    // The description has one core; its memory is what core 0 can reach.
    const Core* c = core_at(0);
    if (!c)
        return;
    const system_protect_reg_pre_t& atb = *c->system_protect_pre;
    PageWriter writer(f, *mem);
    for (int d = 0; d < ATB_DIRS; ++d) {
        const tq_atb_dir_t dir{atb.ATBD[d]};
        const page_geometry_t g = page_geometry(dir.page_code());
        if (!dir.valid() || !g.usable)
            continue;
        // A frame that several entries of one directory map is written once.
        std::vector<data_t> seen;
        for (int e = 0; e < ATB_ENTRIES; ++e) {
            const tq_atb_entry_t entry{atb.ATB[d][e]};
            if (entry.invalid() || entry.space() == GX_SPACE_HOST)
                continue;
            const data_t base = entry.data & g.frame_mask;
            if (std::find(seen.begin(), seen.end(), base) != seen.end())
                continue;
            seen.push_back(base);
            writer.dump(base, g.size);
        }
    }
}
