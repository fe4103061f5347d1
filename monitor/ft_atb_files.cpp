// ATB, DMAATB and PCIATB description files named by a test document,
// applied on top of the default tables. The files are always signed.
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "kisim/ki_node.h"
#include "kisim/ki_util.h"
#include "monitor/ft_key_check.h"
#include "monitor/ft_later_documents.h"
#include "monitor/ft_message_text.h"
#include "monitor/ft_mon.h"
#include "monitor/ft_paths.h"
#include "monitor/ft_run_common.h"
#include "monitor/ft_sealed_file.h"
#include "monitor/ft_section.h"
#include "monitor/ft_shutdown.h"
#include "monitor/ft_util.h"
#include "monitor/ft_value_text.h"

namespace {

constexpr unsigned long long MARK_INIT = 2;
constexpr unsigned long long PAGE_FRAME = 0x0000FFFFFFFFF000ull;
constexpr unsigned SIGNED_KEY = 2847316059u;
const char* const SIGNED_SECTION = "TQ_CONFIG";
constexpr int PCIATB_FILE_ENTRIES = 0x1000;
constexpr unsigned long long SMALL_PAGE = 4096;
constexpr unsigned long long LARGE_PAGE = 2ull << 20;

enum class Parsed { Unusable, Ok };

// The key that names a table file of the kind in a test document.
const char* list_key(TableFileKind kind, bool dma)
{
    return kind == TableFileKind::Pciatb ? "PCIATB_FILE" : dma ? "DMAATB_FILE" : "ATB_FILE";
}

// A missing file (a slip in its name, a file not installed), one that is
// there but cannot be unsealed and one that is no YAML, or whose keys are
// not those of its kind, fail the test that names it: the test cannot run
// on what the file should have held, and on the default tables it might
// pass. A file that is not there or cannot be unsealed is said at the item
// of the document that names it (named_at; without it, at the file), a
// fault of its content at its place in the file; the run goes on with the
// next test.
Parsed read_table_file(FT_Monitor& m, const std::string& key, const std::string& name, const std::string& path,
                       const YamlNode* named_at, TableFileKind kind, YamlFile& out)
{
    const auto refuse_name = [&](const std::string& reason) {
        const std::string what = refused_value(key, name, reason);
        if (named_at != nullptr)
            refuse_in_test(m, *named_at, what);
        else
            refuse_in_test(m, path, 0, what);
    };
    std::string text;
    std::string reason;
    switch (read_sealed_section(path, SIGNED_SECTION, SIGNED_KEY, text, reason)) {
    case SealedRead::Missing:
        refuse_name("not found in " + ft_ft_dir());
        return Parsed::Unusable;
    case SealedRead::Damaged:
        refuse_name("the file is damaged: it " + reason);
        return Parsed::Unusable;
    case SealedRead::Read:
        break;
    }
    try {
        out = yaml_parse(text, path);
        warn_of_later_documents(m, out);
        if (!out.empty())
            check_table_file_keys(out[0], kind);
    } catch (const YamlError& e) {
        refuse_in_test(m, e, key + " " + name);
        return Parsed::Unusable;
    }
    return Parsed::Ok;
}

// The items of a file-list key, each a name: a sequence of names, or one
// name. An item that is no name is skipped.
std::vector<const YamlNode*> file_names(const YamlNode& list)
{
    std::vector<const YamlNode*> names;
    if (list.is_sequence()) {
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].is_scalar())
                names.push_back(&list[i]);
    } else if (list.is_scalar()) {
        names.push_back(&list);
    }
    return names;
}

// The numbered keys of one map of a table file (directories, entries): two
// texts of one number ("1" and "01") name one directory or entry, and of
// their two values one would be lost without a word.
class KeyNumbers {
public:
    // Throws YamlError at the key's line of file when its number was given
    // before; path names the key from the file's top.
    void add(unsigned long long number, const YamlEntry& e, const std::string& file, const std::string& path)
    {
        const auto [first, fresh] = seen_.try_emplace(number, e.key_line, std::string(e.key));
        if (!fresh)
            throw YamlError(file, e.key_line,
                            "key " + path + " is given twice (first at line " + std::to_string(first->second.first) +
                                ", as " + message_text(first->second.second) + ")");
    }

private:
    std::map<unsigned long long, std::pair<int, std::string>> seen_;
};

