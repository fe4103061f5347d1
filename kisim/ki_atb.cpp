// The three translations and their table loaders.
#include "kisim/ki_atb.h"

#include "kisim/ki_core.h"
#include "kisim/ki_node.h"
#include "kisim/ki_reg_mask.h"
#include "kisim/ki_util.h"

namespace {

// Translates addresses through directory tables. A directory whose tag matches the address selects
// a row of entries, and the page number within the directory then selects the entry that supplies
// the physical address. Core does this for its own logical addresses, while Node does it for DMA
// addresses, where the directory's jid must match too, and for offsets in the host window, which
// index a flat table with no directories. Faults are accumulated in the caller's exception word.
// The update methods store masked register images, and the integrity checks look for overlapping
// directories as a separate step.
constexpr int NO_HIT = PAGE_SIZE_NONE;   // 4: no directory matched

// Bits compared when two directories of codes a and b are checked for
// overlap: the tag mask of (a | b), except that the combined code 3 (which
// also results from 2 MiB with 64 MiB) uses mask3.
data_t overlap_mask(const tq_atb_dir_t& a, const tq_atb_dir_t& b, data_t mask3)
{
    // ORing the codes lets one mask serve the pair: equal codes keep their own tag mask, while
    // differing codes may combine into 3, which the caller's mask3 decides.
    const unsigned code = a.page_code() | b.page_code();
    return code == ATB_PAGE_256M ? mask3 : atb_tag_mask(code);
}

// The ATB compares whole words for the combined code 3.
constexpr data_t ATB_OVERLAP_MASK3 = ~0ull;
constexpr data_t DMAATB_OVERLAP_MASK3 = atb_tag_mask(ATB_PAGE_256M);

}  // namespace

// ---- ATB: a core's logical addresses ------------------------------------

int Core::hitATBDirectory(const tq_atb_dir_t* dir, unsigned long long va) const
{
    const unsigned code = dir->page_code();
    // The ATB takes only 2 MiB and 64 MiB directories.
    if (!dir->valid() || (code != ATB_PAGE_2M && code != ATB_PAGE_64M))
        return NO_HIT;
    // XOR leaves ones where the directory and the address differ, so a zero under the tag mask
    // means a hit. The page code doubles as the hit result, so callers must compare with NO_HIT
    // rather than test for zero.
    return ((dir->data ^ va) & atb_tag_mask(code)) == 0 ? int(code) : NO_HIT;
}

// Directories are tried in index order and the first hit decides, even if its entry turns out to
// be invalid. A miss returns va unchanged with EXC_ILMS, so the caller must look at *exc before
// using the result.
unsigned long long Core::addressTranslation(unsigned long long va, bool is_write,
                                            unsigned long long* exc, enum_page_size_t* ps)
{
    const system_protect_reg_pre_t& atb = *system_protect_pre;
    for (int d = 0; d < ATB_DIRS; ++d) {
        const int code = hitATBDirectory(reinterpret_cast<const tq_atb_dir_t*>(&atb.ATBD[d]), va);
        if (code == NO_HIT)
            continue;
        *ps = enum_page_size_t(code);
        const tq_atb_entry_t entry{atb.ATB[d][atb_entry_index(va, code)]};
        if (entry.invalid()) {
            *exc |= add_excep(*exc, EXC_ILMP);
            return 0;
        }
        const unsigned long long pa = atb_translate(entry.data, va, code);
        if (is_write && entry.write_protected())
            *exc |= add_excep(*exc, EXC_ILSP);
        // A write-protect or range fault still returns pa, and both can be raised by one access.
        // Only the translated address itself is compared, as no access length is known here; pa
        // equal to mem_limit already faults.
        if (pa >= node->mem_limit)
            *exc |= add_excep(*exc, EXC_ILSA_OVERCAP);
        return pa;
    }
    *ps = PAGE_SIZE_NONE;
    *exc |= add_excep(*exc, EXC_ILMS);
    return va;
}

