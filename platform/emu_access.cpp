#include "platform/emu_access.h"

#include <cstring>
#include <mutex>

#include "kisim/ki_core.h"
#include "kisim/ki_mem.h"
#include "kisim/ki_node.h"
#include "kisim/ki_regs.h"
#include "kisim/kisim.h"
#include "platform/emu_card.h"

namespace {

using u64 = unsigned long long;

constexpr u64 ALL_ONES = ~0ull;
constexpr u64 CR_FUNCTION_WINDOW = 0x280000;       // BAR4: communication-register operations
constexpr u64 CR_FUNCTION_WINDOW_END = 0x2C0000;
constexpr u64 EXS_WORD_END = 8;                     // EXS: the first word of a core's BAR4 slot

u64 load_le(const void* p, unsigned size)
{
    u64 v = 0;
    std::memcpy(&v, p, size);
    return v;
}

// The lock that keeps the card's threads off a register word: the core's
// mutex for a core's records, the card's for the card records.
std::unique_lock<std::mutex> lock_word(Node& node, unsigned bar, u64 offset)
{
    Core* core = nullptr;
    if (bar == 2 && offset < BAR2_COMMON_OFFSET)
        core = node.core_at(unsigned(offset / BAR2_CORE_STRIDE) & 31);
    else if (bar == 4 && offset < BAR4_COMMON_OFFSET)
        core = node.core_at(unsigned(offset / BAR4_CORE_STRIDE) & 31);
    else
        return std::unique_lock<std::mutex>(node.mutex);
    return core ? core->lock_from_outside() : std::unique_lock<std::mutex>();
}

bool in_cr_window(unsigned bar, u64 offset)
{
    return bar == 4 && offset >= CR_FUNCTION_WINDOW && offset < CR_FUNCTION_WINDOW_END;
}

// One register word in host order; all ones when the card refuses it.
u64 read_word(Node& node, unsigned bar, u64 word)
{
    u64 v = 0;
    if (in_cr_window(bar, word))
        return node.read_cr_data(word, &v) == 0 ? v : ALL_ONES;
    // The window view gives the byte at the lowest address most significant.
    if (node.read_gs_data(word, &v, 8, 0, bar) != 0)
        return ALL_ONES;
    return __builtin_bswap64(v);
}

bool is_exs_word(unsigned bar, u64 word)
{
    return bar == 4 && word < BAR4_COMMON_OFFSET && word % BAR4_CORE_STRIDE < EXS_WORD_END;
}

// The model keeps outside writers off a running core's registers, but the
// host's store to EXS always lands, as on the card: it is how a core that
// does not finish is stopped. The caller holds the core's mutex, so the core
// thread is between two instructions and sleeps after a stopping store.
void write_word(Node& node, unsigned bar, u64 word, u64 value)
{
    if (in_cr_window(bar, word))
        node.write_cr_data(word, value);
    else
        node.write_gs_data(word, __builtin_bswap64(value), 8, bar, is_exs_word(bar, word) ? 1 : 0);
}

// The bytes [offset, offset + size) of a register window, word by word.
void register_access(Node& node, unsigned bar, u64 offset, unsigned size, unsigned char* bytes, bool write)
{
    for (u64 word = offset & ~7ull; word < offset + size; word += 8) {
        const u64 from = offset > word ? offset - word : 0;            // first byte in this word
        const u64 to = offset + size < word + 8 ? offset + size - word : 8;
        unsigned char* part = bytes + (word + from - offset);
        auto lock = lock_word(node, bar, word);
        u64 value = 0;
        if (!write || to - from < 8)
            value = read_word(node, bar, word);
        if (!write) {
            std::memcpy(part, reinterpret_cast<unsigned char*>(&value) + from, to - from);
            continue;
        }
        std::memcpy(reinterpret_cast<unsigned char*>(&value) + from, part, to - from);
        write_word(node, bar, word, value);
    }
}

// What a register store sets in motion on the card.
void after_register_store(Node& node, unsigned bar, u64 offset)
{
    if (bar != 4)
        return;
    if (offset < BAR4_COMMON_OFFSET) {
        if (is_exs_word(bar, offset & ~7ull))
            if (Core* core = node.core_at(unsigned(offset / BAR4_CORE_STRIDE) & 31))
                core_registers_updated(core);
    } else if (offset < CR_FUNCTION_WINDOW) {
        dma_registers_updated(&node);
    }
}

// Card memory behind a BAR01 offset, through the card's PCIATB.
void memory_access(Node& node, u64 offset, unsigned size, unsigned char* bytes, bool write)
{
    enum_page_size_t ps = PAGE_SIZE_NONE;
    if (write) {
        node.mem->write(offset, load_le(bytes, size), size, MEM_PCIATB, &ps, nullptr, &node);
        return;
    }
    u64 v = 0;
    if (node.mem->read(offset, &v, size, MEM_PCIATB, &ps, nullptr, &node) != 0)
        v = ALL_ONES;
    std::memcpy(bytes, &v, size);
}

bool access(const EmuWindow& w, unsigned size, unsigned char* bytes, bool write)
{
    Node& node = *emu_card_node(w.card);
    if (w.bar == 0) {
        memory_access(node, w.offset, size, bytes, write);
        return true;
    }
    register_access(node, w.bar, w.offset, size, bytes, write);
    if (write)
        after_register_store(node, w.bar, w.offset);
    return true;
}

bool copy(void* destination, const void* source, unsigned size)
{
    EmuWindow w = emu_card_window(destination);
    if (w.card != nullptr && w.offset + size <= w.length)
        return access(w, size, static_cast<unsigned char*>(const_cast<void*>(source)), true);
    w = emu_card_window(source);
    if (w.card != nullptr && w.offset + size <= w.length)
        return access(w, size, static_cast<unsigned char*>(destination), false);
    return false;
}

// A locked read-modify-write of card memory: the memory's mutex is held
// across both halves, as the card's atomic instructions hold it.
bool atomic(void* target, PioAtomicOp op, unsigned size, u64 value, u64 compare, u64* old)
{
    const EmuWindow w = emu_card_window(target);
    if (w.card == nullptr || w.bar != 0 || w.offset + size > w.length)
        return false;
    Node& node = *emu_card_node(w.card);
    const u64 mask = size == 8 ? ALL_ONES : 0xFFFFFFFFull;
    enum_page_size_t ps = PAGE_SIZE_NONE;
    std::lock_guard<std::mutex> lock(node.mem->get_mutex());
    u64 before = 0;
    if (node.mem->read(w.offset, &before, size, MEM_PCIATB | MEM_LOCKED, &ps, nullptr, &node) != 0) {
        *old = mask;
        return true;
    }
    u64 after = before;
    switch (op) {
    case PioAtomicOp::FETCH_ADD: after = (before + value) & mask; break;
    case PioAtomicOp::SWAP: after = value & mask; break;
    case PioAtomicOp::COMPARE_SWAP: after = before == (compare & mask) ? value & mask : before; break;
    }
    if (after != before || op != PioAtomicOp::COMPARE_SWAP)
        node.mem->write(w.offset, after, size, MEM_PCIATB | MEM_LOCKED, &ps, nullptr, &node);
    *old = before;
    return true;
}

constexpr CardAccessHook HOOK = {copy, atomic};

}  // namespace

const CardAccessHook* emu_card_access_hook()
{
    return &HOOK;
}
