// Host pages pinned for the card's DMA, recorded per slot so that closing
// the card, or the shutdown sweeper, can release them.
#include <cerrno>
#include <cstring>

#include "device/device.h"
#include "monitor/ft_mon.h"
#include "monitor/ft_shutdown.h"
#include "monitor/ft_util.h"

namespace {

enum PinMode { PIN_FORGET = 1, PIN_RELEASE = 2 };

// virt2phys and virt2phys4trans are one operation on two lists, which differ
// only in the release failure message.
unsigned long long pin_operation(Device& dev, Util* util, std::vector<unsigned long long>& list, bool with_errno,
                                 unsigned long long address, tqdl_handle_struct* handle, int mode, int slot)
{
    {
        std::lock_guard<std::recursive_mutex> lock(gFD_mutex);
        if (mode == PIN_FORGET) {
            list.clear();
            return 1;
        }
        if (mode == PIN_RELEASE) {
            for (unsigned long long paddr : list) {
                if (dev.release_page(handle, paddr) == 0)
                    continue;
                if (with_errno)
                    util->output_mes("PXR: [Error] fail to release FD%d page. %s at %016llx\n", slot,
                                     strerror(errno), paddr);
                else
                    util->output_mes("PXR: [Error] fail to release FD%d page. at %016llx\n", slot, paddr);
            }
            list.clear();
            return 1;
        }
        // The sweeper releases the pins once: a page pinned after it began
        // would stay pinned, for a card it has closed. The process is
        // ending; the lock is left to the sweeper.
        if (!sweep_begun()) {
            int status = 0;
            const unsigned long long paddr = dev.pin_page(handle, address, &status);
            if (status == 0 && paddr != 0) {
                list.push_back(paddr);
                return paddr;
            }
        }
    }
    if (sweep_begun())
        await_process_end();
    // A page that is not pinned must never reach a DMA descriptor. The lock
    // is released first: the shutdown sweeper takes it.
    util->output_err("PXR: [Error] %s: cannot pin host page %016llx of tq%d for DMA.\n", dev.monitor->FT_NAME.c_str(),
                     address, slot);
    exit_pxrun(1);
}

}  // namespace

unsigned long long Device::virt2phys(unsigned long long address, tqdl_handle_struct* handle, int mode, int slot)
{
    return pin_operation(*this, util(), paddr_list[slot], true, address, handle, mode, slot);
}

unsigned long long Device::virt2phys4trans(unsigned long long address, tqdl_handle_struct* handle, int mode,
                                           int slot)
{
    return pin_operation(*this, util(), paddr_list4trans[slot], false, address, handle, mode, slot);
}
