// Running the documents of one parsed FT file: the top-level keys, the skip
// rules per card, the card-log headers, the node run mode and the progress
// line; do_core_test picks the cores and repeats the run.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "kisim/ki_node.h"
#include "kisim/ki_util.h"
#include "monitor/ft_core_plan.h"
#include "monitor/ft_core_sections.h"
#include "monitor/ft_kept_logs.h"
#include "monitor/ft_key_check.h"
#include "monitor/ft_later_documents.h"
#include "monitor/ft_message_text.h"
#include "monitor/ft_mon.h"
#include "monitor/ft_paths.h"
#include "monitor/ft_run_common.h"
#include "monitor/ft_section.h"
#include "monitor/ft_shutdown.h"
#include "monitor/ft_skip.h"
#include "monitor/ft_util.h"
#include "monitor/ft_value_text.h"

namespace {

constexpr unsigned long long bit(int b)
{
    return 1ull << b;
}

constexpr int MODE_SINGLE_NODE_PARA = 1;
constexpr int MODE_SINGLE_NODE_ONCE = 3;
constexpr int MODE_MULTI_NODE_ROUND = 4;
constexpr int MODE_MULTI_NODE_ONCE = 5;
constexpr int MODE_BAR01_64GB = 40;
constexpr int MODE_NUMA_CARD = 49;
constexpr int MODE_PHYSICAL_CORES = 53;
constexpr int MODE_IO_ACCESS_EXCP = 55;

const char* const REVISION = "3.71";

const YamlNode& null_node()
{
    static const YamlNode none;
    return none;
}

const YamlNode* node_zero(const YamlNode& doc)
{
    const YamlNode* scenario = doc.find("SCENARIO");
    return scenario == nullptr ? nullptr : scenario->find("L_NODE0");
}

// A run-mode text that names no mode is taken as no mode, and a test may
// then run nowhere without a verdict line: the operator learns why from the
// monitor log and from the card logs under the test's name.
void warn_of_unknown_mode(FT_Monitor& monitor, const std::vector<int>& cards, const char* key,
                          const std::string& text, const char* consequence)
{
    report_to_cards(monitor, cards,
                    format_text("PXR: [Warning] %s: %s \"%s\" is no run mode: %s\n", monitor.FT_NAME.c_str(), key,
                                message_text(text).c_str(), consequence));
}

// Numbers of the keys of SCENARIO/L_NODE0 that read as prefix%d, map order.
std::vector<int> numbered_keys(const YamlNode& doc, const char* format)
{
    std::vector<int> numbers;
    const YamlNode* node = node_zero(doc);
    if (node == nullptr)
        return numbers;
    for (const YamlEntry e : node->in_map_order()) {
        int n;
        if (std::sscanf(std::string(e.key).c_str(), format, &n) == 1)
            numbers.push_back(n);
    }
    return numbers;
}

bool valid_card(int d)
{
    return d >= 0 && d < MAX_CARDS;
}

// The name the lines match a test document by; null when it has none to
// match (the document then fails on its own, under every line).
const YamlNode* matchable_name(const YamlNode& doc)
{
    const YamlNode* name = doc.find("FT_NAME");
    return name != nullptr && name->is_scalar() ? name : nullptr;
}

// Whether the lines select the document as one of the run's tests (no lines
// select every test), whatever the skip rules then decide.
bool selects(const std::list<std::string>& patterns, const YamlNode& doc)
{
    const YamlNode* name = matchable_name(doc);
    if (name == nullptr || patterns.empty())
        return true;
    const std::string text = name->str();
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& p) { return Util::strmatch(p.c_str(), text.c_str()) != 0; });
}

int32_t selected_documents(const YamlNode& documents, const std::list<std::string>& patterns)
{
    int32_t selected = 0;
    for (size_t i = 0; i < documents.size(); ++i)
        selected += selects(patterns, documents[i]) ? 1 : 0;
    return selected;
}

