// The translation tables of a state dump, in the monitor's description-file
// formats: per directory its word and its non-zero page entries (PSPT), and
// the PCIATB as one numbered row per word.
#include <cstdio>

#include "kisim/ki_dump.h"
#include "kisim/ki_node.h"

namespace {

void dump_directory_head(FILE* f, int d, data_t word)
{
    std::fprintf(f, "%02x :\n", d);
    std::fprintf(f, "  DATA: %016llx\n", word);
    std::fprintf(f, "  PSPT: \n");
}

// The comment naming a DMAATB entry's address space.
const char* space_comment(unsigned type)
{
    switch (type) {
    case GX_SPACE_BAR2: return " #  TQ Reg2\n";
    case GX_SPACE_HOST: return " #  GX memory\n";
    case GX_SPACE_BAR4: return " #  TQ Reg4\n";
    case GX_SPACE_CR: return " #  TQ CR\n";
    case GX_SPACE_CARD_MEM: return " #  TQ memory\n";
    default: return "\n";
    }
}

// The directories written to the DMAATB file; the others exist on the card
// but are not part of the description.
constexpr int DMAATB_DUMPED_DIRS = 32;

// Rows of the PCIATB file: the monitor's reader takes up to 4096.
constexpr int PCIATB_DUMPED_ROWS = 4096;
static_assert(PCIATB_DUMPED_ROWS <= PCIATB_SLOTS);

}  // namespace

void Core::dump_atb(const char* path)
{
    dump_file_t f = open_dump_file(path);
    if (!f)
        return;
    const system_protect_reg_pre_t& r = *system_protect_pre;
    // Directory 0 always, so that the file is never empty.
    for (int d = 0; d < ATB_DIRS; ++d) {
        if (d != 0 && !r.ATBD[d])
            continue;
        dump_directory_head(f.get(), d, r.ATBD[d]);
        for (int e = 0; e < ATB_ENTRIES; ++e)
            if (r.ATB[d][e])
                std::fprintf(f.get(), "    %02x: %016llx\n", e, r.ATB[d][e]);
    }
}

void Node::dump_dmaatb(const char* path)
{
    dump_file_t f = open_dump_file(path);
    if (!f)
        return;
    const system_common_reg_pre_t& r = *system_common_pre;
    for (int d = 0; d < DMAATB_DUMPED_DIRS; ++d) {
        if (!r.DMAATBD[d])
            continue;
        dump_directory_head(f.get(), d, r.DMAATBD[d]);
        for (int e = 0; e < ATB_ENTRIES; ++e) {
            const tq_atb_entry_t entry{r.DMAATB[d][e]};
            if (!entry.data)
                continue;
            std::fprintf(f.get(), "    %02x: %016llx ", e, entry.data);
            std::fputs(space_comment(entry.space()), f.get());
        }
    }
}

void Node::dump_pciatb(const char* path)
{
    dump_file_t f = open_dump_file(path);
    if (!f)
        return;
    // The page size is written as 64 MiB whatever PCIATBA holds.
    std::fprintf(f.get(), "page_size: 1              # page size 0..2MB/1..64MB\n");
    const system_common_reg_pre_t& r = *system_common_pre;
    for (int n = 0; n < PCIATB_DUMPED_ROWS; ++n)
        std::fprintf(f.get(), "%03x: %016llx \n", n, r.PCIATB[n]);
}
