// One run per card at a time. Each card has a lock file in the result
// directory ("ft_tq%d.lock"), which the driving process locks (flock) for
// its whole run and in which it writes its process id. The card processes it
// forks share the lock, and the kernel drops it when the last of them ends:
// a lock file left by a run that died never blocks the next one.
#pragma once

#include <string>
#include <vector>

// Takes the lock of every card; "" when all are taken, else the line that
// refuses the run, such as "card 1 in use by pxrun process 27045" (the locks
// taken so far are kept until the process ends).
std::string lock_cards(const std::vector<int>& cards);
