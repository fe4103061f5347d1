// The logs a monitor process keeps open from test to test (the card logs).
// A process that ends early, with no time to close them, writes what they
// hold first, checked: a report line must never be lost unnoticed.
#pragma once

#include <cstdio>
#include <string>

// From now on log, a stream of path, is flushed by flush_kept_logs.
void keep_log_open(FILE* log, const std::string& path);
// Closes log, a stream of path kept open, checked (Util::close_checked);
// false when anything written to it was lost.
bool close_kept_log(FILE* log, const std::string& path);
// Flushes every log kept open, checked (Util::flush_checked).
void flush_kept_logs();