// A value of a table file as rule reads it; a text that is no value fails
// the test that names the file, reported with its file and line.
ValueReading table_value(FT_Monitor& m, const std::string& file, int line, const std::string& key,
                         std::string_view text, const ValueRule& rule, const KeywordNumbers* numbers = nullptr)
{
    ValueReading r = read_value(text, rule, numbers);
    if (!r)
        refuse_in_test(m, file, line, refused_value(key, text, r.reason));
    return r;
}

}  // namespace

bool FT_Monitor::read_core_atb(Node* node, int core, const YamlNode& core_map)
{
    const YamlNode* list = core_map.find("ATB_FILE");
    if (list == nullptr)
        return true;
    Core* c = node->core_at(static_cast<unsigned>(core));
    bool usable = true;
    for (const YamlNode* name : file_names(*list)) {
        const int applied = c == nullptr ? 0 : read_atb(nullptr, c, name->str(), name);
        if (applied == 0)
            exit_pxrun(1);
        usable &= applied != TABLE_FILE_UNUSABLE;
    }
    return usable;
}

bool FT_Monitor::read_dmaatb(Node* node, const YamlNode& node_map)
{
    util->output_mes("tq%d: -- %s --\n", node->node_num, "read_dmaatb");
    bool unusable = false;
    if (const YamlNode* list = node_map.find("DMAATB_FILE")) {
        for (const YamlNode* name : file_names(*list)) {
            const int applied = read_atb(node, nullptr, name->str(), name);
            if (applied == 0)
                exit_pxrun(1);
            unusable |= applied == TABLE_FILE_UNUSABLE;
        }
    }
    if (const YamlNode* pci = node_map.find("PCIATB_FILE")) {
        const auto names = file_names(*pci);
        // The files replace the default window whole: an entry they do not
        // name is 0.
        if (!names.empty())
            std::fill_n(node->system_common_pre->PCIATB, PCIATB_FILE_ENTRIES, 0ull);
        for (const YamlNode* name : names) {
            pciatb_loaded = 1;
            unusable |= read_pciatb(node, name->str(), name) == TABLE_FILE_UNUSABLE;
        }
    }
    return !unusable;
}

namespace {

// Gives back the host pages taken for a DMAATB directory that a file
// redefines: nothing will name them once its entries are replaced, and the
// card has not been loaded from the table yet.
void release_host_pages(Util& util, Node* node, int d)
{
    const tq_atb_dir_t old{node->system_common_pre->DMAATBD[d]};
    if ((d == 0 || d == 30) && old.page_code() > ATB_PAGE_2M) {
        // The default tables give these directories pages of 4 KiB or
        // 2 MiB only; their pages go back with the model's others.
        util.output_err("PXR: [Error] unsupported page size.\n");
        return;
    }
    util.free_dma_dir(node, d);
}

// The core's ATB translates through directories of 2 MiB and 64 MiB pages
// only (the card's DMAATB knows all four sizes): a valid directory of
// another size would translate nothing.
bool core_atb_page(unsigned code)
{
    return code == ATB_PAGE_2M || code == ATB_PAGE_64M;
}

const char* page_size_name(unsigned code)
{
    switch (code) {
    case ATB_PAGE_4K: return "4 KiB";
    case ATB_PAGE_2M: return "2 MiB";
    case ATB_PAGE_64M: return "64 MiB";
    default: return "256 MiB";
    }
}

// A host page for a host-memory entry of DMAATB directory d, of the
// directory's page code (4 KiB or 2 MiB). wanted is false for a 2 MiB page
// of a model other than "Ref" and "Imp", which keeps the entry's frame.
void* host_page_for(Util& util, Node* node, int d, unsigned code, unsigned long long& size, bool& wanted)
{
    wanted = true;
    if (code == ATB_PAGE_4K) {
        size = SMALL_PAGE;
        return util.get_table_page(node, d, 0, 0);
    }
    size = LARGE_PAGE;
    if (node->name == "Ref")
        return util.get_table_page(node, d, 1, 0);
    if (node->name == "Imp")
        return util.get_table_page(node, d, 1, 1);
    wanted = false;
    return nullptr;
}

}  // namespace

