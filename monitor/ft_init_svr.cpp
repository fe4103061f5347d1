// The register sections of a test document: "CORE_SVR" into a model core
// and "NODE_SVR" into a model card, each "INIT" or "EXPD", with the marks of
// the control model ("Cnt") that tell the device layer what to write and
// what to read back.
//
// INIT values pass through the card's writable-bit masks where the
// register has one; EXPD values are stored as written (the expected value
// of a register is not limited to its writable bits). The shared mask set
// is only ever read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>

#include "kisim/ki_node.h"
#include "kisim/ki_reg_mask.h"
#include "monitor/ft_compare_common.h"
#include "monitor/ft_message_text.h"
#include "monitor/ft_mon.h"
#include "monitor/ft_run_common.h"
#include "monitor/ft_section.h"
#include "monitor/ft_shutdown.h"
#include "monitor/ft_svr_names.h"
#include "monitor/ft_util.h"
#include "monitor/ft_value_text.h"

namespace {

constexpr unsigned long long MARK_INIT = 2;
constexpr unsigned long long MARK_EXPD = 1;
constexpr int MODE_SINGLE_CORE_PARA = 6;

// part is parent[svr_key][section] when both are maps, null when either is
// absent; false after the refusal when either holds no map.
bool find_svr_part(FT_Monitor& m, const YamlNode& parent, const char* svr_key, const char* section,
                   const YamlNode*& part)
{
    try {
        const YamlNode* svr = find_map_section(parent, svr_key);
        part = svr != nullptr ? find_map_section(*svr, section, std::string(svr_key) + " " + section) : nullptr;
        return true;
    } catch (const YamlError& err) {
        refuse_in_test(m, err);
        return false;
    }
}

const reg_masks_t& masks()
{
    return shared_reg_masks();
}

// Word offset of a register inside its record.
template <typename R>
size_t word_of(const R& record, const data_t& reg)
{
    return static_cast<size_t>(&reg - reinterpret_cast<const data_t*>(&record));
}

data_t* words(void* record)
{
    return static_cast<data_t*>(record);
}

const data_t* words(const void* record)
{
    return static_cast<const data_t*>(record);
}

// The value of a register entry read for its register: false after the
// refusal, which names the entry's key. An expected value may carry a
// comparator only where the comparison applies one.
bool read_register(FT_Monitor& m, const YamlEntry& e, const std::string& key, const ValueRule& rule,
                   const KeywordNumbers& numbers, bool expected, ValueReading& r)
{
    const std::string text = e.value.str();
    r = read_value(text, rule, &numbers);
    if (r && expected && !r.comparator.empty() && !register_takes_comparator(e.key))
        r.reason = message_text(e.key) + " takes no comparator: only USRCC, PMCnn, SRnn, CPMCnnn and STM are compared "
                                         "with one";
    if (r)
        return true;
    refuse_in_test(m, e.value, refused_value(key, text, r.reason));
    return false;
}

}  // namespace

// ---- core registers ----

namespace {

struct CoreLoad {
    Core* core;
    Core* cnt;              // the control model's core, null without one
    bool init;
    unsigned long long mark;

    data_t* record(CoreRecord r, Core* c) const
    {
        switch (r) {
        case CoreRecord::UserPre: return words(c->user_pre);
        case CoreRecord::UserNonpre: return words(c->user_nonpre);
        case CoreRecord::SystemProtectPre: return words(c->system_protect_pre);
        case CoreRecord::SystemProtectNonpre: return words(c->system_protect_nonpre);
        }
        return nullptr;
    }
    static const data_t* mask_record(CoreRecord r)
    {
        switch (r) {
        case CoreRecord::UserPre: return words(&masks().user_pre);
        case CoreRecord::UserNonpre: return words(&masks().user_nonpre);
        case CoreRecord::SystemProtectPre: return words(&masks().system_protect_pre);
        case CoreRecord::SystemProtectNonpre: return words(&masks().system_protect_nonpre);
        }
        return nullptr;
    }

