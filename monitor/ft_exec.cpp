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
#include "monitor/ft_key_check.h"
#include "monitor/ft_mon.h"
#include "monitor/ft_paths.h"
#include "monitor/ft_run_common.h"
#include "monitor/ft_section.h"
#include "monitor/ft_shutdown.h"
#include "monitor/ft_skip.h"
#include "monitor/ft_util.h"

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
                    format_text("PXR: [Warning] %s: %s \"%.200s\" is no run mode: %s\n", monitor.FT_NAME.c_str(), key,
                                text.c_str(), consequence));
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

// " (FT00001_U000)" for a document whose name can be read, so that the
// monitor log says which test failed; empty otherwise.
std::string name_in_brackets(const YamlNode& doc)
{
    const YamlNode* name = doc.find("FT_NAME");
    return name != nullptr && name->is_scalar() ? " (" + name->str() + ")" : std::string();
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
    std::vfprintf(f, format, args);
    va_end(args);
    Util::flush_checked(f, ft_card_log_path(d));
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

int FT_Monitor::do_core_test(const YamlNode& doc)
{
    CorePlanFacts facts;
    facts.mode_text = core_mode_text(doc.find("CORE_RUN_MODE"), mode);
    facts.mode = mode;
    facts.ft_mode = doc.has("FT_MODE") ? str2data(doc["FT_MODE"].str()) : 0;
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
        if (!facts.mode_text.empty())
            warn_of_unknown_mode(*this, {facts.device}, "CORE_RUN_MODE", facts.mode_text, "no core runs the test");
        return 1;
    }
    mode = plan.mode;
    for (const std::string& note : plan.notes)
        util->output_mes("%s", note.c_str());
    if (plan.ok_line) {
        write_ok_line(*this, facts.device);
        return 1;
    }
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
        FtStatus = 0;
        answered_lines.insert(patterns.begin(), patterns.end());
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
    if (file.empty() || file[0].is_null() || (file[0].is_sequence() && file[0].size() == 0))
        return file_failed("PXR: [Error] %s holds no test document\n");
    const YamlNode& documents = file[0];
    if (!documents.is_sequence())
        return file_failed("PXR: [Error] %s holds no sequence of test documents\n");
    if (quick_mode != 1)
        quick_mode = static_cast<uint32_t>(documents.size() / 10 + 2);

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
            FtStatus = 0;
            result = 0;
        }
        current_doc = nullptr;
    }
    return result;
}

// Whatever the skip rules then decide, a line that matches the document's
// name selected a test; a document whose name cannot be read fails on its
// own and answers for every line.
void FT_Monitor::note_selecting_lines(const YamlNode& doc, const std::list<std::string>& patterns)
{
    const YamlNode* name = doc.find("FT_NAME");
    const bool named = name != nullptr && name->is_scalar();
    for (const std::string& p : patterns)
        if (!named || Util::strmatch(p.c_str(), name->str().c_str()))
            answered_lines.insert(p);
}

int FT_Monitor::run_document(const std::string& ft_file, const YamlNode& doc, std::list<std::string>& patterns,
                             std::list<std::string>& excludes)
{
    // Without a name or a mode the document cannot be judged: the run ends
    // as failed.
    if (!doc.has("FT_NAME")) {
        util->output_err("PXR: [Error] cannot find keyword \"FT_NAME\" in %s.\n", ft_file.c_str());
        exit_pxrun(1);
    }
    FT_NAME = doc["FT_NAME"].str();
    if (!doc.has("FT_MODE")) {
        util->output_err("PXR: [Error] cannot find keyword \"FT_MODE\" in %s.\n", ft_file.c_str());
        exit_pxrun(1);
    }
    const unsigned long long ft_mode = str2data(doc["FT_MODE"].str());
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
    if (code == SKIP_RUN || code == SKIP_AS_PASSED ||
        (code == SKIP_NEEDS_MULTI_CARD && left_to_card_pair_pass(*this, patterns, FT_NAME)))
        ++tests_taken;
    if (code != SKIP_RUN) {
        // No card runs it: the process's cards stand for the interrupt check.
        test_cores = active_cores;
        return 1;
    }

    try {
        check_test_document_keys(doc);
        return run_named_document(doc, named);
    } catch (const YamlError& e) {
        // The test failed under its name in every card log that names it.
        for (int d : named) {
            log_to_card(*this, d, "PXR: [Error] %s: %s\n", FT_NAME.c_str(), e.what());
            log_to_card(*this, d, "Node%d.%s <RESULT: NG >\n", d, FT_NAME.c_str());
            record_card_failure(d);
        }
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
        result = do_core_test(doc);
    } else if ((mode & bit(MODE_MULTI_NODE_ONCE)) && !(mode & bit(MODE_MULTI_NODE_ROUND))) {
        const int n = util->get_l_node_num(doc);
        if (n > static_cast<int>(active_cores.size())) {
            // The test cannot run: the card's run ends as failed.
            util->output_err("PXR: [Error] invalid tq num specification for multi-tq FT.\n");
            exit_pxrun(1);
        }
        std::map<int, std::vector<int>> chosen;
        for (const auto& entry : active_cores) {
            if (static_cast<int>(chosen.size()) == n)
                break;
            chosen.insert(entry);
        }
        choose_cards(*this, chosen, false);
        result = do_core_test(doc);
    }

    // A document that chose no card leaves the process's cards to the
    // interrupt check after the file, so a stop request is never ignored.
    if (test_cores.empty())
        test_cores = active_cores;

    bool first = true;
    for (const auto& entry : active_cores) {
        const int d = entry.first;
        if ((mode & mode_bit(MODE_BIT_ERROR_ABORT)) && result == 0) {
            util->output_err("PXR: [Info] FT in tq%d finished abnormally because of error abort mode.\n", d);
            exit_pxrun(1);
        }
        const bool quiet = static_cast<unsigned>(ft_count - ft_count2) < static_cast<unsigned>(total_ft / 10) &&
                           ft_count < total_ft;
        if (!quiet) {
            ft_count2 = ft_count;
            const int percent =
                total_ft > 0 ? static_cast<int>(100.0f * static_cast<float>(ft_count) / static_cast<float>(total_ft))
                             : 100;
            std::printf("PXR:Function Test running at tq%d : %d%% done %d/%d.\n", d, percent, ft_count, total_ft);
            std::fflush(stdout);
        }
        ++ft_count;
        // A multi-card document counts once.
        if (first && (mode & bit(MODE_MULTI_NODE_ONCE)))
            --ft_count;
        first = false;
    }
    return result;
}
