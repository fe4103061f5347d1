// The card log and the cores' execution trace files. Reopening replaces the
// file: the old one is closed, never leaked or left open beside the new one.
#include <cstdio>
#include <mutex>

#include "kisim/ki_core.h"
#include "kisim/ki_node.h"

bool Core::open_log(const char* path)
{
    FILE* f = path ? std::fopen(path, "w") : nullptr;
    const auto lock = lock_from_outside();
    if (trace_file)
        std::fclose(trace_file);
    trace_file = f;
    return f != nullptr;
}

bool Core::close_log()
{
    const auto lock = lock_from_outside();
    if (!trace_file)
        return false;
    const int rc = std::fclose(trace_file);
    trace_file = nullptr;
    return rc == 0;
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
