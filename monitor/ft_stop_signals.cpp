#include "monitor/ft_stop_signals.h"

#include <cstring>

bool hangup_ignored()
{
    struct sigaction current = {};
    return sigaction(SIGHUP, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

std::vector<int> stop_signals()
{
    std::vector<int> signals = {SIGTERM, SIGINT};
    if (!hangup_ignored())
        signals.push_back(SIGHUP);
    return signals;
}

sigset_t stop_signal_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : stop_signals())
        sigaddset(&set, sig);
    return set;
}

std::string signal_name(int sig)
{
    if (const char* abbreviation = sigabbrev_np(sig))
        return std::string("SIG") + abbreviation;
    return "signal " + std::to_string(sig);
}
