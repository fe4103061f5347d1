// Expected text files of the dump tests.
//
// A golden file holds the expected bytes, except that a run of register
// lines that differ only in their number is written as one line
//
//   <indent>@@ <name format> <first> <last> [<first2> <last2>] <value>
//
// which stands for the lines "<indent><name>: <value> \n" for every number
// (or pair of numbers, the first outer) in the inclusive ranges.
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef KISIM_TEST_DATA_DIR
#error "KISIM_TEST_DATA_DIR must name tests/kisim/data"
#endif

inline std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string expand_golden_line(const std::string& line)
{
    const std::string::size_type at = line.find("@@ ");
    if (at == std::string::npos || line.find_first_not_of(' ') != at)
        return line + "\n";
    const std::string indent = line.substr(0, at);
    std::istringstream in(line.substr(at + 3));
    std::string format;
    std::vector<std::string> words;
    in >> format;
    for (std::string w; in >> w;)
        words.push_back(w);
    const std::string value = words.back();
    std::vector<int> n;
    for (std::size_t i = 0; i + 1 < words.size(); ++i)
        n.push_back(std::stoi(words[i]));
    const bool two = n.size() == 4;
    if (!two)
        n.insert(n.end(), {0, 0});
    std::string out;
    char name[64];
    for (int a = n[0]; a <= n[1]; ++a)
        for (int b = n[2]; b <= n[3]; ++b) {
            if (two)
                std::snprintf(name, sizeof name, format.c_str(), a, b);
            else
                std::snprintf(name, sizeof name, format.c_str(), a);
            out += indent + name + ": " + value + " \n";
        }
    return out;
}

// The first line where actual and expected differ, or "" when they are equal;
// the files are too long to show whole.
inline std::string first_difference(const std::string& actual, const std::string& expected)
{
    std::istringstream a(actual), e(expected);
    std::string la, le;
    for (int n = 1;; ++n) {
        const bool more_a = bool(std::getline(a, la));
        const bool more_e = bool(std::getline(e, le));
        if (!more_a && !more_e)
            return actual == expected ? "" : "line endings differ at the end";
        if (la != le || more_a != more_e)
            return "line " + std::to_string(n) + ": got \"" + (more_a ? la : "<end>") +
                   "\", expected \"" + (more_e ? le : "<end>") + "\"";
    }
}

// The expected text of data/<name>.
inline std::string read_golden(const std::string& name)
{
    std::istringstream in(read_file(std::string(KISIM_TEST_DATA_DIR) + "/" + name));
    std::string out;
    for (std::string line; std::getline(in, line);)
        out += expand_golden_line(line);
    return out;
}
