/*
 * Counts pins per host page in one table shared by the process and guarded by pins_mutex. The
 * first pin registers the page with the simulator and the last release withdraws it; addresses are
 * rounded down, so any address within a page names the same entry.
 */
#include "platform/tqdl_pins.h"

#include <sys/mman.h>

#include <map>
#include <mutex>

#include "kisim/kisim.h"

namespace {

constexpr unsigned long long PIN_PAGE = 0x1000;

struct Pin {
    unsigned count = 0;
    bool registered = false;    // the pin made the page reachable
};

std::mutex pins_mutex;
std::map<unsigned long long, Pin>& pins()
{
    static std::map<unsigned long long, Pin> table;
    return table;
}

bool mapped(unsigned long long page)
{
    // mincore fails for an unmapped page; the residency it reports is not used.
    unsigned char resident;
    return mincore(reinterpret_cast<void*>(page), PIN_PAGE, &resident) == 0;
}

}  // namespace

bool tqdl_pin_page(unsigned long long address)
{
    const unsigned long long page = address & ~(PIN_PAGE - 1);
    if (page == 0 || !mapped(page))
        return false;
    std::lock_guard<std::mutex> lock(pins_mutex);
    Pin& pin = pins()[page];
    // A failed registration still counts as a pin, but registered stays false, so the last release
    // leaves that range alone.
    if (pin.count++ == 0)
        pin.registered = kisim_register_host_range(reinterpret_cast<void*>(page), PIN_PAGE) == 0;
    return true;
}

bool tqdl_unpin_page(unsigned long long address)
{
    const unsigned long long page = address & ~(PIN_PAGE - 1);
    std::lock_guard<std::mutex> lock(pins_mutex);
    auto it = pins().find(page);
    if (it == pins().end())
        return false;
    if (--it->second.count == 0) {
        if (it->second.registered)
            kisim_unregister_host_range(reinterpret_cast<void*>(page));
        pins().erase(it);
    }
    return true;
}
