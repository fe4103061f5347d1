// Running a catalog: its option lines, the exclude lists, the grouping of
// test lines by FT file, and the FT files parsed one ahead of the one run.
#include <dirent.h>
#include <unistd.h>

#include <cctype>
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
#include "monitor/ft_message_text.h"
#include "monitor/ft_mon.h"
#include "monitor/ft_options.h"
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

// A test line's end goes, and with it any blank or tab before it (invisible
// in an editor, it would make a name that matches nothing).
std::string without_line_end(std::string line)
{
    while (!line.empty() && std::string_view("\n\r \t").find(line.back()) != std::string_view::npos)
        line.pop_back();
    return line;
}

bool is_name_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// How an option line reads once every blank is gone.
enum class OptionForm {
    NotOption,      // no "OPT:" in front
    NoName,         // "OPT:" and no letter
    Malformed,      // the name is followed by text that is no "=value"
    NoValue,        // "OPT:name=" and nothing after
    Flag,           // "OPT:name"
    Valued,         // "OPT:name=value"
};

// "OPT:name=value" or "OPT:name" after every blank is gone; the name is
// letters and "_" only, the value the rest of the line. Text after a name
// without "=" is passed over, as the option reader always did.
OptionForm read_option_line(std::string line, std::string& name, std::string& value)
{
    line = without_newline(std::move(line));
    Util::DeleteSpace(line);
    if (line.rfind("OPT:", 0) != 0)
        return OptionForm::NotOption;
    size_t end = 4;
    while (end < line.size() && is_name_char(line[end]))
        ++end;
    name = line.substr(4, end - 4);
    if (name.empty())
        return OptionForm::NoName;
    if (line.find('=') == std::string::npos)
        return OptionForm::Flag;
    if (end >= line.size() || line[end] != '=')
        return OptionForm::Malformed;
    value = line.substr(end + 1);
    return value.empty() ? OptionForm::NoValue : OptionForm::Valued;
}

// The options a catalog may set. A flag sets mode bits (pio_trans a member
// of its own); a valued option takes the text after "=" as the argument of
// its command-line option, read by the same reader.
struct CatalogOption {
    std::string_view name;
    char letter;                    // the command-line option; 0 for a flag
    unsigned long long mode_bits;
    bool valued() const { return letter != 0; }
};

const CatalogOption CATALOG_OPTIONS[] = {
    {"err_abort", 0, mode_bit(MODE_BIT_ERROR_ABORT)},
    {"error_abort", 0, mode_bit(MODE_BIT_ERROR_ABORT)},
    {"pio_trans", 0, 0},
    {"verbose", 0, mode_bit(MODE_BIT_VERBOSE)},
    {"kisim_log", 0, mode_bit(MODE_BIT_KISIM_LOG)},
    {"RANDOM", 0, mode_bit(MODE_BIT_RANDOM)},
    {"loop", 'L', 0},
    {"quick_mode", 'q', 0},
    {"exclude_list", 'E', 0},
    {"err_info_mode", 'I', 0},
};

const CatalogOption* find_catalog_option(std::string_view name)
{
    for (const CatalogOption& o : CATALOG_OPTIONS)
        if (o.name == name)
            return &o;
    return nullptr;
}

// Why an option line sets nothing; empty when it sets its option.
std::string option_line_problem(OptionForm form, const std::string& name, const std::string& value)
{
    switch (form) {
    case OptionForm::NotOption:
        return "";
    case OptionForm::NoName:
        return "no option name follows \"OPT:\"";
    case OptionForm::Malformed:
        return "an option is written OPT:name or OPT:name=value, the name of letters and \"_\" only";
    case OptionForm::NoValue:
        return "no value follows \"=\"";
    case OptionForm::Flag:
    case OptionForm::Valued:
        break;
    }
    const CatalogOption* option = find_catalog_option(name);
    if (option == nullptr)
        return message_text(name) + " is no catalog option";
    if (option->valued() && form == OptionForm::Flag)
        return name + " needs a value: OPT:" + name + "=<value>";
    if (!option->valued() && form == OptionForm::Valued)
        return name + " takes no value";
    if (option->valued()) {
        const OptionArgument argument = read_option_argument(option->letter, value);
        if (!argument.problem.empty())
            return name + " " + argument.problem;
    }
    return "";
}

}  // namespace

bool parse_catalog_option(std::string line, std::string& name, std::string& value, bool& valued)
{
    const OptionForm form = read_option_line(std::move(line), name, value);
    valued = form == OptionForm::Valued;
    return form == OptionForm::Flag || form == OptionForm::Valued;
}

