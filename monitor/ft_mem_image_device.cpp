// The card-memory store of a memory image on a real card. Kept apart from
// the model side: the device interface and the simulator's register
// records each name the descriptor counts.
#include "device/device.h"
#include "monitor/ft_mem_image.h"

// The call only forwards; the dynamic-type check of the undefined-behaviour
// sanitizer would tie this file to the run-time type data of the whole
// device layer.
__attribute__((no_sanitize("vptr"))) void image_write_to_card(Device* device, unsigned long long address, unsigned long long unit, int card,
                         unsigned width, unsigned page_mode)
{
    device->write_bar01(address, unit, card, static_cast<int>(width), page_mode);
}