// " (FT00001_U000)" for a document whose name can be read, so that the
// monitor log says which test failed; empty otherwise.
std::string name_in_brackets(const YamlNode& doc)
{
    const YamlNode* name = matchable_name(doc);
    return name != nullptr ? " (" + name->str() + ")" : std::string();
}

}  // namespace

// ---- card logs ----

namespace {

FILE* card_log(FT_Monitor& m, int d)
{
    return valid_card(d) && m.ref_node[d] != nullptr ? m.ref_node[d]->log_file : nullptr;
}

void log_to_card(FT_Monitor& m, int d, const char* format, ...) __attribute__((format(printf, 3, 4)));
void log_to_card(FT_Monitor& m, int d, const char* format, ...)
{
    FILE* f = card_log(m, d);
    if (f == nullptr)
        return;
    va_list args;
    va_start(args, format);
    const std::string text = vformat(format, args);
    va_end(args);
    const std::string path = ft_card_log_path(d);
    Util::write_checked(f, path, text);
    Util::flush_checked(f, path);
}

// Opens card d's log once; a log that cannot be created ends the process.
void open_card_log(FT_Monitor& m, int d)
{
    if (!valid_card(d) || m.ref_node[d] == nullptr || m.ref_node[d]->log_file != nullptr)
        return;
    const std::string path = ft_card_log_path(d);
    m.ref_node[d]->log_file = m.util->ft_fopen(path.c_str(), "a");
    if (m.ref_node[d]->log_file == nullptr) {
        m.util->output_err("PXR: [Error] cannot open %s: %s\n", path.c_str(), std::strerror(errno));
        exit_pxrun(1);
    }
    keep_log_open(m.ref_node[d]->log_file, path);
}

void write_banner(FT_Monitor& m, int d)
{
    const std::string rule(66, '#');
    const std::time_t now = std::time(nullptr);
    std::tm t;
    localtime_r(&now, &t);
    char host[129] = {};
    gethostname(host, sizeof host - 1);
    log_to_card(m, d, "\n%s\n", rule.c_str());
    log_to_card(m, d, " pxrun Rev %s: Sim started at %04d/%02d/%02d %02d:%02d:%02d\n", REVISION, t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    log_to_card(m, d, " TQ%1d Chip S/N: %s", d, m.chip_id[d].c_str());
    log_to_card(m, d, " TQ%1d Board S/N: %s", d, m.serial[d].c_str());
    log_to_card(m, d, " Host : %s", host);
    log_to_card(m, d, "\n%s\n", rule.c_str());
}

void write_ok_line(FT_Monitor& m, int d)
{
    log_to_card(m, d, "Node%d.%s <RESULT: OK >\n", d, m.FT_NAME.c_str());
    m.util->output_mes("Node%d.%s <RESULT: OK >\n", d, m.FT_NAME.c_str());
}

// The test failed before or instead of its run: its NG line in each card log
// that names it, and those cards end ERROR.
void record_test_failure(FT_Monitor& m, const std::vector<int>& named)
{
    for (int d : named) {
        log_to_card(m, d, "Node%d.%s <RESULT: NG >\n", d, m.FT_NAME.c_str());
        record_card_failure(d);
    }
}

// A test that cannot run as written fails under its name, with the place in
// the FT file that says why: on the screen, in the monitor log and in each
// card log that names the test. 0, the test's result.
int fail_test(FT_Monitor& m, const std::vector<int>& named, const YamlNode& where, const std::string& reason)
{
    const YamlError placed(where.file(), where.line(), reason);
    report_to_cards(m, named, format_text("PXR: [Error] %s: %s\n", m.FT_NAME.c_str(), placed.what()));
    record_test_failure(m, named);
    return 0;
}

// Why a document whose card run modes choose no card runs nowhere.
std::string no_card_reason(const std::string& node_text, unsigned long long mode)
{
    std::string in_force;
    for (const auto& [b, name] : {std::pair{MODE_SINGLE_NODE_ONCE, "SINGLE_NODE_ONCE"},
                                  std::pair{MODE_MULTI_NODE_ROUND, "MULTI_NODE_ROUND"},
                                  std::pair{MODE_MULTI_NODE_ONCE, "MULTI_NODE_ONCE"}})
        if (mode & bit(b))
            in_force += (in_force.empty() ? "" : ", ") + std::string(name);
    if (!in_force.empty())
        return "the card run modes in force (" + in_force + ") run it on no card";
    if (node_text.empty())
        return "it has no NODE_RUN_MODE, and no earlier test of this card process gave one";
    return "NODE_RUN_MODE \"" + message_text(node_text) +
           "\" is no run mode, and no earlier test of this card process gave one";
}

// Why a document whose core run mode is none runs nowhere.
std::string no_core_mode_reason(const std::string& mode_text)
{
    if (mode_text.empty())
        return "it has no CORE_RUN_MODE, and no earlier test of this card process gave one";
    return "CORE_RUN_MODE \"" + message_text(mode_text) + "\" is no run mode";
}

// The cards of the plan's runs as the plan finds them.
std::map<int, CardBeforePlan> cards_before(const FT_Monitor& m, const CorePlan& plan)
{
    std::map<int, CardBeforePlan> cards;
    auto add = [&](int d) {
        if (!valid_card(d) || cards.count(d) != 0)
            return;
        CardBeforePlan& c = cards[d];
        c.logical_node = m.logical_node[d];
        if (m.ref_node[d] != nullptr)
            c.logical_core.assign(std::begin(m.ref_node[d]->logical_core), std::end(m.ref_node[d]->logical_core));
    };
    for (const CoreRepetition& run : plan.runs) {
        for (const auto& entry : run.test_cores)
            add(entry.first);
        for (const LogicalAssignment& a : run.assignments)
            add(a.card);
    }
    return cards;
}

std::string comma_separated(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& n : names)
        text += (text.empty() ? "" : ", ") + n;
    return text;
}

std::string section_names(const std::vector<CoreSection>& sections)
{
    std::vector<std::string> names;
    for (const CoreSection& s : sections)
        names.push_back(s.first + " " + s.second);
    return comma_separated(names);
}

// Core sections of the document that no run of the plan uses, where the
// first stands and why: such a section is loaded, started and compared by
// none, so what it expects would pass unchecked. where is null when every
// section is used (or the mode takes as many as the card has on purpose).
struct UnusedSections {
    const YamlNode* where = nullptr;
    std::string reason;
};

UnusedSections unused_sections(const FT_Monitor& m, const YamlNode& doc, const CorePlan& plan,
                               const std::string& mode_text)
{
    if (plan.spare_core_sections)
        return {};
    const std::set<CoreSection> used = core_sections_used(plan, cards_before(m, plan));
    const auto unused = unused_core_sections(section_or_empty(doc, "SCENARIO"), used);
    if (unused.empty())
        return {};
    std::vector<CoreSection> names;
    for (const auto& u : unused)
        names.push_back(u.first);
    return {unused.front().second, section_names(names) + (names.size() == 1 ? " is" : " are") +
                                       " used by no core: CORE_RUN_MODE \"" + mode_text + "\" runs " +
                                       section_names({used.begin(), used.end()})};
}

// Card sections of the document that no card of the plan's runs plays, where
// the first stands and why: its card registers and memory would be loaded
// and compared by none.
UnusedSections unused_card_sections(const FT_Monitor& m, const YamlNode& doc, const CorePlan& plan)
{
    const std::set<std::string> used = node_sections_used(plan, cards_before(m, plan));
    const auto unused = unused_node_sections(section_or_empty(doc, "SCENARIO"), used);
    if (unused.empty())
        return {};
    std::vector<std::string> names;
    for (const auto& u : unused)
        names.push_back(u.first);
    const char* node_mode = (m.mode & bit(MODE_SINGLE_NODE_PARA)) ? "SINGLE_NODE_PARA" : "MULTI_NODE_ONCE";
    return {unused.front().second, comma_separated(names) + (names.size() == 1 ? " is" : " are") +
                                       " used by no card: NODE_RUN_MODE \"" + node_mode + "\" runs " +
                                       comma_separated({used.begin(), used.end()})};
}

// A card-pair test that a single card passes over runs later only if a
// card-pair pass follows and the catalog line that names it is one that
// pass runs; otherwise it never runs at all (one card, or a line the
// card-pair catalog leaves out).
bool left_to_card_pair_pass(const FT_Monitor& m, const std::list<std::string>& patterns, const std::string& name)
{
    if (!m.card_pair_pass_follows)
        return false;
    return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) {
        return Util::is_card_pair_line(p) && Util::strmatch(p.c_str(), name.c_str());
    });
}

}  // namespace