int Core::update_atb(const tq_atb_dir_t* dir, const tq_atb_entry_t* entries, int i)
{
    if (i < 0 || i >= ATB_DIRS)
        return 0;
    // The register masks drop bits that the registers do not hold, so a later read can differ from
    // what was passed in.
    const system_protect_reg_pre_t& mask = masks->system_protect_pre;
    system_protect_pre->ATBD[i] = dir->data & mask.ATBD[i];
    for (int e = 0; e < ATB_ENTRIES; ++e)
        system_protect_pre->ATB[i][e] = entries[e].data & mask.ATB[i][e];
    return 1;
}

exe_except_t Core::check_atb_integrity()
{
    exe_except_t exc = EXC_NOML;
    const tq_atb_dir_t* dirs = reinterpret_cast<const tq_atb_dir_t*>(system_protect_pre->ATBD);
    for (int i = 0; i < ATB_DIRS; ++i) {
        if (!dirs[i].valid())
            continue;
        // Starting at i + 1 visits each pair once and never compares a directory with itself. The
        // loop goes on after a fault, so each overlapping pair gets its own log line.
        for (int j = i + 1; j < ATB_DIRS; ++j) {
            if (!dirs[j].valid())
                continue;
            const data_t mask = overlap_mask(dirs[i], dirs[j], ATB_OVERLAP_MASK3);
            if ((dirs[i].data & mask) == (dirs[j].data & mask)) {
                exc |= add_excep(exc, EXC_ILSA);
                output_log("PXR: [Error] Specified ATB Dir overlapped. Dir[%d] vs Dir[%d]\n", i, j);
            }
        }
    }
    return exc;
}

// ---- DMAATB: DMA and host-memory-instruction addresses -------------------

int Node::hitDMAATBDirectory(unsigned char jid, const tq_atb_dir_t* dir, unsigned long long va) const
{
    // Unlike the ATB, no page code is refused here, so 256 MiB directories can match as well.
    if (!dir->valid() || dir->jid() != jid)
        return NO_HIT;
    const unsigned code = dir->page_code();
    return ((dir->data ^ va) & atb_tag_mask(code)) == 0 ? int(code) : NO_HIT;
}

// Returns the index of the first matching directory, or -1, because translate_dmaatb needs the
// directory itself and rereads the page code from it.
int Node::dmaatb_directory(unsigned char jid, unsigned long long va) const
{
    const system_common_reg_pre_t& t = *system_common_pre;
    for (int d = 0; d < DMAATB_DIRS; ++d)
        if (hitDMAATBDirectory(jid, reinterpret_cast<const tq_atb_dir_t*>(&t.DMAATBD[d]), va) != NO_HIT)
            return d;
    return -1;
}

// d must come from a successful dmaatb_directory lookup: neither its range nor the directory's
// valid bit is checked again. *type is set before any fault is raised, so it is known even for an
// invalid entry.
unsigned long long Node::translate_dmaatb(int d, unsigned long long va, bool is_write, unsigned long long* exc,
                                          unsigned* type) const
{
    const system_common_reg_pre_t& t = *system_common_pre;
    const unsigned code = reinterpret_cast<const tq_atb_dir_t*>(&t.DMAATBD[d])->page_code();
    const tq_atb_entry_t entry{t.DMAATB[d][atb_entry_index(va, code)]};
    const unsigned long long pa = atb_translate(entry.data, va, code);
    *type = entry.space();
    if (entry.invalid()) {
        *exc |= add_excep(*exc, EXC_ILMP);
        return 0;
    }
    if (is_write && entry.write_protected())
        *exc |= add_excep(*exc, EXC_ILSP);
    switch (entry.space()) {
    case GX_SPACE_CARD_MEM:
        // Only card memory is bounded by mem_limit; addresses in the other accepted spaces pass
        // without a range check.
        if (pa >= mem_limit)
            *exc |= add_excep(*exc, EXC_ILSA_OVERCAP);
        break;
    case GX_SPACE_BAR2:
    case GX_SPACE_HOST:
    case GX_SPACE_BAR4:
    case GX_SPACE_CR:
        break;
    default:
        *exc |= add_excep(*exc, EXC_ILSA);
        break;
    }
    // Any bit in *exc gives 0, including one set before the call, so callers should pass in a
    // cleared word.
    return *exc ? 0 : pa;
}

