// The single-width accesses of the card windows.
#include <cstdint>

#include "device/device.h"
#include "device/device_access.h"

namespace {

// Window addresses may be unaligned (card memory byte offsets); the types
// say so, and each access stays one load or store of its width.
typedef uint16_t __attribute__((aligned(1), may_alias)) u16_any;
typedef uint32_t __attribute__((aligned(1), may_alias)) u32_any;
typedef uint64_t __attribute__((aligned(1), may_alias)) u64_any;

// Both sides are volatile so the compiler can neither drop, merge nor split the access, which
// matters when either pointer is a card window.
template <typename T>
void move(void* destination, const void* source)
{
    *static_cast<volatile T*>(destination) = *static_cast<const volatile T*>(source);
}

template <typename T>
unsigned long long atomic_op(void* target, PioAtomicOp op, T value, T compare)
{
    T* p = static_cast<T*>(target);
    switch (op) {
    case PioAtomicOp::FETCH_ADD: return __atomic_fetch_add(p, value, __ATOMIC_SEQ_CST);
    case PioAtomicOp::SWAP: return __atomic_exchange_n(p, value, __ATOMIC_SEQ_CST);
    case PioAtomicOp::COMPARE_SWAP:
        // On a mismatch the builtin writes the current content into compare; on a match compare
        // already equals it. Returning compare therefore gives the old content either way: with 5
        // at the target and compare 7, nothing is stored and 5 is returned.
        __atomic_compare_exchange_n(p, &compare, value, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
        return compare;
    }
    return 0;
}

}  // namespace

void Device::pointer_cpy(void* destination, const void* source, unsigned size)
{
    // Any other size is dropped silently, before the hook can see it, and destination keeps its
    // content.
    if (size != 1 && size != 2 && size != 4 && size != 8)
        return;
    if (const CardAccessHook* hook = card_access_hook.load(std::memory_order_acquire))
        if (hook->copy(destination, source, size))
            return;
    switch (size) {
    case 1: move<uint8_t>(destination, source); break;
    case 2: move<u16_any>(destination, source); break;
    case 4: move<u32_any>(destination, source); break;
    case 8: move<u64_any>(destination, source); break;
    }
}

unsigned long long pio_atomic(void* target, PioAtomicOp op, unsigned size, unsigned long long value,
                              unsigned long long compare)
{
    // Every size but 8 becomes 4, so the hook sees only the two widths it is declared for.
    const unsigned width = size == 8 ? 8 : 4;
    unsigned long long old = 0;
    if (const CardAccessHook* hook = card_access_hook.load(std::memory_order_acquire))
        if (hook->atomic(target, op, width, value, compare, &old))
            return old;
    if (width == 8)
        return atomic_op<uint64_t>(target, op, value, compare);
    // Only the low halves of value and compare count here, and an addition wraps at 32 bits:
    // 0xFFFFFFFF plus 1 stores 0 and returns 0xFFFFFFFF.
    return atomic_op<uint32_t>(target, op, uint32_t(value), uint32_t(compare));
}
