// The register sections of a test document: "CORE_SVR" into a model core
// and "NODE_SVR" into a model card, each "INIT" or "EXPD", with the marks of
// the control model ("Cnt") that tell the device layer what to write and
// what to read back. The model that the card is loaded from takes "EXPD" as
// marks only: an expected value never reaches the card.
//
// INIT values pass through the card's writable-bit masks where the
// register has one; EXPD values are stored as written (the expected value
// of a register is not limited to its writable bits). The shared mask set
// is only ever read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kisim/ki_node.h"
#include "kisim/ki_reg_mask.h"
#include "monitor/ft_compare_common.h"
#include "monitor/ft_given_registers.h"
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
    bool values;            // false: the registers are only marked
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
        if (values)
            record(s.record, core)[s.word] = value & mask;
        if (cnt != nullptr)
            record(s.record, cnt)[s.word] |= mark;
    }
};

bool same_slot(const CoreSlot& a, const CoreSlot& b)
{
    return a.kind == b.kind && a.record == b.record && a.word == b.word && a.vm == b.vm && a.element == b.element;
}

// The registers of the core records that the slots of an entry set.
std::vector<GivenRegisters::Register> registers_of(const std::vector<CoreSlot>& slots)
{
    std::vector<GivenRegisters::Register> regs;
    for (const CoreSlot& s : slots)
        if (s.kind == CoreSlotKind::Word)
            regs.emplace_back(static_cast<int>(s.record), s.word);
    return regs;
}

// Why the words of a value cannot go to the slots of its register name,
// slot k for word k: a long value fills consecutive scalar registers or
// vector elements, and only these, none of them set by an entry before.
// Empty when they can.
std::string slots_problem(const std::string& name, const std::vector<CoreSlot>& slots, const GivenRegisters& given)
{
    const size_t n = slots.size();
    for (size_t k = 1; k < n; ++k) {
        if (slots[k].kind == CoreSlotKind::None)
            return std::to_string(n) + " words from " + name + " on run past the last register of its kind";
        if (same_slot(slots[k], slots[0]))
            return name + " takes one word, not " + std::to_string(n);
    }
    return given.twice(name, registers_of(slots));
}

}  // namespace

