// The monitor's orderly exit without its 3-second wait for the shutdown
// sweeper, which these tests do not start: the device layer's fatal errors
// end a death test at once. Weak, so the monitor's own definition takes its
// place wherever the linker brings it in.
#include <cstdio>
#include <cstdlib>

#include "monitor/ft_shutdown.h"

__attribute__((weak)) void exit_pxrun(int status)
{
    std::puts(status ? "PXR: pxrun finished abnormally by SIGTERM." : "PXR: pxrun finished.");
    std::fflush(stdout);
    std::_Exit(status);
}
