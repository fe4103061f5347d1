#include "monitor/ft_driver_link.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "monitor/ft_card_lock.h"

namespace {

pid_t driver = 0;

}  // namespace

void become_card_process(pid_t driving, const std::vector<int>& cards)
{
    driver = driving;
    keep_card_locks(cards);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The driver may have ended before the request was made.
    if (getppid() != driver)
        kill(getpid(), SIGTERM);
}

bool driver_has_ended()
{
    return driver != 0 && getppid() != driver;
}

pid_t driving_process()
{
    return driver;
}
