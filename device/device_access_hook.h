// The one hook of the device layer's card accesses.
//
// Every access to a mapped window goes through Device::pointer_cpy or, for
// the locked read-modify-writes of PIO lists, pio_atomic. With a real card
// the hook is null and both are plain loads and stores of the requested
// width. A card that is not there (an emulation behind the device library)
// installs a hook that performs the accesses aimed at its windows.
#pragma once

#include <atomic>

enum class PioAtomicOp {
    FETCH_ADD,      // old := *target; *target := old + value
    SWAP,           // old := *target; *target := value
    COMPARE_SWAP,   // old := *target; *target := value when old == compare
};

struct CardAccessHook {
    // Moves size (1, 2, 4 or 8) bytes from source to destination when one
    // of them lies in a window the hook serves; false, touching nothing,
    // when neither does.
    bool (*copy)(void* destination, const void* source, unsigned size);
    // One locked operation of size 4 or 8 bytes on target; the old content
    // goes to *old. False when target lies in no window the hook serves.
    bool (*atomic)(void* target, PioAtomicOp op, unsigned size, unsigned long long value,
                   unsigned long long compare, unsigned long long* old);
};

inline std::atomic<const CardAccessHook*> card_access_hook{nullptr};