std::string catalog_line_read_past(const std::string& line)
{
    const std::string text = without_newline(line);
    if (text.empty() || text[0] == '#' || text[0] == 'F')
        return "";
    std::string name, value;
    const OptionForm form = read_option_line(text, name, value);
    if (form != OptionForm::NotOption)
        return option_line_problem(form, name, value);
    std::string compact = text;
    Util::DeleteSpace(compact);
    if (compact.empty())
        return "";
    if (compact[0] == 'F' || compact[0] == 'f')
        return "a test line begins with a capital \"F\" in its first column";
    std::string head = compact.substr(0, 4);
    for (char& c : head)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (head == "OPT:")
        return "an option line begins with \"OPT:\" in capitals";
    return "";
}

void FT_Monitor::analyze_catalog_option(const std::string& path)
{
    FILE* in = std::fopen(path.c_str(), "r");
    if (in == nullptr) {
        std::fprintf(stderr, "PXR: [Error] cannot open catalog file%s: %s\n", path.c_str(), std::strerror(errno));
        exit_pxrun(1);
    }
    std::string line;
    while (read_text_line(in, line)) {
        std::string name, value;
        bool valued = false;
        if (!parse_catalog_option(line, name, value, valued))
            continue;
        const CatalogOption* option = find_catalog_option(name);
        if (option == nullptr || option->valued() != valued)
            continue;
        if (valued) {
            // A value that is none of the option's leaves the option as it
            // was; the warning is the catalog's read-past line.
            take_option_argument(option->letter, value);
        } else {
            mode |= option->mode_bits;
            if (name == "pio_trans")
                pio_trans = 1;
        }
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

// A line that the catalog reads past although it looks meant as a test or
// an option line.
struct LineReadPast {
    int number;
    std::string line;
    std::string reason;
};

// The test lines of a catalog (lines beginning with "F"), line end removed,
// and their line numbers; and the lines it reads past.
bool read_test_lines(const std::string& catalog, std::vector<std::string>& lines, std::vector<int>& numbers,
                     std::vector<LineReadPast>& read_past)
{
    FILE* in = std::fopen(catalog.c_str(), "r");
    if (in == nullptr)
        return false;
    std::string line;
    for (int number = 1; read_text_line(in, line); ++number) {
        if (line[0] == 'F') {
            lines.push_back(without_line_end(line));
            numbers.push_back(number);
        } else if (std::string reason = catalog_line_read_past(line); !reason.empty()) {
            read_past.push_back({number, without_newline(line), std::move(reason)});
        }
    }
    std::fclose(in);
    return true;
}

// Whether a line of a catalog is reported for the first time: a process
// that runs the catalog again and again reports each line once.
bool first_report(const std::string& catalog, int number)
{
    static std::set<std::pair<std::string, int>> reported;
    return reported.insert({catalog, number}).second;
}

// A test line that names no test (a typo) would pass silently as a test
// that ran: it fails the cards.
void report_line(FT_Monitor& m, const std::string& catalog, int number, const char* what, const std::string& line)
{
    if (!first_report(catalog, number))
        return;
    m.util->output_err("PXR: [Error] catalog %s, line %d: %s %s\n", catalog.c_str(), number, what,
                       message_text(line).c_str());
    for (const auto& [card, cores] : m.active_cores)
        record_card_failure(card);
}

// A line meant as a test or an option line that the catalog reads past
// would leave its test unrun, or its option unset, without a word: it
// stays read past, and the operator is told why.
void warn_of_lines_read_past(FT_Monitor& m, const std::string& catalog, const std::vector<LineReadPast>& lines)
{
    for (const LineReadPast& l : lines)
        if (first_report(catalog, l.number))
            m.util->output_err("PXR: [Warning] catalog %s, line %d: \"%s\" is read past: %s\n", catalog.c_str(),
                               l.number, message_text(l.line).c_str(), l.reason.c_str());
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
    std::vector<LineReadPast> read_past;
    if (!read_test_lines(catalog, lines, numbers, read_past)) {
        std::fprintf(stderr, "PXR: [Error] cannot open catalog file%s: %s\n", catalog.c_str(), std::strerror(errno));
        return 1;
    }
    warn_of_lines_read_past(*this, catalog, read_past);
    std::vector<CatalogGroup> groups = group_catalog_lines(lines, ft_files);
    begin_progress(line_selections(groups));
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
    end_progress();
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
