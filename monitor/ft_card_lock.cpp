#include "monitor/ft_card_lock.h"

#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "monitor/ft_mon.h"
#include "monitor/ft_paths.h"
#include "monitor/ft_program.h"
#include "monitor/ft_util.h"

namespace {

// The locks this process holds, per card; open for the rest of the process
// and for the card processes it forks. The card tools never see them (they
// are closed on exec).
FILE* held[MAX_CARDS];

// The process id that the holder wrote; "" when there is none yet.
std::string holder_of(FILE* lock)
{
    char text[32] = {};
    const ssize_t n = pread(fileno(lock), text, sizeof text - 1, 0);
    std::string id;
    for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
        id += text[i];
    return id;
}

// The holder named is a process that exists now.
bool lives(const std::string& id)
{
    return !id.empty() && id.size() <= 9 && process_exists(static_cast<pid_t>(std::stol(id)));
}

// Only the message of a refused run reads the id: a file that cannot take
// it (a full disk) is left empty, and the lock still holds.
void write_holder(FILE* lock)
{
    const std::string id = std::to_string(getpid()) + "\n";
    if (ftruncate(fileno(lock), 0) == 0 && pwrite(fileno(lock), id.data(), id.size(), 0) != ssize_t(id.size()))
        (void)!ftruncate(fileno(lock), 0);
}

}  // namespace

std::string lock_cards(const std::vector<int>& cards)
{
    for (int card : cards) {
        const std::string path = ft_card_lock_path(card);
        FILE* lock = Util::ft_fopen(path.c_str(), "r+");
        if (lock == nullptr)
            return "cannot open lock file " + path + ": " + std::strerror(errno);
        if (flock(fileno(lock), LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK)
                return "cannot lock " + path + ": " + std::strerror(errno);
            const std::string holder = holder_of(lock);
            std::fclose(lock);
            return "card " + std::to_string(card) + " in use by " +
                   (lives(holder) ? "pxrun process " + holder : "another pxrun process");
        }
        write_holder(lock);
        held[card] = lock;
    }
    return "";
}

void keep_card_locks(const std::vector<int>& cards)
{
    for (int card = 0; card < MAX_CARDS; ++card)
        if (held[card] != nullptr && std::find(cards.begin(), cards.end(), card) == cards.end()) {
            std::fclose(held[card]);
            held[card] = nullptr;
        }
}

void claim_card_locks()
{
    for (FILE* lock : held)
        if (lock != nullptr)
            write_holder(lock);
}
