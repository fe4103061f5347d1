// Host pages for the card's DMA, their release after a test, the BAR map of
// the card maker's preprocessing, the huge-page reservation and the size
// report of the register records.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kisim/ki_host_mem.h"
#include "kisim/ki_node.h"
#include "kisim/ki_regs.h"
#include "kisim/ki_util.h"
#include "monitor/ft_mon.h"
#include "monitor/ft_page_registry.h"
#include "monitor/ft_paths.h"
#include "monitor/ft_program.h"
#include "monitor/ft_util.h"
#include "monitor/ft_value_text.h"
#include "monitor/ft_yaml.h"

namespace {

constexpr size_t SMALL_PAGE = 0x1000;       // 4 KiB
constexpr size_t LARGE_PAGE = 0x200000;     // 2 MiB

// Page kinds of get_page.
constexpr int KIND_4K = 0;
constexpr int KIND_2M = 1;
constexpr int KIND_64M = 2;
constexpr int KIND_256M = 3;
constexpr int KIND_NONE = 4;

// The page frame of a page entry.
constexpr unsigned long long ENTRY_ADDRESS_MASK = 0x0000FFFFFFFFF000ull;

void* map_anonymous(size_t length, int extra_flags)
{
    void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | extra_flags, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

// An ordinary 2 MiB page on a 2 MiB boundary: map twice the size and give
// back what lies outside the first boundary above the start.
void* map_aligned_large_page()
{
    char* raw = static_cast<char*>(map_anonymous(2 * LARGE_PAGE, 0));
    if (raw == nullptr)
        return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t boundary = (start & ~(uintptr_t(LARGE_PAGE) - 1)) + LARGE_PAGE;
    char* window = reinterpret_cast<char*>(boundary);
    const size_t head = boundary - start;
    const size_t tail = 2 * LARGE_PAGE - head - LARGE_PAGE;
    munmap(raw, head);
    if (tail > 0)
        munmap(window + LARGE_PAGE, tail);
    return window;
}

// Records the page and lets the card reach it.
void* keep(void* page, size_t length)
{
    if (page != nullptr) {
        ft_page_register(page, length);
        host_mem_register(page, length);
    }
    return page;
}

// Gives back a page that get_page gave and that is still held, with its own
// length; the card stops reaching it first. 1 released, -1 the release
// failed, 0 no such page.
int release_page(void* page)
{
    const size_t length = ft_page_take(page);
    if (length == 0)
        return 0;
    host_mem_unregister(page);
    return munmap(page, length) == 0 ? 1 : -1;
}

// A card number key: one or two decimal digits.
int card_of_key(std::string_view key)
{
    const int card = decimal_number(key, 2);
    return card >= 0 && card < MAX_CARDS ? card : -1;
}

// The total number of huge pages the kernel reports ("HugePages_Total"),
// taken from the last line that names it; 0 when none does.
bool read_huge_page_total(long& total)
{
    FILE* f = std::fopen(ft_meminfo_path().c_str(), "r");
    if (f == nullptr)
        return false;
    total = 0;
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::string_view(line).find("HugePages_Total") == std::string_view::npos)
            continue;
        const std::vector<std::string> fields = split(line, " \t\n");
        total = fields.size() > 1 ? std::atol(fields[1].c_str()) : 0;
    }
    std::fclose(f);
    return true;
}