    void store(const CoreSlot& s, data_t value) const
    {
        const data_t mask = (init && s.masked) ? mask_record(s.record)[s.mask_word] : ~0ull;
        record(s.record, core)[s.word] = value & mask;
        if (cnt != nullptr)
            record(s.record, cnt)[s.word] |= mark;
    }
};

bool same_slot(const CoreSlot& a, const CoreSlot& b)
{
    return a.kind == b.kind && a.record == b.record && a.word == b.word && a.vm == b.vm && a.element == b.element;
}

// Why the words of a value cannot go to the slots of its register name,
// slot k for word k: a long value fills consecutive scalar registers or
// vector elements, and only these. Empty when they can.
std::string slots_problem(const std::string& name, const std::vector<CoreSlot>& slots,
                          const std::map<std::pair<CoreRecord, size_t>, YamlEntry>& set_by)
{
    const size_t n = slots.size();
    for (size_t k = 1; k < n; ++k) {
        if (slots[k].kind == CoreSlotKind::None)
            return std::to_string(n) + " words from " + name + " on run past the last register of its kind";
        if (same_slot(slots[k], slots[0]))
            return name + " takes one word, not " + std::to_string(n);
    }
    for (const CoreSlot& s : slots) {
        if (s.kind != CoreSlotKind::Word)
            continue;
        const auto given = set_by.find({s.record, s.word});
        if (given != set_by.end())
            return name + " is given twice (first at line " + std::to_string(given->second.key_line) +
                   ", in the value of " + std::string(given->second.key) + ")";
    }
    return {};
}

}  // namespace

int FT_Monitor::init_core_svr(Core* core, const YamlNode& core_section, const char* section)
{
    Node* node = core->node;
    util->output_mes("-- %s:%s (%s) --\n", node != nullptr ? node->name.c_str() : "", "init_core_svr", section);
    const YamlNode* part = nullptr;
    if (!find_svr_part(*this, core_section, "CORE_SVR", section, part))
        return -1;
    if (part == nullptr)
        return 0;
    const int card = node != nullptr ? static_cast<int>(node->node_num) : 0;
    util->output_mes("PXR: Setting Node%d.L_CORE%d %s SVR\n", card, core->get_core_id(), section);

    CoreLoad load;
    load.core = core;
    load.cnt = node != nullptr && node->control != nullptr ? node->control->core_at(core->get_core_id()) : nullptr;
    load.init = std::strcmp(section, "INIT") == 0;
    load.mark = load.init ? MARK_INIT : MARK_EXPD;

    const KeywordNumbers numbers = util->keyword_numbers(core->get_core_id());
    // The words of the records this section sets, each with the entry that
    // set it: a long value must not set a register that another entry names.
    std::map<std::pair<CoreRecord, size_t>, YamlEntry> set_by;
    std::string name;
    try {
        for (const YamlEntry e : part->in_map_order()) {
            name = std::string(e.key);
            const std::string key = std::string("CORE_SVR ") + section + " " + message_text(name);
            const CoreSlot first = core_slot(name, 0, 0);
            if (first.kind == CoreSlotKind::None) {
                refuse_in_test(*this, part->file(), e.key_line, key + " names no register of the core");
                return -1;
            }
            ValueReading value;
            if (!read_register(*this, e, key, VALUE_CORE_REGISTER, numbers, !load.init, value))
                return -1;
            std::vector<CoreSlot> slots;
            for (size_t k = 0; k < value.word_count(); ++k)
                slots.push_back(core_slot(name, static_cast<int>(k), value.word_at(k)));
            if (const std::string reason = slots_problem(message_text(name), slots, set_by); !reason.empty()) {
                refuse_in_test(*this, e.value, refused_value(key, e.value.str(), reason));
                return -1;
            }
            for (size_t k = 0; k < slots.size(); ++k) {
                const CoreSlot& s = slots[k];
                const data_t v = value.word_at(k);
                switch (s.kind) {
                case CoreSlotKind::None:
                    break;
                case CoreSlotKind::Word:
                    set_by.emplace(std::pair{s.record, s.word}, e);
                    load.store(s, v);
                    if (s.also_tmp_ice)
                        load.store(CoreSlot{CoreSlotKind::Word, CoreRecord::UserPre,
                                            word_of(*core->user_pre, core->user_pre->TMP_ICE), s.mask_word, true,
                                            false, 0, 0},
                                   v);
                    break;
                case CoreSlotKind::PswCompareMask:
                    core->psw_compare_mask = v;
                    break;
                case CoreSlotKind::ExsCompareMask:
                    core->exs_compare_mask = v;
                    break;
                case CoreSlotKind::ExsPreset:
                    core->exs_preset = v;
                    break;
                case CoreSlotKind::MaskElement:
                    core->set_vmr(s.vm, s.element, v == 1);
                    // Only EXPD marks a mask element (VM0 included): it is read back.
                    if (!load.init && load.cnt != nullptr)
                        load.cnt->user_pre->VM[s.vm][s.element / 64] |= 1ull << (63 - s.element % 64);
                    break;
                }
            }
        }
    } catch (const YamlError& err) {
        refuse_in_test(*this, err, std::string("CORE_SVR ") + section + " " + name);
        return -1;
    }
    return 1;
}

