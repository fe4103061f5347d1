// The monitor's orderly exit, for test programs that link the device layer
// without the monitor's process life. Weak: the monitor's own definition
// takes its place where it is linked.
#include <cstdio>
#include <cstdlib>

#include "device/device.h"

__attribute__((weak)) void exit_pxrun(int status)
{
    std::puts(status ? "PXR: pxrun finished abnormally by SIGTERM." : "PXR: pxrun finished.");
    std::fflush(stdout);
    std::_Exit(status);
}
