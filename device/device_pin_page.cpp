// One host page pinned and released through the device library.
#include <unistd.h>

#include "device/device.h"

unsigned long long Device::pin_page(tqdl_handle_struct* handle, unsigned long long address, int* status)
{
    *status = 0;
    return tqdl_get_dma_address2(handle, address, getpid(), 1, 0, status);
}

int Device::release_page(tqdl_handle_struct* handle, unsigned long long address)
{
    return tqdl_release_pindown_page2(handle, address);
}
