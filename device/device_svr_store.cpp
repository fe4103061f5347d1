// The model's registers to the card before a run: register by register
// through the windows (PIO), or in blocks with the privileged DMA engine
// from the monitor's pinned host pages.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "device/device.h"
#include "device/device_register_name.h"
#include "device/device_bar01.h"
#include "device/device_model.h"
#include "kisim/ki_atb.h"
#include "kisim/ki_node.h"
#include "kisim/ki_regs.h"
#include "monitor/ft_mon.h"
#include "monitor/ft_run_common.h"
#include "monitor/ft_shutdown.h"
#include "monitor/ft_util.h"

namespace {


// Bytes of each record that the DMA transfers carry.
constexpr unsigned long long USER_IMAGE_BYTES = 0x60000;
constexpr unsigned long long ATB_IMAGE_BYTES = 0x10120;
constexpr unsigned long long NODE_BAR2_IMAGE_BYTES = 0x11F100;
constexpr unsigned long long NODE_BAR4_IMAGE_BYTES = 0x700A0;
constexpr unsigned long long NODE_BAR4_SECOND_PART = 0x10000;

// Descriptor word 1: source space, destination space, byte count.
constexpr unsigned long long TO_CARD_USER = 0x20000060000;
constexpr unsigned long long TO_CARD_ATB = 0x20000010120;
constexpr unsigned long long TO_CARD_NODE_BAR2 = 0x2000011F100;
constexpr unsigned long long TO_CARD_NODE_BAR4_FIRST = 0x24000002410;
constexpr unsigned long long TO_CARD_NODE_BAR4_SECOND = 0x240000600A0;

constexpr unsigned long long EXS_STOP_VALUE = 1;
constexpr unsigned long long DMA_CONTROL_STOP = 2;
constexpr unsigned long long EXSRAR_HOST_MARK = 0xF900;
constexpr int EXSRAR_DMAATB_DIRECTORY = 30;
constexpr int PCIATB_NAMED_WORDS = 4096;

// DMAATB fields.
constexpr unsigned long long ENTRY_PAGE = 0x0000FFFFFFFFF000ull;
constexpr unsigned GX_HOST = 2;
constexpr unsigned PAGE_CODE_64M = 2;
constexpr unsigned long long HOST_VIRTUAL_TAG_END = 0xF000000;   // tags below map host-virtual pages

unsigned long long dir_tag(unsigned long long dir)
{
    return (dir >> 20) & 0xFFFFFFF;
}

unsigned long long core_bar2(int core)
{
    return (unsigned long long)(core) * BAR2_CORE_STRIDE;
}

}  // namespace

// The core's "EXSRAR" entry in the "INIT" section of the test document that
// runs, the only section whose values reach the card; null without one.
static const YamlNode* exsrar_entry(const FT_Monitor& m, int card, int core)
{
    const YamlNode* scenario = m.current_doc != nullptr ? m.current_doc->find("SCENARIO") : nullptr;
    const YamlNode* node = scenario != nullptr ? scenario->find(node_key(m, card)) : nullptr;
    const YamlNode* core_map = node != nullptr ? node->find(core_key(m, card, core)) : nullptr;
    const YamlNode* svr = core_map != nullptr ? core_map->find("CORE_SVR") : nullptr;
    const YamlNode* init = svr != nullptr ? svr->find("INIT") : nullptr;
    return init != nullptr ? init->find("EXSRAR") : nullptr;
}

// When the model's EXSRAR points into host memory (bits 47..32 = 0xF900),
// the card needs the pinned page's card-side address instead. A failed
// translation fails the test, named at the test's EXSRAR entry, and EXSRAR
// is left as the test gave it.
static void replace_host_exsrar(Device& dev, Node* model, int core)
{
    Core* c = model->core_at(unsigned(core));
    if (!c || ((c->system_protect_nonpre->EXSRAR >> 32) & 0xFFFF) != EXSRAR_HOST_MARK)
        return;
    const unsigned long long page =
        model->system_common_pre->DMAATB[EXSRAR_DMAATB_DIRECTORY][0] & ENTRY_PAGE;
    unsigned long long exc = 0;
    unsigned type = 0;
    const unsigned long long host =
        model->addressTranslation((unsigned char)(c->system_protect_nonpre->JIDR & 0xFF), page, false, &exc, &type);
    const int slot = int(model->node_num);
    if (exc != 0) {
        const YamlNode* entry = exsrar_entry(*dev.monitor, slot, core);
        const std::string why = format_text("the DMAATB (JID %llu) does not translate the host page of its directory "
                                            "%d (exception %016llx)",
                                            c->system_protect_nonpre->JIDR & 0xFF, EXSRAR_DMAATB_DIRECTORY, exc);
        if (entry != nullptr && entry->is_scalar()) {
            refuse_in_test(*dev.monitor, *entry,
                           refused_value("CORE_SVR INIT EXSRAR", entry->str(), why));
            dev.monitor->pio_ok = 0;
        } else {
            dev.fail_test("EXSRAR %016llx of core %d: %s", c->system_protect_nonpre->EXSRAR, core, why.c_str());
        }
        return;
    }
    c->system_protect_nonpre->EXSRAR = dev.virt2phys(host | 1, gFD[slot], 0, slot);
}

