// One run per card at a time. Each card has a lock file in the result
// directory ("ft_tq%d.lock"), which the driving process locks (flock) for
// its whole run and in which it writes its process id. The card processes it
// forks share the lock of their own cards, and the kernel drops it when the
// last of them ends: a lock file left by a run that died never blocks the
// next one.
#pragma once

#include <string>
#include <vector>

// Takes the lock of every card; "" when all are taken, else the line that
// refuses the run, such as "card 1 in use by pxrun process 27045" (the locks
// taken so far are kept until the process ends). The process named is one
// that lives; a lock file that names none gives "another pxrun process".
std::string lock_cards(const std::vector<int>& cards);

// In a card process: only the locks of its own cards are kept, so that a
// card is free as soon as the processes that run it have ended.
void keep_card_locks(const std::vector<int>& cards);
// In a card process that outlives its driving process: the lock files of
// its cards name it from now on, since it holds their locks alone.
void claim_card_locks();
