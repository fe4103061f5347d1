// The logs a monitor process keeps open from test to test.
#include "monitor/ft_kept_logs.h"

#include <map>
#include <mutex>

#include "monitor/ft_util.h"

namespace {

// Held while a log is flushed or closed, so that a flush never meets a
// closed stream.
std::mutex kept_mutex;
std::map<FILE*, std::string> kept;

}  // namespace

void keep_log_open(FILE* log, const std::string& path)
{
    std::lock_guard<std::mutex> lock(kept_mutex);
    kept[log] = path;
}

bool close_kept_log(FILE* log, const std::string& path)
{
    std::lock_guard<std::mutex> lock(kept_mutex);
    kept.erase(log);
    return Util::close_checked(log, path);
}

void flush_kept_logs()
{
    std::lock_guard<std::mutex> lock(kept_mutex);
    for (const auto& [log, path] : kept)
        Util::flush_checked(log, path);
}
