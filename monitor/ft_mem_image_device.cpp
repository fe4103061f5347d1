// The card-memory store of a memory image on a real card: the one place the
// image writer reaches into the device layer.
#include "device/device.h"
#include "monitor/ft_mem_image.h"

bool image_write_to_card(Device* device, unsigned long long address, unsigned long long unit, int card,
                         unsigned width, unsigned page_mode, std::string& problem)
{
    if (device->write_bar01(address, unit, card, static_cast<int>(width), page_mode) != 0)
        return true;
    problem = device->outside_window_text(BAR01, address, width);
    return false;
}