int FT_Monitor::isSkip(std::list<std::string>& patterns, std::list<std::string>& excludes, std::string name,
                       unsigned long long ft_mode, const YamlNode& scenario)
{
    util->output_mes("-- %s --\n", "isSkip");
    SkipFacts facts;
    facts.mode = mode;
    facts.ft_mode = ft_mode;
    facts.name = std::move(name);
    facts.patterns = &patterns;
    facts.excludes = &excludes;
    facts.active_cores = &active_cores;
    facts.quick_mode = quick_mode;
    if (const YamlNode* node = scenario.find("L_NODE0")) {
        for (const YamlEntry e : node->in_map_order()) {
            int n;
            if (std::sscanf(std::string(e.key).c_str(), "P_CORE%d", &n) == 1)
                facts.physical_cores.push_back(n);
        }
    }
    const SkipDecision d = decide_skip(facts);
    if (d.names_physical_cores)
        mode |= bit(MODE_PHYSICAL_CORES);
    if (!d.reason.empty())
        util->output_mes("%s", d.reason.c_str());
    return d.code;
}

int FT_Monitor::do_core_test(const YamlNode& doc, const std::vector<int>& named)
{
    CorePlanFacts facts;
    facts.mode_text = core_mode_text(doc.find("CORE_RUN_MODE"), mode);
    facts.mode = mode;
    // run_document has refused a mode word that is no number.
    facts.ft_mode = doc.has("FT_MODE") ? read_value(doc["FT_MODE"].str(), VALUE_NUMBER).word : 0;
    facts.device = static_cast<int>(device);
    facts.active_cores = active_cores;
    facts.test_cores = test_cores;
    if (facts.mode_text.rfind("MULTI_CORE_", 0) == 0) {
        // A missing SCENARIO/L_NODE0 is an error of the document here, and
        // so is one that is no map (its cores cannot be counted).
        map_section(&doc["SCENARIO"]["L_NODE0"], "L_NODE0");
        facts.logical_core_keys = util->get_l_core_num(doc);
        facts.physical_core_numbers = numbered_keys(doc, "P_CORE%d");
        facts.logical_core_numbers = numbered_keys(doc, "L_CORE%d");
    }
    const CorePlan plan = plan_core_runs(facts);
    if (!plan.recognised) {
        const YamlNode* given = doc.find("CORE_RUN_MODE");
        if (!facts.mode_text.empty())
            warn_of_unknown_mode(*this, {facts.device}, "CORE_RUN_MODE", facts.mode_text, "no core runs the test");
        return fail_test(*this, named, given != nullptr ? *given : doc,
                         "runs on no core: " + no_core_mode_reason(facts.mode_text));
    }
    mode = plan.mode;
    for (const std::string& note : plan.notes)
        util->output_mes("%s", note.c_str());
    if (plan.ok_line) {
        write_ok_line(*this, facts.device);
        return 1;
    }
    if (!plan_runs_a_core(plan))
        return fail_test(*this, named, doc, "runs on no core: CORE_RUN_MODE \"" + facts.mode_text + "\" chose none");
    if (const UnusedSections u = unused_card_sections(*this, doc, plan); u.where != nullptr)
        return fail_test(*this, named, *u.where, u.reason);
    if (const UnusedSections u = unused_sections(*this, doc, plan, facts.mode_text); u.where != nullptr)
        return fail_test(*this, named, *u.where, u.reason);
    int result = 1;
    for (const CoreRepetition& run : plan.runs) {
        test_cores = run.test_cores;
        for (const LogicalAssignment& a : run.assignments)
            if (valid_card(a.card) && ref_node[a.card] != nullptr && a.core >= 0 && a.core < MAX_CORES)
                ref_node[a.card]->logical_core[a.core] = static_cast<uint32_t>(a.logical);
        if (run.master >= 0)
            log_to_card(*this, facts.device, "#####  Result Core %d as Master ######\n", run.master);
        // A serial run whose card could not be opened gives -1: the test
        // failed. Passed on as it is, it would read as the catalog's stop
        // request (or, times -1, as a pass).
        const int run_result = run.serial ? do_seri_test(doc) : do_test(doc);
        result *= run_result > 0 ? 1 : 0;
    }
    return result;
}