int Device::store_svr_to_device(Node* model, const YamlNode& /*document*/)
{
    const int slot = int(model->node_num);
    const std::vector<int> cores = monitor->test_cores[slot];
    if (monitor->pio_trans == 1) {
        for (int c : cores)
            write_core_svr(model, unsigned(c));
        write_system_common_svr(model);
        return 1;
    }

    int descriptors = 0;
    for (int c : cores) {
        util()->output_mes("DMA: writing data to Node[%d].CORE%d user Register. \n", slot, c);
        Core* core = model->core_at(unsigned(c));
        if (!core)
            continue;
        replace_host_exsrar(*this, model, c);
        write_bar(BAR4, "EXS", EXS_STOP_VALUE, c, slot, BAR_FLAG_ANY, 0, 8);
        std::memcpy(monitor->svr_page[c], core->user_pre, USER_IMAGE_BYTES);
        std::memcpy(monitor->svr_page2[c], core->system_protect_pre, ATB_IMAGE_BYTES);
        if (monitor->mode & mode_bit(MODE_BIT_SINGLE_CORE_PARA)) {
            auto* atb = static_cast<system_protect_reg_pre_t*>(monitor->svr_page2[c]);
            for (auto& dir : atb->ATB)
                for (auto& entry : dir)
                    entry |= (unsigned long long)(c) << 28;
        }
        write_bar(BAR4, "DMACTLP_0", DMA_CONTROL_STOP, 0, slot, BAR_FLAG_ANY, 0, 8);
        const unsigned long long user_page = virt2phys4trans((unsigned long long)monitor->svr_page[c], gFD[slot], 0, slot);
        program_pdma(slot, descriptors++, TO_CARD_USER, user_page, core_bar2(c),
                     format_text("writing the user registers of core %d", c) + ft_file_place());
        const unsigned long long atb_page = virt2phys4trans((unsigned long long)monitor->svr_page2[c], gFD[slot], 0, slot);
        program_pdma(slot, descriptors++, TO_CARD_ATB, atb_page, core_bar2(c) + BAR2_SYSTEM_PROTECT_OFFSET,
                     format_text("writing the ATB of core %d", c) + ft_file_place());
        for (const std::string& name : {std::string("EXSRAR"), std::string("HCR"), register_name("JIDR%02d", c),
                                        std::string("DIDR")})
            write_bar(BAR4, name.c_str(), model_word(model, BAR4, get_svr_base_addr(name.c_str(), c)), c, slot, 0,
                      0, 8);
    }
    run_pdma(model, descriptors, slot);

    util()->output_mes("DMA: writing data to Node[%d] System Register. \n", slot);
    std::memcpy(monitor->node_page, model->system_common_pre, NODE_BAR2_IMAGE_BYTES);
    std::memcpy(monitor->node_page2, model->system_common_nonpre, NODE_BAR4_IMAGE_BYTES);
    translate_dmaatb_virt2phys(static_cast<system_common_reg_pre_t*>(monitor->node_page), model);
    // The user DMA engines stay stopped until the run starts them.
    auto* bar4_image = static_cast<system_common_reg_nonpre_t*>(monitor->node_page2);
    for (auto& core_controls : bar4_image->UDMA)
        for (auto& engine : core_controls.DMACTL)
            engine[0] = DMA_CONTROL_STOP;
    const auto node_page = (unsigned long long)monitor->node_page;
    const auto node_page2 = (unsigned long long)monitor->node_page2;
    const std::string place = ft_file_place();
    program_pdma(slot, 0, TO_CARD_NODE_BAR2, virt2phys4trans(node_page, gFD[slot], 0, slot), BAR2_COMMON_OFFSET,
                 "writing the card registers of BAR2" + place);
    program_pdma(slot, 1, TO_CARD_NODE_BAR4_FIRST, virt2phys4trans(node_page2, gFD[slot], 0, slot),
                 BAR4_COMMON_OFFSET, "writing the card registers of BAR4" + place);
    program_pdma(slot, 2, TO_CARD_NODE_BAR4_SECOND,
                 virt2phys4trans(node_page2, gFD[slot], 0, slot) + NODE_BAR4_SECOND_PART,
                 BAR4_COMMON_OFFSET + NODE_BAR4_SECOND_PART, "writing the card registers of BAR4" + place);
    run_pdma(model, 3, slot);
    // The image held the card's PCIATB: the window is placed anew.
    forget_bar01_window(slot);

    // The descriptors the transfers used get back what the test gave them,
    // or the cleared value: none keeps a transfer of the monitor's.
    for (int n = 0; n < PDMA_DESCRIPTORS; ++n)
        for (int w = 3; w >= 0; --w) {
            const std::string name = register_name("DMADESP_%03d_%1d", n, w);
            const unsigned long long offset = get_svr_base_addr(name.c_str(), 0);
            const bool given = (control_mark(BAR4, slot, offset) & CNT_MARK_WRITE) != 0;
            write_bar(BAR4, name.c_str(), given ? model_word(model, BAR4, offset) : 0, 0, slot, BAR_FLAG_OFFSET, 0,
                      8);
        }
    virt2phys4trans(0, gFD[slot], 2, slot);
    return 1;
}

