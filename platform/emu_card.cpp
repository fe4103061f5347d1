/*
 * Keeps the list of emulated cards and creates each on the first open of its device node. The node
 * path yields a sandbox root and a slot; attribute files under that root give the core mask and
 * memory size from which the simulator node is built. Later opens of the same file share the card
 * and raise its count. Closing only lowers the count, and emu_cards_release_idle destroys cards at
 * zero. cards_mutex guards list and counts, and must not be held while calling into the window
 * cache.
 */
#include "platform/emu_card.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

#include "kisim/ki_node.h"
#include "kisim/kisim.h"
#include "platform/emu_access.h"
#include "platform/emu_windows.h"

struct EmuCard {
    // Device and inode identify the card, so different paths to one file reach the same card.
    dev_t dev = 0;
    ino_t ino = 0;
    int slot = 0;
    unsigned long long cores_enable = 0;
    unsigned long long memory_bytes = 0;
    Node* node = nullptr;
    int opens = 0;
};

namespace {

constexpr unsigned long long GIB = 1ull << 30;
constexpr std::string_view NODE_PREFIX = "/dev/tqslot";

std::mutex cards_mutex;
// Call with cards_mutex held. The list owns cards through pointers, so an EmuCard keeps its
// address when the vector grows or shrinks.
std::vector<std::unique_ptr<EmuCard>>& cards()
{
    static std::vector<std::unique_ptr<EmuCard>> list;
    return list;
}

// The root of the sandbox and the slot of a node path "<root>/dev/tqslot<n>".
bool split_node_path(const std::string& path, std::string& root, int& slot)
{
    // Searches from the end, as the root may contain the same text. "/tmp/a/dev/tqslot3" gives
    // root "/tmp/a" and slot 3; a plain "/dev/tqslot3" gives an empty root.
    const size_t at = path.rfind(NODE_PREFIX);
    if (at == std::string::npos)
        return false;
    const std::string digits = path.substr(at + NODE_PREFIX.size());
    if (digits.size() != 1 || digits[0] < '0' || digits[0] > '7')
        return false;
    root = path.substr(0, at);
    slot = digits[0] - '0';
    return true;
}

// The first line of an attribute file read with base 16 or 10; false when
// the file is missing or the line holds no number.
bool read_attribute(const std::string& path, int base, unsigned long long& value)
{
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line))
        return false;
    // strtoull reports overflow only through errno and does not clear it on success, so an old
    // value would look like a failure.
    errno = 0;
    char* end = nullptr;
    value = std::strtoull(line.c_str(), &end, base);
    return end != line.c_str() && errno == 0;
}

unsigned highest_core(unsigned long long mask)
{
    // The result is the highest set bit plus one, not the number of set bits: mask 0x5 gives 3.
    unsigned n = 0;
    for (unsigned i = 0; i < MAX_CORES; ++i)
        if (mask & (1ull << i))
            n = i + 1;
    return n;
}

}  // namespace

std::string emu_card_sysfs_dir(int slot)
{
    return "/devices/virtual/tq/tqslot" + std::to_string(slot);
}

EmuCard* emu_card_open(const char* path, int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return nullptr;
    // The process's mappings change around an open.
    emu_windows_forget(nullptr);
    // Held until the new card is listed, so two threads opening one file cannot both create it.
    std::lock_guard<std::mutex> lock(cards_mutex);
    for (auto& c : cards()) {
        if (c->dev == st.st_dev && c->ino == st.st_ino) {
            ++c->opens;
            return c.get();
        }
    }
    std::string root;
    int slot = 0;
    if (!split_node_path(path, root, slot)) {
        errno = ENODEV;
        return nullptr;
    }
    const std::string dir = root + "/sys" + emu_card_sysfs_dir(slot) + "/";
    unsigned long long mask = 0, gib = 0;
    if (!read_attribute(dir + "cores_enable", 16, mask) || !read_attribute(dir + "memory_size", 10, gib)) {
        errno = ENODEV;
        return nullptr;
    }
    mask &= (1ull << MAX_CORES) - 1;
    // The upper bound of 2^18 GiB is 2^48 bytes, so the multiplication by GIB below cannot
    // overflow.
    if (mask == 0 || gib == 0 || gib > (1ull << 18)) {
        errno = ENODEV;
        return nullptr;
    }
    auto card = std::make_unique<EmuCard>();
    card->dev = st.st_dev;
    card->ino = st.st_ino;
    card->slot = slot;
    card->cores_enable = mask;
    card->memory_bytes = gib * GIB;
    card->node = sw_tq_init(highest_core(mask), 0, 0);
    card->node->node_num = unsigned(slot);
    kisim_init_tqmaa(kisim_get_memory(card->node), 0, card->memory_bytes);
    card->opens = 1;
    cards().push_back(std::move(card));
    // From now on the device layer's accesses may land on an emulated card.
    // A hook already installed (one that passes accesses on to this one)
    // stays.
    const CardAccessHook* none = nullptr;
    card_access_hook.compare_exchange_strong(none, emu_card_access_hook());
    // card was emptied by the move, so the pointer comes from the list, whose last entry is still
    // this card under the lock.
    return cards().back().get();
}

void emu_card_close(EmuCard* card)
{
    emu_windows_forget(nullptr);
    std::lock_guard<std::mutex> lock(cards_mutex);
    if (card != nullptr && card->opens > 0)
        --card->opens;
}

Node* emu_card_node(const EmuCard* card)
{
    return card ? card->node : nullptr;
}

EmuCard* emu_card_find(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 ? emu_card_by_file(st.st_dev, st.st_ino) : nullptr;
}

// Does not count as an open: the pointer is good only until the card is released as idle.
EmuCard* emu_card_by_file(dev_t dev, ino_t ino)
{
    std::lock_guard<std::mutex> lock(cards_mutex);
    for (auto& c : cards())
        if (c->dev == dev && c->ino == ino)
            return c.get();
    return nullptr;
}

EmuWindow emu_card_window(const void* address)
{
    return emu_windows_find(address);
}

void emu_cards_release_idle()
{
    // Takes ownership of the idle cards, so once the lock is dropped no open can find them while
    // they are torn down.
    std::vector<std::unique_ptr<EmuCard>> idle;
    {
        std::lock_guard<std::mutex> lock(cards_mutex);
        auto& list = cards();
        for (auto it = list.begin(); it != list.end();) {
            if ((*it)->opens == 0) {
                idle.push_back(std::move(*it));
                it = list.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Outside the card lock: the window lookup takes it under its own lock.
    for (auto& card : idle) {
        // Windows are dropped before the node they lead to is destroyed.
        emu_windows_forget(card.get());
        sw_tq_fini(card->node);
    }
}