namespace {

// The cards that run the document: each with its cores, as logical node 0
// (every card plays the same node) or as logical nodes 0, 1, ...
void choose_cards(FT_Monitor& m, const std::map<int, std::vector<int>>& cards, bool same_node)
{
    unsigned logical = 0;
    for (const auto& [d, cores] : cards) {
        if (!valid_card(d))
            continue;
        m.logical_node[d] = same_node ? 0 : logical++;
        m.test_cores[d] = cores;
        m.dma_idle[d] = 1;
    }
}

}  // namespace

int FT_Monitor::ft_exec(const std::string& ft_file, std::list<std::string>& patterns,
                        std::list<std::string>& excludes, long /*parse_time*/)
{
    bool parsed;
    if (parse_slot == -1) {
        // The caller parsed the file into slot 0 itself.
        parse_slot = 0;
        parsed = parse_ok[0];
    } else {
        parsed = join_parse(parse_slot);
    }
    // A file that fails as a whole answers for the lines that named it.
    auto file_failed = [&](const char* format) {
        util->output_err(format, ft_file.c_str());
        record_run_failure();
        answered_lines.insert(patterns.begin(), patterns.end());
        recount_file_tests(static_cast<int32_t>(patterns.size()), 0);
        return 0;
    };
    if (!parsed) {
        // A file that could not be read or unpacked fails; it never passes
        // as a file without tests.
        return file_failed("PXR: [Error] %s cannot be run\n");
    }
    // An FT file is one YAML document: the sequence of its test documents.
    // A file cut or mangled down to no test ("---" alone, "[]") must never
    // read as passed.
    const YamlFile& file = parse_doc[parse_slot];
    file_warning_for_card_logs = warn_of_later_documents(*this, file);
    if (file.empty() || file[0].is_null() || (file[0].is_sequence() && file[0].size() == 0))
        return file_failed("PXR: [Error] %s holds no test document\n");
    const YamlNode& documents = file[0];
    if (!documents.is_sequence())
        return file_failed("PXR: [Error] %s holds no sequence of test documents\n");
    if (quick_mode != 1)
        quick_mode = static_cast<uint32_t>(documents.size() / 10 + 2);
    recount_file_tests(static_cast<int32_t>(patterns.size()), selected_documents(documents, patterns));

    int result = 1;
    for (size_t i = 0; i < documents.size(); ++i) {
        doc_index = static_cast<int32_t>(i);
        const YamlNode& doc = documents[i];
        current_doc = &doc;
        note_selecting_lines(doc, patterns);
        try {
            result = run_document(ft_file, doc, patterns, excludes);
        } catch (const YamlError& e) {
            // A malformed document fails on its own; the file goes on.
            util->output_err("PXR: [Error] test document %zu of %s%s: %s\n", i, ft_file.c_str(),
                             name_in_brackets(doc).c_str(), e.what());
            record_run_failure();
            result = 0;
        }
        current_doc = nullptr;
        if (selects(patterns, doc))
            count_test_done();
        // With -e the first failed test ends the run, whichever way it
        // failed (a document that could not be read fails too).
        if (result == 0 && (mode & mode_bit(MODE_BIT_ERROR_ABORT)) && !active_cores.empty()) {
            util->output_err("PXR: [Info] FT in tq%d finished abnormally because of error abort mode.\n",
                             active_cores.begin()->first);
            exit_pxrun(1);
        }
    }
    return result;
}

