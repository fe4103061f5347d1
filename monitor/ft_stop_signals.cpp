/*
 * Builds the stop-signal lists from the process's current signal dispositions. SIGTERM and SIGINT
 * are always included, the IGNORABLE ones only while not ignored; nothing is cached, so each call
 * queries them again.
 */
#include "monitor/ft_stop_signals.h"

#include <cstring>

namespace {

// The stop signals that an ignore at pxrun's start keeps from stopping it.
constexpr int IGNORABLE[] = {SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2};

bool ignored(int sig)
{
    struct sigaction current = {};
    // The null new action makes sigaction report the disposition without changing it. A failed
    // query counts as not ignored.
    return sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

sigset_t ignored_stop_signals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : IGNORABLE)
        if (ignored(sig))
            sigaddset(&set, sig);
    return set;
}

std::vector<int> stop_signals()
{
    std::vector<int> signals = {SIGTERM, SIGINT};
    for (int sig : IGNORABLE)
        if (!ignored(sig))
            signals.push_back(sig);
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