int Device::write_core_svr(Node* model, unsigned core)
{
    const int slot = int(model->node_num);
    const int c = int(core);
    util()->output_mes("-- %s --\n", "write_core_svr");
    util()->output_mes("PIO: Transfering Node[%d].CORE[%d] SVR.  \"pxrun ==> %s\"\n", slot, c, type_name.c_str());
    Core* mc = model->core_at(core);
    if (!mc)
        return 1;
    replace_host_exsrar(*this, model, c);
    std::vector<std::string> names;
    make_svr_list(names, c, 2);
    write_bar(BAR4, "EXS", EXS_STOP_VALUE, c, slot, 0, 0, 8);
    // The core's BAR2 records go whole, as the DMA transfer moves them: a
    // register the test does not name starts from the model's cleared
    // value, not from what the test before left on the card.
    for (int d = 0; d < ATB_DIRS; ++d) {
        names.push_back(register_name("ATBD%02d", d));
        for (int e = 0; e < ATB_ENTRIES; ++e) {
            unsigned long long value = mc->system_protect_pre->ATB[d][e];
            if (monitor->mode & mode_bit(MODE_BIT_SINGLE_CORE_PARA))
                value |= (unsigned long long)(c) << 28;
            if (monitor->mode & mode_bit(MODE_BIT_CACHE_BYPASS))
                value |= 2;
            write_bar(BAR2, register_name("ATB%02d_%03d", d, e).c_str(), value, c, slot, BAR_FLAG_OFFSET, 0, 8);
        }
    }
    for (const std::string& name : names)
        write_bar(BAR2, name.c_str(), model_word(model, BAR2, get_svr_base_addr(name.c_str(), c)), c, slot,
                  BAR_FLAG_OFFSET, 0, 8);
    names.clear();
    make_svr_list(names, c, 4);
    for (const std::string& name : names)
        write_bar(BAR4, name.c_str(), model_word(model, BAR4, get_svr_base_addr(name.c_str(), c)), c, slot, 0, 0, 8);
    return 1;
}