int FT_Monitor::read_atb(Node* node, Core* core, std::string path, const YamlNode* named_at)
{
    const bool dma = node != nullptr;
    const std::string full = ft_ft_dir() + path;
    if (dma)
        util->output_mes("PXR: Reading. %s and set to %s %d DMAATB\n", full.c_str(), node->name.c_str(),
                         node->node_num);
    else
        util->output_mes("PXR: Reading. %s and set to %s core[%d] ATB\n", full.c_str(), core->node->name.c_str(),
                         core->get_core_id());
    const std::string file_key = std::string(list_key(TableFileKind::Atb, dma)) + " " + path;
    YamlFile file;
    switch (read_table_file(*this, list_key(TableFileKind::Atb, dma), path, full, named_at, TableFileKind::Atb, file)) {
    case Parsed::Unusable:
        return TABLE_FILE_UNUSABLE;
    case Parsed::Ok:
        break;
    }
    if (file.empty() || file[0].is_null())
        return 1;
    const YamlNode& root = file[0];
    Node* model = dma ? node : core->node;
    const int card = static_cast<int>(model->node_num);
    const auto tc = test_cores.find(card);
    const bool have_cores = tc != test_cores.end() && !tc->second.empty();
    // A DMAATB entry is loaded for the card's first core.
    const KeywordNumbers numbers =
        util->keyword_numbers(dma ? (have_cores ? tc->second.front() : 0) : core->get_core_id());
    const unsigned dirs = dma ? DMAATB_DIRS : ATB_DIRS;
    KeyNumbers directories;
    try {
        // In the order written, so that a number given twice is said at its
        // second place.
        for (const YamlEntry e : root.in_document_order()) {
            const std::string dir_key = file_key + " " + std::string(e.key);
            const ValueReading directory =
                table_value(*this, full, e.key_line, file_key + " directory", e.key, VALUE_NUMBER);
            if (!directory)
                return TABLE_FILE_UNUSABLE;
            const unsigned long long d = directory.word;
            if (d >= dirs)
                throw YamlError(full, e.key_line,
                                format_text("%s dir_num 0x%llx is beyond 0x%x", dma ? "DMAATB" : "ATB", d, dirs - 1));
            directories.add(d, e, full, message_text(e.key));
            const int dir = static_cast<int>(d);
            if (dma)
                release_host_pages(*util, node, dir);
            data_t* model_entries = dma ? node->system_common_pre->DMAATB[dir] : core->system_protect_pre->ATB[dir];
            for (int i = 0; i < ATB_ENTRIES; ++i)
                model_entries[i] = 0;
            const YamlNode* data = e.value.find("DATA");
            if (data == nullptr)
                throw YamlError(full, e.key_line, "directory " + std::string(e.key) + " has no \"DATA\"");
            const ValueReading data_word = table_value(*this, full, data->line(), dir_key + " DATA", data->str(),
                                                       VALUE_NUMBER);
            if (!data_word)
                return TABLE_FILE_UNUSABLE;
            const tq_atb_dir_t word{data_word.word};
            if (!dma && word.valid() && !core_atb_page(word.page_code()))
                throw YamlError(full, data->line(),
                                format_text("directory 0x%x has pages of %s (page-size code %u), but a core's ATB "
                                            "has pages of 2 MiB (1) and 64 MiB (2) only",
                                            dir, page_size_name(word.page_code()), word.page_code()));
            tq_atb_entry_t entries[ATB_ENTRIES] = {};
            if (const YamlNode* pspt = find_map_section(e.value, "PSPT", std::string(e.key) + " PSPT")) {
                KeyNumbers numbered;
                for (const YamlEntry p : pspt->in_document_order()) {
                    const std::string key = dir_key + " PSPT " + std::string(p.key);
                    const ValueReading entry =
                        table_value(*this, full, p.key_line, dir_key + " PSPT entry", p.key, VALUE_NUMBER);
                    if (!entry)
                        return TABLE_FILE_UNUSABLE;
                    const unsigned long long k = entry.word;
                    if (k >= ATB_ENTRIES)
                        throw YamlError(full, p.key_line,
                                        format_text("entry 0x%llx of directory 0x%x is beyond 0xff", k, dir));
                    numbered.add(k, p, full, message_text(e.key) + ".PSPT." + message_text(p.key));
                    const ValueReading value =
                        table_value(*this, full, p.value.line(), key, p.value.str(), VALUE_WORD, &numbers);
                    if (!value)
                        return TABLE_FILE_UNUSABLE;
                    entries[k].data = value.word;
                }
            }
            if (dma) {
                for (tq_atb_entry_t& en : entries) {
                    if (en.space() != GX_SPACE_HOST || en.invalid())
                        continue;
                    if (word.page_code() > ATB_PAGE_2M)
                        throw YamlError(full, data->line(),
                                        format_text("directory 0x%x maps host memory in pages of 64 MiB or more, "
                                                    "which cannot be allocated",
                                                    dir));
                    unsigned long long size = 0;
                    bool wanted = false;
                    void* page = host_page_for(*util, node, dir, word.page_code(), size, wanted);
                    if (!wanted)
                        continue;
                    if (page == nullptr) {
                        util->output_err(size == LARGE_PAGE ? "PXR: [Error] cannot allocate 2MB GX Memory\n"
                                                            : "PXR: [Error] cannot allocate 4KB GX Memory\n");
                        return 0;
                    }
                    en.data = (en.data & ~PAGE_FRAME) | (reinterpret_cast<uintptr_t>(page) & PAGE_FRAME);
                    mlock(page, size);
                }
                node->update_dmaatb(&word, entries, dir);
                if (Node* cnt = node->control) {
                    cnt->system_common_pre->DMAATBD[dir] |= MARK_INIT;
                    for (data_t& m : cnt->system_common_pre->DMAATB[dir])
                        m |= MARK_INIT;
                }
            } else {
                core->update_atb(&word, entries, dir);
                if (Core* cnt = core->node->control ? core->node->control->core_at(core->get_core_id()) : nullptr) {
                    cnt->system_protect_pre->ATBD[dir] |= MARK_INIT;
                    for (data_t& m : cnt->system_protect_pre->ATB[dir])
                        m |= MARK_INIT;
                }
            }
        }
    } catch (const YamlError& err) {
        refuse_in_test(*this, err, file_key);
        return TABLE_FILE_UNUSABLE;
    }
    util->output_mes("PXR: %s FILE %s successfully applied.\n", dma ? "DMAATB" : "ATB", full.c_str());
    return 1;
}

