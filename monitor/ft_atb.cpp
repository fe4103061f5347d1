// Address translations of the models before each test: the default ATB of
// each core and DMAATB and PCIATB of each card, and the description files
// a test document names on top of them. Everything set here is marked as
// given in INIT in the control model, so the device layer writes it.
#include <strings.h>

#include <cstdint>

#include "device/device_bar01.h"
#include "kisim/ki_node.h"
#include "kisim/ki_util.h"
#include "monitor/ft_mon.h"
#include "monitor/ft_util.h"

namespace {

constexpr unsigned long long MARK_INIT = 2;
constexpr unsigned long long MIB2 = 2ull << 20;
constexpr unsigned long long PAGE_FRAME = 0x0000FFFFFFFFF000ull;
constexpr int PCIATB_ENTRIES_CLEARED = 0x1000;
constexpr int MODE_MULTI_NODE_ONCE = 5;
constexpr int MODE_IO_ACCESS_EXCP = 55;

constexpr unsigned long long entry(unsigned long long frame, unsigned space)
{
    return (frame & PAGE_FRAME) | (static_cast<unsigned long long>(space) << 9);
}

// Directory 31: five 2 MiB pages from 4 MiB below the end of card memory,
// so that the last three lie at and beyond the end.
constexpr unsigned long long BOUNDARY_DIR_WORD = 0xFFFFE0000003ull;
constexpr int BOUNDARY_DIR = 31;
constexpr int BOUNDARY_PAGES = 5;

void boundary_entries(tq_atb_entry_t* e, unsigned long long mem_size)
{
    for (int i = 0; i < BOUNDARY_PAGES; ++i)
        e[i].data = entry(mem_size - 2 * MIB2 + static_cast<unsigned long long>(i) * MIB2, GX_SPACE_CARD_MEM);
}

bool has_boundary_pages(const YamlNode* doc)
{
    return doc != nullptr && doc->has("BOUNDARY_EXCEPT");
}

void mark_atb(Core* cnt, int d, int entries)
{
    if (cnt == nullptr)
        return;
    cnt->system_protect_pre->ATBD[d] |= MARK_INIT;
    for (int e = 0; e < entries; ++e)
        cnt->system_protect_pre->ATB[d][e] |= MARK_INIT;
}

void mark_dmaatb(Node* cnt, int d, int entries)
{
    if (cnt == nullptr)
        return;
    cnt->system_common_pre->DMAATBD[d] |= MARK_INIT;
    for (int e = 0; e < entries; ++e)
        cnt->system_common_pre->DMAATB[d][e] |= MARK_INIT;
}

Core* control_core(Node* node, int core)
{
    return node->control != nullptr ? node->control->core_at(static_cast<unsigned>(core)) : nullptr;
}

}  // namespace

void FT_Monitor::init_core_atb(Node* node, int core)
{
    Core* c = node->core_at(static_cast<unsigned>(core));
    if (c == nullptr)
        return;
    for (data_t& d : c->system_protect_pre->ATBD)
        d = 0;
    // The first 512 MiB of a core's logical space map one to one onto card
    // memory.
    tq_atb_entry_t entries[ATB_ENTRIES] = {};
    for (int e = 0; e < ATB_ENTRIES; ++e)
        entries[e].data = entry(static_cast<unsigned long long>(e) * MIB2, GX_SPACE_CARD_MEM);
    const tq_atb_dir_t dir0{3};
    c->update_atb(&dir0, entries, 0);
    Core* cnt = control_core(node, core);
    mark_atb(cnt, 0, ATB_ENTRIES);
    if (has_boundary_pages(current_doc)) {
        tq_atb_entry_t boundary[ATB_ENTRIES] = {};
        const int card = static_cast<int>(node->node_num);
        boundary_entries(boundary, card >= 0 && card < MAX_CARDS ? mem_size[card] : 0);
        const tq_atb_dir_t dir31{BOUNDARY_DIR_WORD};
        c->update_atb(&dir31, boundary, BOUNDARY_DIR);
        mark_atb(cnt, BOUNDARY_DIR, ATB_ENTRIES);
    }
    if (cnt != nullptr)
        for (data_t& d : cnt->system_protect_pre->ATBD)
            d |= MARK_INIT;
}