int Device::write_system_common_svr(Node* model)
{
    const int slot = int(model->node_num);
    util()->output_mes("-- %s --\n", "write_system_common_svr");
    util()->output_mes("PIO: Transfering tq[%d] bar2 system common reg.  \"pxrun ==> %s\"\n", slot,
                       type_name.c_str());
    std::vector<std::string> names;
    for (int d = 0; d < DMAATB_DIRS; ++d) {
        names.push_back(register_name("DMAATBD%03d", d));
        for (int e = 0; e < ATB_ENTRIES; ++e)
            names.push_back(register_name("DMAATB%03d_%03d", d, e));
    }
    make_nodesvr_list(names, 0, 2);
    // What the DMA transfer of the card's records moves is written whole, as
    // there: the PCIATB too, the test's own or the default window over card
    // memory from 0, so that no entry of the test before places the window. The privileged
    // descriptors, which that transfer leaves out, only where the test names
    // them.
    const auto* words = reinterpret_cast<const unsigned long long*>(model->system_common_pre);
    for (int n = 0; n < PCIATB_NAMED_WORDS; ++n)
        write_bar(BAR2, register_name("PCIATB%04d", n).c_str(), words[n], 0, slot, BAR_FLAG_OFFSET, 0, 8);
    for (const std::string& name : names) {
        unsigned long long value = model_word(model, BAR2, get_svr_base_addr(name.c_str(), 0));
        if (name.rfind("DMAATB", 0) == 0 && name.rfind("DMAATBD", 0) != 0)
            value = virt2phys_dmaatb(model, name, value);
        write_bar(BAR2, name.c_str(), value, 0, slot, BAR_FLAG_OFFSET, 0, 8);
    }
    util()->output_mes("PIO: Transfering tq[%d] bar4 system common reg.  \"pxrun ==> %s\"\n", slot,
                       type_name.c_str());
    names.clear();
    make_nodesvr_list(names, 0, 4);
    for (const std::string& name : names) {
        const int flag = name.rfind("DMADESP", 0) == 0 ? 0 : BAR_FLAG_OFFSET;
        write_bar(BAR4, name.c_str(), model_word(model, BAR4, get_svr_base_addr(name.c_str(), 0)), 0, slot, flag,
                  0, 8);
    }
    // The user DMA engines as the DMA transfer leaves them: stopped until
    // the run starts them, with the test's word 1, not what the test before
    // left.
    for (int core = 0; core < MAX_CORES; ++core)
        for (int engine = 0; engine < UDMA_ENGINES_PER_CORE; ++engine) {
            const int k = 2 * core + engine;
            write_bar(BAR4, register_name("DMACTL%02d_0", k).c_str(), DMA_CONTROL_STOP, core, slot, BAR_FLAG_OFFSET,
                      0, 8);
            const std::string word1 = register_name("DMACTL%02d_1", k);
            write_bar(BAR4, word1.c_str(), model_word(model, BAR4, get_svr_base_addr(word1.c_str(), core)), core, slot,
                      BAR_FLAG_OFFSET, 0, 8);
        }
    return 1;
}

// A host-memory entry of a 64 MiB directory cannot be given to the card:
// only pages of at most 2 MiB are pinned.
static void refuse_64m_host_page(Util* util)
{
    util->output_err("PXR: [Error] 64MB size GX memory page is not supported.\n");
    exit_pxrun(1);
}

void Device::translate_dmaatb_virt2phys(system_common_reg_pre_t* copy, Node* model)
{
    const int slot = int(model->node_num);
    for (int d = 0; d < DMAATB_DIRS; ++d) {
        const tq_atb_dir_t dir{copy->DMAATBD[d]};
        for (int e = 0; e < ATB_ENTRIES; ++e) {
            const tq_atb_entry_t entry{copy->DMAATB[d][e]};
            if (entry.invalid() || entry.space() != GX_HOST)
                continue;
            if (dir.page_code() == PAGE_CODE_64M)
                refuse_64m_host_page(util());
            if (dir.page_code() > PAGE_CODE_64M || dir_tag(dir.data) >= HOST_VIRTUAL_TAG_END)
                continue;
            const unsigned long long physical = virt2phys(entry.data & ENTRY_PAGE, gFD[slot], 0, slot);
            copy->DMAATB[d][e] = (entry.data & ~ENTRY_PAGE) | (physical & ENTRY_PAGE);
        }
    }
}

unsigned long long Device::virt2phys_dmaatb(Node* model, std::string name, unsigned long long value)
{
    int d = 0;
    int e = 0;
    if (std::sscanf(name.c_str(), "DMAATB%03d_%03d", &d, &e) != 2 || d < 0 || d >= DMAATB_DIRS || e < 0 ||
        e >= ATB_ENTRIES)
        return value;
    const tq_atb_entry_t entry{model->system_common_pre->DMAATB[d][e]};
    if (entry.invalid() || entry.space() != GX_HOST)
        return value;
    const tq_atb_dir_t dir{model->system_common_pre->DMAATBD[d]};
    if (dir.page_code() == PAGE_CODE_64M)
        refuse_64m_host_page(util());
    if (dir_tag(dir.data) >= HOST_VIRTUAL_TAG_END)
        return entry.data;
    const int slot = int(model->node_num);
    const unsigned long long physical = virt2phys(entry.data & ENTRY_PAGE, gFD[slot], 0, slot);
    return (entry.data & ~ENTRY_PAGE) | (physical & ENTRY_PAGE);
}
