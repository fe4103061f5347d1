// The card access primitives beside Device::pointer_cpy.
#pragma once

#include "device/device_access_hook.h"

// One locked read-modify-write on the card memory at target (a BAR01
// address): 64 bits wide when size is 8, 32 bits otherwise. Returns the old
// content (zero-extended for 32 bits).
unsigned long long pio_atomic(void* target, PioAtomicOp op, unsigned size, unsigned long long value,
                              unsigned long long compare);