namespace {

// Directories 0x40 + c and 0x60 + c: the card-memory and register windows of
// card slot c, for tests that reach other cards or trip on their own.
void map_card_windows(FT_Monitor& m, Node* node)
{
    const int own_card = static_cast<int>(node->node_num);
    const bool io_exception = m.mode & (1ull << MODE_IO_ACCESS_EXCP);
    const bool imp = node->name == "Imp";
    for (int c = 0; c < MAX_CARDS; ++c) {
        // Only the real card's model of its own card reaches its own windows
        // directly; every other window goes out through host space.
        const bool direct = c == own_card && !io_exception;
        tq_atb_entry_t mem[ATB_ENTRIES] = {};
        for (int e = 0; e < 64; ++e) {
            const unsigned long long off = static_cast<unsigned long long>(e) * MIB2;
            if (imp)
                mem[e].data = direct ? entry(off, GX_SPACE_CARD_MEM) : entry(m.bar[c][0] + off, GX_SPACE_HOST);
            else
                mem[e].data = entry(off, direct ? GX_SPACE_CARD_MEM : GX_SPACE_HOST);
        }
        const tq_atb_dir_t mem_dir{((0xF00ull + static_cast<unsigned>(c)) << 36) | 3};
        node->update_dmaatb(&mem_dir, mem, 0x40 + c);
        mark_dmaatb(node->control, 0x40 + c, 64);

        tq_atb_entry_t regs[ATB_ENTRIES] = {};
        for (int e = 0; e < 36; ++e) {
            const bool bar2 = e < 32;
            const unsigned long long off = static_cast<unsigned long long>(bar2 ? e : e - 32) * MIB2;
            const unsigned window_space = bar2 ? GX_SPACE_BAR2 : GX_SPACE_BAR4;
            if (imp)
                regs[e].data = direct ? entry(off, window_space) : entry(m.bar[c][bar2 ? 2 : 4] + off, GX_SPACE_HOST);
            else
                regs[e].data = entry(off, GX_SPACE_BAR2);
        }
        const tq_atb_dir_t reg_dir{((0xF800ull + static_cast<unsigned>(c)) << 32) | 3};
        node->update_dmaatb(&reg_dir, regs, 0x60 + c);
        mark_dmaatb(node->control, 0x60 + c, 36);
    }
}

}  // namespace

int FT_Monitor::init_dmaatb(Node* node)
{
    system_common_reg_pre_t& regs = *node->system_common_pre;
    for (data_t& d : regs.DMAATBD)
        d = 0;
    Node* cnt = node->control;
    if (cnt != nullptr)
        for (data_t& d : cnt->system_common_pre->DMAATBD)
            d |= MARK_INIT;

    // Directory 1: card memory one to one, 2 MiB pages.
    tq_atb_entry_t entries[ATB_ENTRIES] = {};
    for (int e = 0; e < ATB_ENTRIES; ++e)
        entries[e].data = entry(static_cast<unsigned long long>(e) * MIB2, GX_SPACE_CARD_MEM);
    const tq_atb_dir_t dir1{3};
    node->update_dmaatb(&dir1, entries, 1);
    mark_dmaatb(cnt, 1, ATB_ENTRIES);

    enum_page_size_t ps;
    node->mem->write(0xE0100, 0, 8, 0, &ps, nullptr, node);

    // Directory 0: a 2 MiB host page at 0x4000_0000_0000 for the FT00001 tests.
    tq_atb_entry_t host[ATB_ENTRIES] = {};
    tq_atb_dir_t dir0{0};
    if (strncasecmp(FT_NAME.c_str(), "FT00001", 7) == 0) {
        void* page = util->get_table_page(node, 0, 1, 1);
        if (page == nullptr) {
            util->output_err("PXR: [Error] cannot allocate 2MB Memory\n");
            return -1;
        }
        host[0].data = entry(reinterpret_cast<uintptr_t>(page), GX_SPACE_HOST);
        dir0.data = 0x400000000003ull;
        util->output_mes("PXR:   Dynamic GX allocate DMAATB ENTRY[0][%d] <- %16llx\n", 0, host[0].data);
    }
    node->update_dmaatb(&dir0, host, 0);
    mark_dmaatb(cnt, 0, ATB_ENTRIES);

    // The PCIATB control word stays as the card's register section set it
    // (64 MiB pages unless the test says otherwise); the host's card-memory
    // window shows card memory from address 0 in those pages, so that a
    // window offset is the card address. A PCIATB file may replace both.
    for (int e = 0; e < PCIATB_ENTRIES_CLEARED; ++e)
        regs.PCIATB[e] = 0;
    map_window_from_zero(regs.PCIATB, static_cast<unsigned>(regs.PCIATBA));

    if (mode & ((1ull << MODE_IO_ACCESS_EXCP) | (1ull << MODE_MULTI_NODE_ONCE)))
        map_card_windows(*this, node);

    if (has_boundary_pages(current_doc)) {
        tq_atb_entry_t boundary[ATB_ENTRIES] = {};
        const int card = static_cast<int>(node->node_num);
        boundary_entries(boundary, card >= 0 && card < MAX_CARDS ? mem_size[card] : 0);
        const tq_atb_dir_t dir31{BOUNDARY_DIR_WORD};
        node->update_dmaatb(&dir31, boundary, BOUNDARY_DIR);
        mark_dmaatb(cnt, BOUNDARY_DIR, ATB_ENTRIES);
    }

    // Directory 30: the 4 KiB host page that EXSRAR values 0xF900xxxxxxxx reach.
    tq_atb_entry_t exs[ATB_ENTRIES] = {};
    void* page = util->get_table_page(node, 30, 0, 0);
    if (page == nullptr) {
        util->output_err("PXR: [Error] cannot allocate 4KB Memory\n");
        return -1;
    }
    exs[0].data = entry(reinterpret_cast<uintptr_t>(page), GX_SPACE_HOST);
    const tq_atb_dir_t dir30{0xF90000000001ull};
    node->update_dmaatb(&dir30, exs, 30);
    mark_dmaatb(cnt, 30, ATB_ENTRIES);

    const tq_atb_entry_t none[ATB_ENTRIES] = {};
    const tq_atb_dir_t dir29{0xF30000000001ull};
    node->update_dmaatb(&dir29, none, 29);
    mark_dmaatb(cnt, 29, ATB_ENTRIES);
    return 1;
}
