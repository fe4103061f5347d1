// A card process and the pxrun process that drives it. A card process whose
// driver ends without stopping it (killed by SIGKILL, say) must not run on
// unseen to the end of its pass: the kernel tells it (SIGTERM as its
// parent-death signal), and it stops in order as for any stop signal.
#pragma once

#include <sys/types.h>

#include <vector>

// Called in a card process as soon as it is forked, with the process id of
// the driver that forked it and the cards it runs.
void become_card_process(pid_t driving, const std::vector<int>& cards);

// True in a card process whose driving process has ended.
bool driver_has_ended();
// The driving process of a card process; 0 in any other process.
pid_t driving_process();