int FT_Monitor::read_pciatb(Node* node, std::string path, const YamlNode* named_at)
{
    const std::string full = ft_ft_dir() + path;
    util->output_mes("PXR: read %s and set to PCIATB \n", full.c_str());
    const char* key = list_key(TableFileKind::Pciatb, false);
    YamlFile file;
    switch (read_table_file(*this, key, path, full, named_at, TableFileKind::Pciatb, file)) {
    case Parsed::Unusable:
        return TABLE_FILE_UNUSABLE;
    case Parsed::Ok:
        break;
    }
    if (file.empty())
        return 0;
    system_common_reg_pre_t& regs = *node->system_common_pre;
    Node* cnt = node->control;
    const std::string file_key = std::string(key) + " " + path;
    KeyNumbers entries;
    try {
        for (const YamlEntry e : file[0].in_document_order()) {
            const std::string key = file_key + " " + std::string(e.key);
            const bool page_size = e.key == "page_size";
            const ValueReading entry = page_size ? ValueReading{}
                                                 : table_value(*this, full, e.key_line, file_key + " entry", e.key,
                                                               VALUE_NUMBER);
            if (!entry)
                return TABLE_FILE_UNUSABLE;
            const ValueReading value = table_value(*this, full, e.value.line(), key, e.value.str(), VALUE_NUMBER);
            if (!value)
                return TABLE_FILE_UNUSABLE;
            if (page_size) {
                // Bit 0 of the control word is the whole page size: any other
                // value would place the window in pages the file never meant.
                if (value.word > 1) {
                    refuse_in_test(*this, full, e.value.line(),
                                   refused_value(key, e.value.str(), "the page size is 0 (2 MiB) or 1 (64 MiB)"));
                    return TABLE_FILE_UNUSABLE;
                }
                regs.PCIATBA = value.word;
                if (cnt != nullptr)
                    cnt->system_common_pre->PCIATBA |= MARK_INIT;
                continue;
            }
            const unsigned long long n = entry.word;
            entries.add(n, e, full, message_text(e.key));
            if (n >= PCIATB_FILE_ENTRIES) {
                util->output_mes("PXR: [Warning] entry num %llu exceeds PCIATB max entry size. Pxrun skip this...\n",
                                 n);
                continue;
            }
            regs.PCIATB[n] = value.word;
            if (cnt != nullptr)
                cnt->system_common_pre->PCIATB[n] |= MARK_INIT;
        }
    } catch (const YamlError& err) {
        refuse_in_test(*this, err, file_key);
        return TABLE_FILE_UNUSABLE;
    }
    return 0;
}
