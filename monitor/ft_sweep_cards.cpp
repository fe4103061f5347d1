// The shutdown sweeper's part of the device layer's state: the pinned host
// pages and the open cards of the process.
#include <cstdio>
#include <mutex>

#include "device/device.h"
#include "monitor/ft_shutdown.h"

void forget_open_cards()
{
    std::lock_guard<std::recursive_mutex> lock(gFD_mutex);
    for (tqdl_handle_struct*& handle : gFD)
        handle = nullptr;
}

// The handle is cleared and the lists emptied once they are released, so the
// driving thread, which may still run, never uses a closed card.
void release_card(int card)
{
    std::lock_guard<std::recursive_mutex> lock(gFD_mutex);
    tqdl_handle_struct* handle = gFD[card];
    if (handle == nullptr)
        return;
    for (const auto* list : {&paddr_list[card], &paddr_list4trans[card]})
        for (const unsigned long long address : *list)
            if (tqdl_release_pindown_page2(handle, address) != 0)
                std::printf("PXR: [Error] fail to release FD%d page.  at %016llx\n", card, address);
    paddr_list[card].clear();
    paddr_list4trans[card].clear();
    tqdl_close_tq(handle);
    gFD[card] = nullptr;
}
