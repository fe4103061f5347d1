// The card log and the cores' execution trace files. Reopening replaces the
// file: the old one is closed, never leaked or left open beside the new one.
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "kisim/ki_core.h"
#include "kisim/ki_node.h"

bool Core::open_log(const char* path)
{
    FILE* f = path ? std::fopen(path, "w") : nullptr;
    const int err = errno;
    const auto lock = lock_from_outside();
    if (trace_file)
        std::fclose(trace_file);
    trace_file = f;
    trace_error = 0;
    errno = err;
    return f != nullptr;
}

bool Core::close_log()
{
    const auto lock = lock_from_outside();
    if (!trace_file)
        return false;
    int err = trace_error;
    if ((std::fflush(trace_file) != 0 || std::ferror(trace_file)) && err == 0)
        err = errno != 0 ? errno : EIO;
    if (std::fclose(trace_file) != 0 && err == 0)
        err = errno != 0 ? errno : EIO;
    trace_file = nullptr;
    trace_error = 0;
    errno = err;
    return err == 0;
}

int Node::open_log(const char* path)
{
    FILE* f = path ? std::fopen(path, "w") : nullptr;
    if (f)
        std::setvbuf(f, nullptr, _IOLBF, 0);
    std::lock_guard<std::mutex> lock(mutex);
    if (log_file)
        std::fclose(log_file);
    log_file = f;
    return f ? 1 : 0;
}
