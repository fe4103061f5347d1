// Running a catalog: its option lines, the exclude lists, the grouping of
// test lines by FT file, and the FT files parsed one ahead of the one run.
#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kisim/ki_util.h"
#include "monitor/ft_catalog_groups.h"
#include "monitor/ft_mon.h"
#include "monitor/ft_paths.h"
#include "monitor/ft_shutdown.h"
#include "monitor/ft_text_line.h"
#include "monitor/ft_util.h"

namespace {

std::string without_newline(std::string line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

bool is_name_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

}  // namespace

// "OPT:name=value" or "OPT:name" after every blank is gone; the name is
// letters and "_" only, the value the rest of the line.
bool parse_catalog_option(std::string line, std::string& name, std::string& value, bool& valued)
{
    line = without_newline(std::move(line));
    Util::DeleteSpace(line);
    if (line.rfind("OPT:", 0) != 0)
        return false;
    size_t end = 4;
    while (end < line.size() && is_name_char(line[end]))
        ++end;
    name = line.substr(4, end - 4);
    if (name.empty())
        return false;
    valued = line.find('=') != std::string::npos;
    if (!valued)
        return true;
    if (end >= line.size() || line[end] != '=')
        return false;
    value = line.substr(end + 1);
    return !value.empty();
}

void FT_Monitor::analyze_catalog_option(const std::string& path)
{
    FILE* in = std::fopen(path.c_str(), "r");
    if (in == nullptr) {
        std::fprintf(stderr, "PXR: [Error] cannot open catalog file%s: %s\n", path.c_str(), std::strerror(errno));
        exit_pxrun(1);
    }
    static const struct {
        const char* name;
        unsigned long long bits;
    } flags[] = {{"err_abort", mode_bit(MODE_BIT_ERROR_ABORT)}, {"error_abort", mode_bit(MODE_BIT_ERROR_ABORT)},
                 {"verbose", mode_bit(MODE_BIT_VERBOSE)},       {"kisim_log", mode_bit(MODE_BIT_KISIM_LOG)},
                 {"RANDOM", mode_bit(MODE_BIT_RANDOM)}};
    std::string line;
    while (read_text_line(in, line)) {
        std::string name, value;
        bool valued = false;
        if (!parse_catalog_option(line, name, value, valued))
            continue;
        if (!valued) {
            if (name == "pio_trans")
                pio_trans = 1;
            for (const auto& f : flags)
                if (name == f.name)
                    mode |= f.bits;
            continue;
        }
        if (name == "loop")
            loop = static_cast<uint32_t>(std::atoi(value.c_str()));
        else if (name == "quick_mode")
            quick_mode = static_cast<uint32_t>(std::atoi(value.c_str()));
        else if (name == "exclude_list")
            exclude_list = value;
        else if (name == "err_info_mode")
            mode = (mode & ~MODE_ERR_INFO_BITS) | err_info_mode_bit(value);
    }
    std::fclose(in);
}

int FT_Monitor::make_exclude_list(std::list<std::string>& names, const std::string& paths)
{
    std::vector<std::string> files = split(paths, "/");
    const std::string default_list = ft_default_ex_list_path();
    if (access(default_list.c_str(), F_OK) == 0)
        files.push_back(default_list);
    for (const std::string& file : files) {
        FILE* in = std::fopen(file.c_str(), "r");
        if (in == nullptr) {
            util->output_err("PXR: [Error]  cannot open exclude_list \"%s\" ...: %s\n", file.c_str(), std::strerror(errno));
            return 0;
        }
        util->output_mes("PXR: found exclude Test List \"%s\". Applying...\n", file.c_str());
        std::string line;
        while (read_text_line(in, line)) {
            int ft = 0;
            int unit = 0;
            if (std::sscanf(line.c_str(), "FT%5d_U%d", &ft, &unit) != 2 || ft < 0 || unit < 0)
                continue;
            char name[32];
            std::snprintf(name, sizeof name, "FT%05d_U%03d", ft, unit);
            names.push_back(name);
        }
        std::fclose(in);
    }
    return 1;
}

// FT files: "FT" and a decimal number, ".orv", 11 or 12 characters.
bool is_ft_file_name(const std::string& name)
{
    if (name.size() != 11 && name.size() != 12)
        return false;
    int number = 0;
    int used = 0;
    return std::sscanf(name.c_str(), "FT%d%n", &number, &used) == 1 && name.substr(static_cast<size_t>(used)) == ".orv";
}

namespace {

bool selects_ft_file(const std::string& line, const std::string& ft_file)
{
    const std::string key = line.substr(0, line.find('_'));
    const std::string head = ft_file.substr(0, 7);
    return Util::strmatch(key.c_str(), head.c_str()) || key.substr(0, 7) == head;
}

}  // namespace

std::vector<CatalogGroup> group_catalog_lines(const std::vector<std::string>& lines,
                                              const std::vector<std::string>& ft_files)
{
    std::vector<CatalogGroup> groups;
    for (const std::string& line : lines) {
        for (const std::string& e : ft_files) {
            if (!selects_ft_file(line, e))
                continue;
            if (!groups.empty() && groups.back().ft_file == e)
                groups.back().lines.push_back(line);
            else
                groups.push_back({e, {line}});
        }
    }
    return groups;
}

void shuffle_groups(std::vector<CatalogGroup>& groups)
{
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    for (size_t i = 1; i < groups.size(); ++i)
        std::swap(groups[i], groups[static_cast<size_t>(std::rand()) % (i + 1)]);
}

namespace {

// The FT files of the directory in the order it lists them; false when it
// cannot be opened.
bool list_ft_files(const std::string& dir, std::vector<std::string>& names)
{
    DIR* d = opendir(dir.c_str());
    if (d == nullptr)
        return false;
    while (const dirent* e = readdir(d))
        if (is_ft_file_name(e->d_name))
            names.push_back(e->d_name);
    closedir(d);
    return true;
}

// The test lines of a catalog (lines beginning with "F"), newline removed,
// and their line numbers.
bool read_test_lines(const std::string& catalog, std::vector<std::string>& lines, std::vector<int>& numbers)
{
    FILE* in = std::fopen(catalog.c_str(), "r");
    if (in == nullptr)
        return false;
    std::string line;
    for (int number = 1; read_text_line(in, line); ++number)
        if (line[0] == 'F') {
            lines.push_back(without_newline(line));
            numbers.push_back(number);
        }
    std::fclose(in);
    return true;
}

// A test line that names no test (a typo) would pass silently as a test
// that ran: it fails the cards, reported once per line in a process that
// runs the catalog again and again.
void report_line(FT_Monitor& m, const std::string& catalog, int number, const char* what, const std::string& line)
{
    static std::set<std::pair<std::string, int>> reported;
    if (!reported.insert({catalog, number}).second)
        return;
    m.util->output_err("PXR: [Error] catalog %s, line %d: %s %s\n", catalog.c_str(), number, what, line.c_str());
    for (const auto& [card, cores] : m.active_cores)
        record_card_failure(card);
}

// Whether each line selects an FT file: a line selects by its text alone,
// so it does exactly when its text is in a group.
std::vector<bool> lines_in_groups(const std::vector<std::string>& lines, const std::vector<CatalogGroup>& groups)
{
    std::set<std::string_view> grouped;
    for (const CatalogGroup& g : groups)
        grouped.insert(g.lines.begin(), g.lines.end());
    std::vector<bool> selecting(lines.size());
    for (size_t i = 0; i < lines.size(); ++i)
        selecting[i] = grouped.contains(lines[i]);
    return selecting;
}

// The tests of a catalog pass as counted before any FT file is read: one
// for each line and FT file it selects.
int32_t line_selections(const std::vector<CatalogGroup>& groups)
{
    size_t selections = 0;
    for (const CatalogGroup& g : groups)
        selections += g.lines.size();
    return static_cast<int32_t>(selections);
}

void report_lines_without_ft_file(FT_Monitor& m, const std::string& catalog, const std::vector<std::string>& lines,
                                  const std::vector<int>& numbers, const std::vector<bool>& selecting)
{
    for (size_t i = 0; i < lines.size(); ++i)
        if (!selecting[i])
            report_line(m, catalog, numbers[i], "no FT file for", lines[i]);
}

// After a whole pass: a line that names FT files but no test document in
// them. A test skipped on purpose (skip rules, exclude lists, a card-pair
// test left to the pair pass) was selected all the same.
void report_lines_without_test(FT_Monitor& m, const std::string& catalog, const std::vector<std::string>& lines,
                               const std::vector<int>& numbers, const std::vector<bool>& selecting)
{
    for (size_t i = 0; i < lines.size(); ++i)
        if (selecting[i] && !m.answered_lines.contains(lines[i]))
            report_line(m, catalog, numbers[i], "no test document for", lines[i]);
}

}  // namespace

int FT_Monitor::exec_catalog(const std::string& catalog, const std::string& /*int_file*/)
{
    parse_slot = -1;

    analyze_catalog_option(catalog);
    if (make_exclude_list(exclude_names, exclude_list) == 0)
        exit_pxrun(1);

    const std::string dir = ft_ft_dir();
    std::vector<std::string> ft_files;
    if (!list_ft_files(dir, ft_files)) {
        util->output_err("failed to access %s: %s.\n", dir.c_str(), std::strerror(errno));
        exit_pxrun(1);
    }
    util->output_mes("Successfully opened %s.\n", dir.c_str());

    std::vector<std::string> lines;
    std::vector<int> numbers;
    if (!read_test_lines(catalog, lines, numbers)) {
        std::fprintf(stderr, "PXR: [Error] cannot open catalog file%s: %s\n", catalog.c_str(), std::strerror(errno));
        return 1;
    }
    std::vector<CatalogGroup> groups = group_catalog_lines(lines, ft_files);
    begin_catalog_progress(line_selections(groups));
    const std::vector<bool> selecting = lines_in_groups(lines, groups);
    report_lines_without_ft_file(*this, catalog, lines, numbers, selecting);
    answered_lines.clear();
    if (mode & mode_bit(MODE_BIT_RANDOM))
        shuffle_groups(groups);

    int result = 0;
    for (size_t k = 0; k < groups.size(); ++k) {
        const std::string path = dir + groups[k].ft_file;
        int next_slot;
        if (parse_slot == -1) {
            start_parse_or_parse_here(0, path, "PXR: [Error] failed to create thread.\n");
            parse_slot = 0;
            next_slot = 1;
        } else {
            next_slot = parse_slot;
            parse_slot = 1 - parse_slot;
        }
        if (k + 1 < groups.size())
            start_parse_or_parse_here(next_slot, dir + groups[k + 1].ft_file,
                                      "PXR: [Error] failed to create parsing thread.\n");

        std::list<std::string> patterns(groups[k].lines.begin(), groups[k].lines.end());
        result = ft_exec(path, patterns, exclude_names, 0);

        for (const auto& [card, cores] : test_cores)
            if (util->check_int_file(ft_int_file_path(card)) != 0) {
                // The file parsed ahead is not needed any more.
                join_parse(next_slot);
                parse_slot = -1;
                return -1;
            }
    }
    parse_slot = -1;
    end_catalog_progress();
    report_lines_without_test(*this, catalog, lines, numbers, selecting);
    return result;
}

void FT_Monitor::start_parse_or_parse_here(int slot, const std::string& path, const char* failure)
{
    if (start_parse(slot, path))
        return;
    util->output_mes("%s", failure);
    parse_ok[slot] = parse_yaml_body(&parse_args[slot]);
}