// ---- card registers ----

namespace {

struct NodeLoad {
    Node* node;
    Node* cnt;
    bool init;
    unsigned long long mark;

    // Word w of the card's BAR4 record: stored through the mask when asked
    // (in INIT only), marked.
    // mask_word: the word whose mask applies, when not w itself.
    void store(size_t w, data_t value, bool masked, size_t mask_word = SIZE_MAX) const
    {
        const size_t m = mask_word == SIZE_MAX ? w : mask_word;
        const data_t mask = (init && masked) ? words(&masks().system_common_nonpre)[m] : ~0ull;
        words(node->system_common_nonpre)[w] = value & mask;
        mark_word(w);
    }
    void mark_word(size_t w) const
    {
        if (cnt != nullptr)
            words(cnt->system_common_nonpre)[w] |= mark;
    }
    data_t mask_of(size_t w) const { return init ? words(&masks().system_common_nonpre)[w] : ~0ull; }
};

constexpr size_t DMADES_WORD = offsetof(system_common_reg_nonpre_t, DMADES) / 8;
constexpr size_t UDMA_WORD = offsetof(system_common_reg_nonpre_t, UDMA) / 8;
constexpr size_t UDMA_CORE_WORDS = sizeof(udma_core_ctl_t) / 8;
constexpr size_t DMADESP_WORD = offsetof(system_common_reg_nonpre_t, DMADESP) / 8;
constexpr size_t DMACTLP_WORD = offsetof(system_common_reg_nonpre_t, DMACTLP) / 8;

// The texts of a DMA entry's value: a sequence of exactly n texts.
bool value_texts(const YamlNode& value, size_t n, std::vector<const YamlNode*>& out)
{
    if (!value.is_sequence() || value.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        out.push_back(&value[i]);
    return true;
}

enum class DmaLoad { Stored, BadShape, BadValue };

// The texts of a DMA entry's value: four descriptor words, one JID word, or
// two control words; false when the value has another shape.
bool dma_texts(const DmaEntry& dma, const YamlNode& value, std::vector<const YamlNode*>& texts)
{
    switch (dma.kind) {
    case DmaKind::UserDescriptor:
    case DmaKind::PrivDescriptor:
        return value_texts(value, 4, texts);
    case DmaKind::UserControl:
    case DmaKind::PrivControl:
        return value_texts(value, 2, texts);
    case DmaKind::UserJid:
        if (!value.is_scalar())
            return false;
        texts.push_back(&value);
        return true;
    case DmaKind::None:
    case DmaKind::Bad:
        break;
    }
    return false;
}

// The words of a DMA entry read for one core: only descriptor words take
// value keywords, which stand for that core. False after the refusal,
// which names the entry's key.
bool dma_words(FT_Monitor& m, const DmaEntry& dma, const std::vector<const YamlNode*>& texts,
               const KeywordNumbers& numbers, const std::string& key, data_t* words)
{
    const bool descriptor = dma.kind == DmaKind::UserDescriptor || dma.kind == DmaKind::PrivDescriptor;
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string text = texts[i]->str();
        const ValueReading r = read_value(text, descriptor ? VALUE_WORD : VALUE_NUMBER, &numbers);
        if (!r) {
            refuse_in_test(m, *texts[i], refused_value(key, text, r.reason));
            return false;
        }
        words[i] = r.word;
    }
    return true;
}

// Stores one DMA entry of the card section: BadShape when its value does
// not have the entry's shape, BadValue after the refusal of a word (key
// names it). numbers: those of the card's first core.
DmaLoad load_dma_entry(FT_Monitor& m, const NodeLoad& load, const DmaEntry& dma, const YamlNode& value,
                       KeywordNumbers numbers, const std::string& key)
{
    std::vector<const YamlNode*> texts;
    if (!dma_texts(dma, value, texts))
        return DmaLoad::BadShape;
    data_t words[4] = {};
    switch (dma.kind) {
    case DmaKind::None:
    case DmaKind::Bad:
        break;
    case DmaKind::UserDescriptor:
        for (int c : dma.cores) {
            numbers.core = c;
            if (!dma_words(m, dma, texts, numbers, key, words))
                return DmaLoad::BadValue;
            const size_t engine = 2 * static_cast<size_t>(c) + static_cast<size_t>(dma.channel);
            for (size_t i = 0; i < 4; ++i) {
                const size_t w = DMADES_WORD + (engine * UDMA_DESCRIPTORS + static_cast<size_t>(dma.descriptor)) * 4 + i;
                load.store(w, words[i], true);
            }
        }
        return DmaLoad::Stored;
    case DmaKind::UserControl:
        if (!dma_words(m, dma, texts, numbers, key, words))
            return DmaLoad::BadValue;
        for (int c : dma.cores)
            for (size_t i = 0; i < 2; ++i)
                load.store(UDMA_WORD + UDMA_CORE_WORDS * static_cast<size_t>(c) + 2 * static_cast<size_t>(dma.channel) + i,
                           words[i], true);
        return DmaLoad::Stored;
    case DmaKind::UserJid:
        if (!dma_words(m, dma, texts, numbers, key, words))
            return DmaLoad::BadValue;
        for (int c : dma.cores)
            load.store(UDMA_WORD + UDMA_CORE_WORDS * static_cast<size_t>(c) + 4 + static_cast<size_t>(dma.channel),
                       words[0], true);
        return DmaLoad::Stored;
    case DmaKind::PrivDescriptor: {
        if (!dma_words(m, dma, texts, numbers, key, words))
            return DmaLoad::BadValue;
        for (size_t i = 0; i < 4; ++i) {
            const size_t w = DMADESP_WORD + 4 * static_cast<size_t>(dma.descriptor) + i;
            words[i] &= load.mask_of(w);
            load.mark_word(w);
        }
        load.node->update_pdma_dsc(words, dma.descriptor);
        return DmaLoad::Stored;
    }
    case DmaKind::PrivControl: {
        if (!dma_words(m, dma, texts, numbers, key, words))
            return DmaLoad::BadValue;
        for (size_t i = 0; i < 2; ++i) {
            words[i] &= load.mask_of(DMACTLP_WORD + i);
            load.mark_word(DMACTLP_WORD + i);
        }
        load.node->update_pdma_ctl_reg(words);
        return DmaLoad::Stored;
    }
    }
    return DmaLoad::BadShape;
}

}  // namespace

