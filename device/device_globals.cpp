// The process-wide state of the device layer, shared by every Device object
// and read by the monitor's shutdown sweeper.
#include "device/device.h"

tqdl_handle_struct* gFD[DEVICE_SLOTS] = {};
std::vector<unsigned long long> paddr_list[DEVICE_SLOTS];
std::vector<unsigned long long> paddr_list4trans[DEVICE_SLOTS];
std::recursive_mutex gFD_mutex;