// Whatever the skip rules then decide, a line that matches the document's
// name selected a test; a document whose name cannot be read fails on its
// own and answers for every line.
void FT_Monitor::note_selecting_lines(const YamlNode& doc, const std::list<std::string>& patterns)
{
    const YamlNode* name = matchable_name(doc);
    for (const std::string& p : patterns)
        if (name == nullptr || Util::strmatch(p.c_str(), name->str().c_str()))
            answered_lines.insert(p);
}

int FT_Monitor::run_document(const std::string& ft_file, const YamlNode& doc, std::list<std::string>& patterns,
                             std::list<std::string>& excludes)
{
    // Without a name or a mode the document cannot be judged: it fails, and
    // the file goes on.
    if (!doc.has("FT_NAME"))
        throw YamlError(ft_file, doc.line(), "cannot find keyword \"FT_NAME\"");
    FT_NAME = doc["FT_NAME"].str();
    {
        std::lock_guard<std::mutex> lock(refusals_mutex);
        refusals.clear();
    }
    if (!doc.has("FT_MODE"))
        throw YamlError(ft_file, doc.line(), "cannot find keyword \"FT_MODE\"");
    const std::string mode_text = doc["FT_MODE"].str();
    const ValueReading mode_value = read_value(mode_text, VALUE_NUMBER);
    const bool mode_problem = !mode_value;
    const unsigned long long ft_mode = mode_problem ? FT_MODE_ANY_CARD : mode_value.word;
    if (const YamlNode* size = doc.find("BAR01_SIZE"); size != nullptr && size->is_scalar() && size->text() == "64GB")
        mode |= bit(MODE_BAR01_64GB);
    if (doc.has("IO_ACCESS_EXCP"))
        mode |= bit(MODE_IO_ACCESS_EXCP);

    const YamlNode* scenario = doc.find("SCENARIO");
    int code = 0;
    std::vector<int> named;     // the cards whose log names the test
    for (const auto& [d, cores] : active_cores) {
        mode &= ~bit(MODE_PHYSICAL_CORES);
        // Each card is judged by its own NUMA state.
        mode &= ~bit(MODE_NUMA_CARD);
        if (valid_card(d) && numa[d])
            mode |= bit(MODE_NUMA_CARD);
        code = isSkip(patterns, excludes, FT_NAME, ft_mode, scenario != nullptr ? *scenario : null_node());
        if (mode_problem && code == SKIP_AS_PASSED)
            code = SKIP_RUN;    // taken, it cannot pass
        if (code != SKIP_RUN && code != SKIP_AS_PASSED) {
            util->output_mes("PXR: Skipping %s ... by code%d\n", FT_NAME.c_str(), code);
            break;
        }
        open_card_log(*this, d);
        if (code == SKIP_AS_PASSED) {
            util->output_mes("PXR: Skipping %s ... by code%d\n", FT_NAME.c_str(), code);
            log_to_card(*this, d, "Node%d.%s <RESULT: OK >\n", d, FT_NAME.c_str());
            break;
        }
        if (!banner_written) {
            banner_written = true;
            write_banner(*this, d);
        }
        log_to_card(*this, d, "\n<TEST_NAME> %s \n", FT_NAME.c_str());
        named.push_back(d);
    }
    if (!named.empty() && !file_warning_for_card_logs.empty()) {
        for (int d : named)
            log_to_card(*this, d, "%s", file_warning_for_card_logs.c_str());
        file_warning_for_card_logs.clear();
    }
    if (code == SKIP_RUN || code == SKIP_AS_PASSED ||
        (code == SKIP_NEEDS_MULTI_CARD && left_to_card_pair_pass(*this, patterns, FT_NAME)))
        ++tests_taken;
    if (code != SKIP_RUN) {
        // No card runs it: the process's cards stand for the interrupt check.
        test_cores = active_cores;
        return 1;
    }
    if (mode_problem) {
        // Where the test may run is not known: it runs nowhere and fails.
        fail_test(*this, named, doc["FT_MODE"], refused_value("FT_MODE", mode_text, mode_value.reason));
        test_cores = active_cores;
        return 0;
    }

    try {
        check_test_document_keys(doc);
        return run_named_document(doc, named);
    } catch (const YamlError& e) {
        // The test failed under its name in every card log that names it.
        for (int d : named)
            log_to_card(*this, d, "PXR: [Error] %s: %s\n", FT_NAME.c_str(), e.what());
        record_test_failure(*this, named);
        throw;
    }
}