int FT_Monitor::init_core_svr(Core* core, const YamlNode& core_section, const char* section, SvrLoad kind)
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
    load.values = kind == SvrLoad::Values;
    load.mark = load.init ? MARK_INIT : MARK_EXPD;

    const KeywordNumbers numbers = util->keyword_numbers(core->get_core_id());
    GivenRegisters given;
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
            if (!load.init && first.kind == CoreSlotKind::ExsPreset) {
                refuse_in_test(*this, part->file(), e.key_line,
                               key + ": the state the core starts in is given in INIT; the state expected "
                                     "after the run is EXS");
                return -1;
            }
            ValueReading value;
            if (!read_register(*this, e, key, VALUE_CORE_REGISTER, numbers, !load.init, value))
                return -1;
            std::vector<CoreSlot> slots;
            for (size_t k = 0; k < value.word_count(); ++k)
                slots.push_back(core_slot(name, static_cast<int>(k), value.word_at(k)));
            if (const std::string reason = slots_problem(message_text(name), slots, given); !reason.empty()) {
                refuse_in_test(*this, e.value, refused_value(key, e.value.str(), reason));
                return -1;
            }
            given.note(registers_of(slots), message_text(name), e.key_line, true);
            for (size_t k = 0; k < slots.size(); ++k) {
                const CoreSlot& s = slots[k];
                const data_t v = value.word_at(k);
                switch (s.kind) {
                case CoreSlotKind::None:
                    break;
                case CoreSlotKind::Word:
                    load.store(s, v);
                    if (s.also_tmp_ice)
                        load.store(CoreSlot{CoreSlotKind::Word, CoreRecord::UserPre,
                                            word_of(*core->user_pre, core->user_pre->TMP_ICE), s.mask_word, true,
                                            false, 0, 0},
                                   v);
                    break;
                // The comparison masks never reach the card: both sections
                // give them, in every load. The comparison takes them from
                // the loaded model, which loads "EXPD" before "INIT": where
                // both give one, INIT's counts.
                case CoreSlotKind::PswCompareMask:
                    core->psw_compare_mask = v;
                    break;
                case CoreSlotKind::ExsCompareMask:
                    core->exs_compare_mask = v;
                    break;
                case CoreSlotKind::ExsPreset:
                    if (load.values)
                        core->exs_preset = v;
                    break;
                case CoreSlotKind::MaskElement:
                    if (load.values)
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
    bool values;            // false: the registers are only marked
    unsigned long long mark;

    // Word w of the card's BAR4 record: stored through the mask when asked
    // (in INIT only), marked.
    // mask_word: the word whose mask applies, when not w itself.
    void store(size_t w, data_t value, bool masked, size_t mask_word = SIZE_MAX) const
    {
        const size_t m = mask_word == SIZE_MAX ? w : mask_word;
        const data_t mask = (init && masked) ? words(&masks().system_common_nonpre)[m] : ~0ull;
        if (values)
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

// The shape of a DMA entry's value: four descriptor words, one JID word,
// or two control words.
const char* dma_shape(DmaKind kind)
{
    switch (kind) {
    case DmaKind::UserDescriptor:
    case DmaKind::PrivDescriptor: return "a list of 4 words";
    case DmaKind::UserControl:
    case DmaKind::PrivControl: return "a list of 2 words";
    default: return "one word";
    }
}

// The texts of a DMA entry's value; false when the value has another shape
// than dma_shape says.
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

// What a value is, for a refusal of its shape: "a list of 3 items".
std::string value_shape(const YamlNode& value)
{
    if (value.is_sequence())
        return "a list of " + std::to_string(value.size()) + (value.size() == 1 ? " item" : " items");
    return ft_section_detail::kind_text(value);
}

// The words of the card's BAR4 record that a DMA entry fills: for each
// core of its list in turn (once for the privileged engine), the words of
// its value in order.
std::vector<size_t> dma_filled_words(const DmaEntry& dma)
{
    std::vector<size_t> words;
    const size_t channel = static_cast<size_t>(dma.channel);
    const size_t descriptor = static_cast<size_t>(dma.descriptor);
    for (int core : dma.cores) {
        const size_t c = static_cast<size_t>(core);
        const size_t controls = UDMA_WORD + UDMA_CORE_WORDS * c;
        switch (dma.kind) {
        case DmaKind::UserDescriptor:
            for (size_t i = 0; i < 4; ++i)
                words.push_back(DMADES_WORD + ((2 * c + channel) * UDMA_DESCRIPTORS + descriptor) * 4 + i);
            break;
        case DmaKind::UserControl:
            for (size_t i = 0; i < 2; ++i)
                words.push_back(controls + 2 * channel + i);
            break;
        case DmaKind::UserJid:
            words.push_back(controls + 4 + channel);
            break;
        default:
            break;
        }
    }
    if (dma.kind == DmaKind::PrivDescriptor)
        for (size_t i = 0; i < 4; ++i)
            words.push_back(DMADESP_WORD + 4 * descriptor + i);
    if (dma.kind == DmaKind::PrivControl)
        for (size_t i = 0; i < 2; ++i)
            words.push_back(DMACTLP_WORD + i);
    return words;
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

// Stores one DMA entry of the card section into the words it fills (texts:
// those of its value, in the shape the entry takes); false after the
// refusal of a word, which names the entry's key. numbers: those of the
// card's first core.
bool load_dma_entry(FT_Monitor& m, const NodeLoad& load, const DmaEntry& dma,
                    const std::vector<const YamlNode*>& texts, const std::vector<size_t>& filled,
                    KeywordNumbers numbers, const std::string& key)
{
    data_t words[4] = {};
    switch (dma.kind) {
    case DmaKind::None:
    case DmaKind::Bad:
        break;
    case DmaKind::UserDescriptor:
        // The keywords of each core's words stand for that core.
        for (size_t c = 0; c < dma.cores.size(); ++c) {
            numbers.core = dma.cores[c];
            if (!dma_words(m, dma, texts, numbers, key, words))
                return false;
            for (size_t i = 0; i < 4; ++i)
                load.store(filled[4 * c + i], words[i], true);
        }
        return true;
    case DmaKind::UserControl:
    case DmaKind::UserJid:
        if (!dma_words(m, dma, texts, numbers, key, words))
            return false;
        for (size_t w = 0; w < filled.size(); ++w)
            load.store(filled[w], words[w % texts.size()], true);
        return true;
    case DmaKind::PrivDescriptor:
    case DmaKind::PrivControl:
        if (!dma_words(m, dma, texts, numbers, key, words))
            return false;
        for (size_t i = 0; i < filled.size(); ++i) {
            words[i] &= load.mask_of(filled[i]);
            load.mark_word(filled[i]);
        }
        if (!load.values)
            return true;
        if (dma.kind == DmaKind::PrivDescriptor)
            load.node->update_pdma_dsc(words, dma.descriptor);
        else
            load.node->update_pdma_ctl_reg(words);
        return true;
    }
    return false;
}

// The places of the model that the register entries of a card section set,
// as GivenRegisters numbers them: words of the BAR4 record (registers and
// DMA words), communication registers, and the model's own settings.
enum NodePlace { NODE_NONPRE_WORD, NODE_CR, NODE_DMAATB_JID, NODE_INTVEC_MASK, NODE_PCIATB_CONTROL };

std::vector<GivenRegisters::Register> registers_of(const NodeSlot& s)
{
    switch (s.kind) {
    case NodeSlotKind::None: return {};
    case NodeSlotKind::Word: return {{NODE_NONPRE_WORD, s.word}};
    case NodeSlotKind::CommunicationRegister: return {{NODE_CR, static_cast<size_t>(s.number)}};
    case NodeSlotKind::DmaatbJid: return {{NODE_DMAATB_JID, static_cast<size_t>(s.number)}};
    case NodeSlotKind::IntvecMask: return {{NODE_INTVEC_MASK, 0}};
    case NodeSlotKind::PciatbControl: return {{NODE_PCIATB_CONTROL, 0}};
    }
    return {};
}

std::vector<GivenRegisters::Register> registers_of(const std::vector<size_t>& words)
{
    std::vector<GivenRegisters::Register> regs;
    for (size_t w : words)
        regs.emplace_back(NODE_NONPRE_WORD, w);
    return regs;
}

// A refusal of a register entry at its value: with the value's text when it
// is one, else (a DMA entry's list) with its key alone.
void refuse_entry(FT_Monitor& m, const YamlEntry& e, const std::string& key, const std::string& reason)
{
    refuse_in_test(m, e.value, e.value.is_scalar() ? refused_value(key, e.value.str(), reason) : key + ": " + reason);
}

}  // namespace

int FT_Monitor::init_node_svr(Node* node, const YamlNode& node_section, const char* section, SvrLoad kind)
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

    NodeLoad load{node, cnt, std::strcmp(section, "INIT") == 0, kind == SvrLoad::Values, 0};
    load.mark = load.init ? MARK_INIT : MARK_EXPD;
    if (load.init && load.values)
        for (data_t& v : node->system_common_nonpre->INTVEC)
            v = ~0ull;

    const auto tc = test_cores.find(card);
    const std::vector<int> cores = tc != test_cores.end() ? tc->second : std::vector<int>{};
    const KeywordNumbers numbers = util->keyword_numbers(cores.empty() ? 0 : cores.front());

    int stored = 0;
    GivenRegisters given;
    std::string name;
    try {
        for (const YamlEntry e : part->in_map_order()) {
            name = std::string(e.key);
            const std::string key = std::string("NODE_SVR ") + section + " " + message_text(name);
            const DmaEntry dma = dma_entry(name, cores, static_cast<int>(node->num_cores));
            if (dma.kind != DmaKind::None) {
                if (card >= 0 && card < MAX_CARDS)
                    dma_idle[card] = 0;
                if (dma.kind == DmaKind::Bad) {
                    refuse_in_test(*this, part->file(), e.key_line, key + ": " + dma.problem);
                    return -1;
                }
                std::vector<const YamlNode*> texts;
                if (!dma_texts(dma, e.value, texts)) {
                    refuse_in_test(*this, e.value,
                                   key + " holds " + value_shape(e.value) + " where " + dma_shape(dma.kind) + " belongs");
                    return -1;
                }
                const std::vector<size_t> filled = dma_filled_words(dma);
                if (const std::string twice = given.twice(message_text(name), registers_of(filled)); !twice.empty()) {
                    refuse_entry(*this, e, key, twice);
                    return -1;
                }
                if (!load_dma_entry(*this, load, dma, texts, filled, numbers, key))
                    return -1;
                given.note(registers_of(filled), message_text(name), e.key_line);
                stored = 1;
                continue;
            }
            const NodeSlot s = node_slot(name);
            if (s.kind == NodeSlotKind::None) {
                refuse_in_test(*this, part->file(), e.key_line, key + " names no register of the card");
                return -1;
            }
            if (!load.init && (s.kind == NodeSlotKind::DmaatbJid || s.kind == NodeSlotKind::IntvecMask)) {
                refuse_in_test(*this, part->file(), e.key_line,
                               key + ": no register of the card holds it, so nothing is read back to compare; "
                                     "only INIT takes it");
                return -1;
            }
            ValueReading value;
            if (!read_register(*this, e, key, VALUE_CARD_REGISTER, numbers, !load.init, value))
                return -1;
            if (const std::string twice = given.twice(message_text(name), registers_of(s)); !twice.empty()) {
                refuse_entry(*this, e, key, twice);
                return -1;
            }
            given.note(registers_of(s), message_text(name), e.key_line);
            const data_t v = value.word;
            switch (s.kind) {
            case NodeSlotKind::None:
                break;
            case NodeSlotKind::Word:
                load.store(s.word, v, s.masked, s.mask_word);
                stored = 1;
                break;
            case NodeSlotKind::CommunicationRegister:
                if (load.values)
                    node->set_cr(s.number, v);
                if (cnt != nullptr) {
                    cnt->system_common_pre->CR[s.number / 32].reg[s.number % 32] |= load.mark;
                    load.mark_word(CR_WINDOW_MARK_OFFSET / 8 + 0x2000 / 8 * (s.number / 32) + s.number % 32);
                }
                stored = 1;
                break;
            case NodeSlotKind::DmaatbJid:
                if (load.values)
                    node->dmaatb_jid[s.number] = v;
                stored = 1;
                break;
            case NodeSlotKind::IntvecMask:
                if (load.values)
                    node->intvec_mask = v;
                stored = 1;
                break;
            case NodeSlotKind::PciatbControl:
                if (load.values)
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
