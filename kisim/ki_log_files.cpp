// The card log and the cores' execution trace files. Reopening replaces the
// file: the old one is closed, never leaked or left open beside the new one,
// and a failure of its writes or its close is given to the caller as a
// failure of any close is.
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "kisim/ki_core.h"
#include "kisim/ki_node.h"

namespace {

// Flushes and closes f: 0, or the errno of its first failure; first_error
// is that of a write that failed before.
int close_stream(FILE* f, int first_error)
{
    int err = first_error;
    errno = 0;
    if ((std::fflush(f) != 0 || std::ferror(f)) && err == 0)
        err = errno != 0 ? errno : EIO;
    errno = 0;
    if (std::fclose(f) != 0 && err == 0)
        err = errno != 0 ? errno : EIO;
    return err;
}

}  // namespace

bool Core::open_log(const char* path)
{
    FILE* f = path ? std::fopen(path, "w") : nullptr;
    const int open_error = errno;
    const auto lock = lock_from_outside();
    const int replaced_error = trace_file ? close_stream(trace_file, trace_error) : 0;
    trace_file = f;
    trace_error = 0;
    errno = replaced_error != 0 ? replaced_error : open_error;
    return f != nullptr && replaced_error == 0;
}

bool Core::close_log()
{
    const auto lock = lock_from_outside();
    if (!trace_file)
        return false;
    const int err = close_stream(trace_file, trace_error);
    trace_file = nullptr;
    trace_error = 0;
    errno = err;
    return err == 0;
}

int Node::open_log(const char* path)
{
    FILE* f = path ? std::fopen(path, "w") : nullptr;
    const int open_error = errno;
    if (f)
        std::setvbuf(f, nullptr, _IOLBF, 0);
    std::lock_guard<std::mutex> lock(mutex);
    const int replaced_error = log_file ? close_stream(log_file, 0) : 0;
    log_file = f;
    errno = replaced_error != 0 ? replaced_error : open_error;
    return f != nullptr && replaced_error == 0 ? 1 : 0;
}