bool write_huge_page_count(long n)
{
    const int fd = open(ft_nr_hugepages_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const std::string text = std::to_string(n) + "\n";
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

}  // namespace

void* Util::get_page(int kind, int huge)
{
    switch (kind) {
    case KIND_NONE:
        return nullptr;
    case KIND_2M: {
        if (monitor->mode & mode_bit(MODE_BIT_ORDINARY_PAGES))
            huge = 0;
        if (huge == 0)
            return keep(map_aligned_large_page(), LARGE_PAGE);
        if (huge != 1)
            return nullptr;
        // Without reserved huge pages an ordinary page on a 2 MiB boundary
        // serves instead, locked like a huge page would be.
        void* page = map_anonymous(LARGE_PAGE, MAP_HUGETLB);
        if (page == nullptr)
            page = map_aligned_large_page();
        if (page != nullptr)
            mlock(page, LARGE_PAGE);
        return keep(page, LARGE_PAGE);
    }
    case KIND_4K: {
        void* page = map_anonymous(SMALL_PAGE, 0);
        if (page != nullptr)
            mlock(page, SMALL_PAGE);
        return keep(page, SMALL_PAGE);
    }
    case KIND_64M:
    case KIND_256M:
        output_mes("PXR: [Warning] 64MB/256MB GX Page not supported...\n");
        return keep(map_anonymous(SMALL_PAGE, 0), SMALL_PAGE);
    default:
        return nullptr;
    }
}

// Only a page that get_page gave and that is still held is released, with
// its own length: the entry may name a page released before, whose address
// the host has since handed out again.
int Util::free_dma_sub(Node* /*model*/, tq_atb_entry_t& entry, unsigned long long /*size*/)
{
    if (entry.space() != GX_SPACE_HOST || entry.invalid())
        return 0;
    return release_page(reinterpret_cast<void*>(static_cast<uintptr_t>(entry.data & ENTRY_ADDRESS_MASK)));
}

void* Util::get_table_page(Node* model, int dir, int kind, int huge)
{
    void* page = get_page(kind, huge);
    if (page != nullptr)
        ft_page_hold(page, model, dir);
    return page;
}

void Util::free_dma(Node* model)
{
    free_dma_dir(model, -1);
}

// The pages are found by what was taken for the model, not by what its
// table says now: a directory that is invalid, carries a card window's tag
// or was replaced by a later file still held its pages. A negative dir
// stands for every directory.
void Util::free_dma_dir(Node* model, int dir)
{
    system_common_reg_pre_t& regs = *model->system_common_pre;
    for (const HeldPage& held : ft_pages_held(model, dir)) {
        if (release_page(held.base) == -1)
            output_mes("GXM: GX Memory DMAATB[%d] [%p] release failed\n", held.dir, held.base);
        // The directory names no page of the monitor any more: released
        // addresses may be handed out again, to another model's pages.
        if (held.dir >= 0 && held.dir < DMAATB_DIRS)
            regs.DMAATBD[held.dir] = 0;
    }
}

int Util::read_bar_map_file()
{
    output_mes("-- %s --\n", "read_bar_map_file");
    const ProgramRun run =
        run_program({"perl", ft_bar_map_script_path(), std::string(ft_paths::BAR_MAP_ARG)}, ProgramOutput::Capture);
    if (!run.started) {
        output_err("PXR: [Error]  Preprocess failed \n");
        return 0;
    }
    // Build the new tables aside, so that output that cannot be read leaves
    // the monitor's tables as they were.
    std::string bar01_size[MAX_CARDS];
    std::string slot_num[MAX_CARDS];
    unsigned long long bar[MAX_CARDS][6];
    for (int c = 0; c < MAX_CARDS; ++c) {
        bar01_size[c] = monitor->bar01_size[c];
        slot_num[c] = monitor->slot_num[c];
        for (int b = 0; b < 6; ++b)
            bar[c][b] = monitor->bar[c][b];
    }
    try {
        const YamlFile map = yaml_parse(run.output, "BAR map");
        if (!map.empty()) {
            for (const YamlEntry e : map[0].in_document_order()) {
                const int card = card_of_key(e.key);
                if (card < 0)
                    continue;
                if (const YamlNode* v = e.value.find("BAR01_SIZE"))
                    bar01_size[card] = v->str();
                if (const YamlNode* v = e.value.find("SLOT_NUM"))
                    slot_num[card] = v->str();
                // "BAR0" goes to column 1; no key names column 0 or "BAR1".
                for (int b : {0, 2, 3, 4, 5})
                    if (const YamlNode* v = e.value.find("BAR" + std::to_string(b)))
                        bar[card][b == 0 ? 1 : b] = str2data(v->str());
            }
        }
    } catch (const YamlError& err) {
        std::fprintf(stderr, "%s\n", err.what());
        output_err("PXR: [Error]  Preprocess failed \n");
        return 0;
    }
    for (int c = 0; c < MAX_CARDS; ++c) {
        monitor->bar01_size[c] = bar01_size[c];
        monitor->slot_num[c] = slot_num[c];
        for (int b = 0; b < 6; ++b)
            monitor->bar[c][b] = bar[c][b];
    }
    return 1;
}

int Util::set_hugepages(int n, unsigned m)
{
    if (n != -1) {
        if (monitor->mode & mode_bit(MODE_BIT_ORDINARY_PAGES))
            return 0;
        return write_huge_page_count(n) ? 0 : -1;
    }
    long total = 0;
    if (!read_huge_page_total(total))
        return -1;
    const long wanted = static_cast<long>(m) * 512;
    if (wanted > total && !write_huge_page_count(wanted))
        return -1;
    long now = 0;
    if (!read_huge_page_total(now))
        return -1;
    if (now != 0)
        return static_cast<int>(total);
    // No huge pages to be had: use ordinary pages from now on.
    monitor->mode |= mode_bit(MODE_BIT_ORDINARY_PAGES);
    monitor->mode &= ~mode_bit(MODE_BIT_HUGE_PAGES);
    return 0;
}

void Util::check_svr()
{
    const struct {
        const char* label;
        size_t bytes;
    } records[] = {
        {"dma_control_pack_t", sizeof(dma_control_pack_t)},
        {"BAR2 user_reg_pre_t", sizeof(user_reg_pre_t)},
        {"BAR2 system_protect_reg_pre_t", sizeof(system_protect_reg_pre_t)},
        {"BAR2 system_common_reg_pre_t", sizeof(system_common_reg_pre_t)},
        {"BAR4 user_reg_nonpre_t", sizeof(user_reg_nonpre_t)},
        {"BAR4 system_protect_reg_nonpre_t", sizeof(system_protect_reg_nonpre_t)},
        {"BAR4 system_common_reg_nonpre_t", sizeof(system_common_reg_nonpre_t)},
    };
    for (const auto& r : records)
        std::fprintf(stderr, "%-32s = %8.3fKB %s:%s(%d)\n", r.label, r.bytes / 1024.0, "check_svr", __FILE_NAME__,
                     __LINE__);
}

int rt_dma_ver_map_pad(unsigned long long)
{
    return 1;
}