int FT_Monitor::init_node_svr(Node* node, const YamlNode& node_section, const char* section)
{
    util->output_mes("-- %s:%s (%s) --\n", node->name.c_str(), "init_node_svr", section);
    Node* cnt = node->control;
    // The card-memory window always uses 64 MiB PCIATB pages unless the test
    // says otherwise, and the control word is always written.
    node->system_common_pre->PCIATBA = 1;
    if (cnt != nullptr)
        cnt->system_common_pre->PCIATBA |= MARK_INIT;

    const YamlNode* part = nullptr;
    if (!find_svr_part(*this, node_section, "NODE_SVR", section, part))
        return -1;
    if (part == nullptr)
        return 0;
    if (mode & (1ull << MODE_SINGLE_CORE_PARA)) {
        std::printf("PXR: [Info]  There is NODE_SVR section at Pararell test.\n");
        Util::flush_stdout();
    }
    const int card = static_cast<int>(node->node_num);
    util->output_mes("PXR: Setting tq%d %s SystemCommonReg ..\n", card, section);

    NodeLoad load{node, cnt, std::strcmp(section, "INIT") == 0, 0};
    load.mark = load.init ? MARK_INIT : MARK_EXPD;
    if (load.init)
        for (data_t& v : node->system_common_nonpre->INTVEC)
            v = ~0ull;

    const auto tc = test_cores.find(card);
    const std::vector<int> cores = tc != test_cores.end() ? tc->second : std::vector<int>{};
    const KeywordNumbers numbers = util->keyword_numbers(cores.empty() ? 0 : cores.front());

    int stored = 0;
    std::string name;
    try {
        for (const YamlEntry e : part->in_map_order()) {
            name = std::string(e.key);
            const std::string key = std::string("NODE_SVR ") + section + " " + message_text(name);
            const DmaEntry dma = dma_entry(name, cores, static_cast<int>(node->num_cores));
            if (dma.kind != DmaKind::None) {
                if (card >= 0 && card < MAX_CARDS)
                    dma_idle[card] = 0;
                const DmaLoad loaded = dma.kind == DmaKind::Bad
                                           ? DmaLoad::BadShape
                                           : load_dma_entry(*this, load, dma, e.value, numbers, key);
                if (loaded == DmaLoad::BadShape)
                    util->output_err("PXR: [Error] %s: entry %s of NODE_SVR %s: %s\n", FT_NAME.c_str(),
                                     name.c_str(), section, dma.problem.empty() ? "bad value" : dma.problem.c_str());
                if (loaded != DmaLoad::Stored)
                    return -1;
                stored = 1;
                continue;
            }
            const NodeSlot s = node_slot(name);
            if (s.kind == NodeSlotKind::None) {
                refuse_in_test(*this, part->file(), e.key_line, key + " names no register of the card");
                return -1;
            }
            ValueReading value;
            if (!read_register(*this, e, key, VALUE_CARD_REGISTER, numbers, !load.init, value))
                return -1;
            const data_t v = value.word;
            switch (s.kind) {
            case NodeSlotKind::None:
                break;
            case NodeSlotKind::Word:
                load.store(s.word, v, s.masked, s.mask_word);
                stored = 1;
                break;
            case NodeSlotKind::CommunicationRegister:
                node->set_cr(s.number, v);
                if (cnt != nullptr) {
                    cnt->system_common_pre->CR[s.number / 32].reg[s.number % 32] |= load.mark;
                    load.mark_word(CR_WINDOW_MARK_OFFSET / 8 + 0x2000 / 8 * (s.number / 32) + s.number % 32);
                }
                stored = 1;
                break;
            case NodeSlotKind::DmaatbJid:
                node->dmaatb_jid[s.number] = v;
                stored = 1;
                break;
            case NodeSlotKind::IntvecMask:
                node->intvec_mask = v;
                stored = 1;
                break;
            case NodeSlotKind::PciatbControl:
                node->system_common_pre->PCIATBA = v;
                if (cnt != nullptr)
                    cnt->system_common_pre->PCIATBA |= load.mark;
                stored = 1;
                break;
            }
        }
    } catch (const YamlError& err) {
        refuse_in_test(*this, err, std::string("NODE_SVR ") + section + " " + name);
        return -1;
    }
    return stored;
}
