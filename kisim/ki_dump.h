// Helpers shared by the state-dump writers (ki_dump*.cpp): one register line
// of a test description, the file part of a dump prefix, and the files the
// writers create.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "kisim/ki_types.h"

// One register line, indented by ten: "          <name>: <16 hex digits> \n".
void dump_svr_sub(FILE* f, const char* name, const data_t* value);

// The part of path after its last '\\'; without one, after its last '/';
// without either, the whole path.
std::string GetFileName(const std::string& path);

struct dump_file_closer {
    void operator()(FILE* f) const { std::fclose(f); }
};
using dump_file_t = std::unique_ptr<FILE, dump_file_closer>;

// Creates or truncates path for writing; null when it cannot be opened.
inline dump_file_t open_dump_file(const std::string& path)
{
    return dump_file_t(std::fopen(path.c_str(), "w"));
}