unsigned long long Node::addressTranslation(unsigned char jid, unsigned long long va, bool is_write,
                                            unsigned long long* exc, unsigned* type)
{
    const int d = dmaatb_directory(jid, va);
    if (d >= 0)
        return translate_dmaatb(d, va, is_write, exc, type);
    *exc |= add_excep(*exc, EXC_ILMS);
    // On a miss *type is left untouched, so a caller that reads it must initialise it first.
    return va;
}

unsigned Node::judge_gx_address_type(unsigned long long va, int core, int ch)
{
    if (core < 0 || core >= CORE_SLOTS || ch < 0 || ch > 1)
        return GX_SPACE_BAR2;
    const unsigned char jid = system_common_nonpre->UDMA[core].DMAJIDR[ch] & 0xFF;
    unsigned long long ignored = 0;
    // This default survives a directory miss. Faults go into a throwaway word, since only the
    // space is wanted.
    unsigned type = GX_SPACE_BAR2;
    addressTranslation(jid, va, false, &ignored, &type);
    return type;
}

int Node::update_dmaatb(const tq_atb_dir_t* dir, const tq_atb_entry_t* entries, int i)
{
    if (i < 0 || i >= DMAATB_DIRS)
        return 0;
    const system_common_reg_pre_t& mask = *mask_system_common_pre;
    system_common_pre->DMAATBD[i] = dir->data & mask.DMAATBD[i];
    for (int e = 0; e < ATB_ENTRIES; ++e)
        system_common_pre->DMAATB[i][e] = entries[e].data & mask.DMAATB[i][e];
    return 1;
}

exe_except_t Node::check_dmaatb_integrity()
{
    exe_except_t exc = EXC_NOML;
    const tq_atb_dir_t* dirs = reinterpret_cast<const tq_atb_dir_t*>(system_common_pre->DMAATBD);
    for (int i = 0; i < DMAATB_DIRS; ++i) {
        if (!dirs[i].valid())
            continue;
        for (int j = i + 1; j < DMAATB_DIRS; ++j) {
            if (!dirs[j].valid())
                continue;
            const data_t mask = overlap_mask(dirs[i], dirs[j], DMAATB_OVERLAP_MASK3);
            if ((dirs[i].data & mask) == (dirs[j].data & mask)) {
                exc |= add_excep(exc, EXC_ILSA);
                output_log("TDM: [Error] Specified DMAATB Dir overlapped. Dir[%d] vs Dir[%d] %016llx\n",
                           i, j, dirs[i].data & mask);
            }
        }
    }
    return exc;
}

// ---- PCIATB: offsets in the host's BAR01 window --------------------------

unsigned long long Node::addressTranslationPCIATB(unsigned long long offset, bool /*is_write*/,
                                                  unsigned long long* /*exc*/) const
{
    const unsigned shift = (system_common_pre->PCIATBA & 1) ? atb_page_shift(ATB_PAGE_64M)
                                                            : atb_page_shift(ATB_PAGE_2M);
    const data_t offset_mask = (1ull << shift) - 1;
    // The mask wraps the page number into the table, which relies on PCIATB_ENTRIES being a power
    // of two. With 2 MiB pages, offset 0x600123 selects entry 3 and keeps 0x123 as the offset in
    // the page.
    const data_t entry = system_common_pre->PCIATB[(offset >> shift) & (PCIATB_ENTRIES - 1)];
    return (entry & ATB_ADDRESS_MASK & ~offset_mask) | (offset & offset_mask);
}

int Node::update_pciatb(const tq_pciatb_entry_t* /*entries*/, int /*n*/)
{
    return 1;
}