int FT_Monitor::run_named_document(const YamlNode& doc, const std::vector<int>& named)
{
    util->output_mes("PXR: **************** Testing %10s ******************\n", FT_NAME.c_str());
    test_cores.clear();
    pio_ok = 1;
    const YamlNode* node_mode = doc.find("NODE_RUN_MODE");
    const std::string node_text = node_mode != nullptr ? node_mode->str() : std::string();
    if (node_text == "SINGLE_NODE_PARA")
        mode |= bit(MODE_SINGLE_NODE_PARA);
    else if (node_text == "SINGLE_NODE_ONCE")
        mode |= bit(MODE_SINGLE_NODE_ONCE);
    else if (node_text == "MULTI_NODE_ROUND")
        mode |= bit(MODE_MULTI_NODE_ROUND);
    else if (node_text == "MULTI_NODE_ONCE")
        mode |= bit(MODE_MULTI_NODE_ONCE);
    else if (!node_text.empty())
        warn_of_unknown_mode(*this, named, "NODE_RUN_MODE", node_text, "it sets no card mode");

    int result = 1;
    if (mode & bit(MODE_SINGLE_NODE_PARA)) {
        choose_cards(*this, active_cores, true);
        result = do_core_test(doc, named);
    } else if ((mode & bit(MODE_MULTI_NODE_ONCE)) && !(mode & bit(MODE_MULTI_NODE_ROUND))) {
        const int n = util->get_l_node_num(doc);
        if (n > static_cast<int>(active_cores.size())) {
            result = fail_test(*this, named, doc,
                               format_text("invalid tq num specification for multi-tq FT: %d logical nodes, "
                                           "%zu card(s)",
                                           n, active_cores.size()));
        } else {
            std::map<int, std::vector<int>> chosen;
            for (const auto& entry : active_cores) {
                if (static_cast<int>(chosen.size()) == n)
                    break;
                chosen.insert(entry);
            }
            choose_cards(*this, chosen, false);
            result = do_core_test(doc, named);
        }
    } else {
        result = fail_test(*this, named, doc, "runs on no core: " + no_card_reason(node_text, mode));
    }

    // A document that chose no card leaves the process's cards to the
    // interrupt check after the file, so a stop request is never ignored.
    if (test_cores.empty())
        test_cores = active_cores;

    return result;
}
