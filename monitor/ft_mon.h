// The test monitor, one object per process: its options and mode word, the
// cards it found, the three models of each card, the host DMA pages and the
// two parse slots of a catalog run.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <cstdio>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "monitor/ft_reserve_models.h"
#include "monitor/ft_yaml.h"

class Core;
class Device;
class Node;
class Util;

constexpr int MAX_CARDS = 8;
constexpr int MAX_CARD_CORES = 18;

// Bits of the mode word.
constexpr int MODE_BIT_EXEC_ALL = 0;
constexpr int MODE_BIT_MULTI_TQ_ONCE = 5;       // also "MULTI_NODE_ONCE" of a document
constexpr int MODE_BIT_SINGLE_CORE_PARA = 6;    // each core on its own 256 MiB of card memory
constexpr int MODE_BIT_SINGLE_CORE_SERI = 7;
constexpr int MODE_BIT_SINGLE_CORE_ONCE = 8;
constexpr int MODE_BIT_ROUND_ROBIN = 11;
constexpr int MODE_BIT_HUGE_PAGES = 13;         // cleared when huge pages turn out unavailable
constexpr int MODE_BIT_RANDOM = 15;
constexpr int MODE_BIT_ERR_INFO_ES = 28;
constexpr int MODE_BIT_ERR_INFO_ED = 29;
constexpr int MODE_BIT_ERR_INFO_EN = 30;        // do not report failing register blocks
constexpr int MODE_BIT_ERR_INFO_ET = 31;        // report passing register blocks too
constexpr int MODE_BIT_ORDINARY_PAGES = 48;     // large host pages are unavailable
constexpr int MODE_BIT_VERBOSE = 50;
constexpr int MODE_BIT_KISIM_LOG = 51;
constexpr int MODE_BIT_ERROR_ABORT = 52;
constexpr int MODE_BIT_FORCE_EXEC = 54;
constexpr int MODE_BIT_P_CORE_KEYS = 53;        // core sections named "P_CORE%d"
constexpr int MODE_BIT_FORCE_COMPARE = 56;
constexpr int MODE_BIT_MEOSHI = 57;             // pause for a key
constexpr int MODE_BIT_CACHE_BYPASS = 58;

inline constexpr unsigned long long mode_bit(int b)
{
    return 1ull << b;
}

// A translation-table file that is there but cannot be used: the test
// fails, the run goes on.
constexpr int TABLE_FILE_UNUSABLE = -2;

// The four error-information bits; at most one of them is set.
constexpr unsigned long long MODE_ERR_INFO_BITS =
    mode_bit(MODE_BIT_ERR_INFO_ES) | mode_bit(MODE_BIT_ERR_INFO_ED) | mode_bit(MODE_BIT_ERR_INFO_EN) |
    mode_bit(MODE_BIT_ERR_INFO_ET);

// The error-information bit of a code "ES", "ED", "EN" or "ET"; 0 for any
// other text.
unsigned long long err_info_mode_bit(const std::string& code);

// What a register section gives a model: its values and their marks, or
// the marks alone (FT_Monitor::init_core_svr).
enum class SvrLoad { Values, MarksOnly };

// A point in time: seconds since the epoch and milliseconds 0..999.
struct my_tm {
    int64_t s;
    int64_t ms;
};

class FT_Monitor;

// The record handed to each monitor thread.
struct thread_args {
    uint32_t index = 0;             // core number or parse slot
    uint32_t device = 0;            // card
    const char* node_name = nullptr;  // logical node key such as "L_NODE0"
    uint32_t result = 0;
    std::string text;               // FT file path of a parse thread, report of a comparison thread
    std::list<int> devices;         // the cards, for the shutdown sweeper
    const YamlNode* doc = nullptr;  // the test document of an initialisation or comparison thread
    FT_Monitor* monitor = nullptr;
};

// What analyze_args found.
enum class ArgsResult {
    Run,        // options taken
    Help,       // usage printed on standard output
    Error,      // one line saying what is wrong printed on standard error
};

class FT_Monitor {
public:
    FT_Monitor();
    ~FT_Monitor();
    FT_Monitor(const FT_Monitor&) = delete;
    FT_Monitor& operator=(const FT_Monitor&) = delete;

    // ---- command line and discovery ----

    // Takes the options into the members and the mode word. It can be called
    // again on the same object: the option scanner restarts, node, core and
    // the FT file are cleared, and flags of the earlier call stay set.
    ArgsResult analyze_args(int argc, char** argv);
    // Sets the option of the letter (a valued one of the command line, or
    // of a catalog's "OPT:" line) from its argument text as
    // read_option_argument reads it; empty when taken, else why the text is
    // none of its values, the option then keeping what it held.
    std::string take_option_argument(char letter, const std::string& text);
    // The usage lines, on standard output.
    static void show_help();
    // The card slots 0..7 that have a device node, ascending; nothing when
    // the directory of the device nodes cannot be read.
    static std::optional<std::vector<int>> device_node_slots();
    // Card discovery through the device nodes and the sysfs attributes;
    // 1, or -1 when the device list cannot be read.
    int read_tq_config_file();
    // Narrows active_cores to the cards of the node text; false (after the
    // error line) for a text the selection refuses.
    bool detect_active_node_core();
    // A new card model of 18 cores with the given name and its own records.
    Node* tq_init(int card, const char* name);
    // A mode word from a "/"-separated option text (used nowhere).
    static unsigned long long analyze_ft_option(const char* text);

    // ---- time stamps ----

    // Now; written to f (when not null) as "YYYY/MM/DD hh:mm:ss:mmm".
    static my_tm* get_now_tm(FILE* f);
    // a - b in milliseconds.
    static long long my_tm_cmptime(const my_tm* a, const my_tm* b);

    // ---- process life ----

    // The whole life of one monitor process: 1 after a normal run; fatal
    // conditions end the process through exit_pxrun.
    int ft_start();

    // ---- comparison of a run's result ----

    // Node registers of actual against expected, selected by the marks of
    // the control model: 1 when every compared register passed, else 0.
    // Report blocks follow the error-information mode.
    int compare_node_svr(Node* expected, Node* actual, const YamlNode& node_section, std::ostringstream& report);
    // The registers of core `core`, by marks, or all of them when the core
    // section expects nothing and force_compare is set; 1 or 0.
    int compare_core_svr(Node* expected, Node* actual, int core, const YamlNode& core_section,
                         std::ostringstream& report);
    // The memory images of section / kind / "EXPD" (kind "L_TQMEM",
    // "P_TQMEM" or "L_GXMEM"); 1 when every word passed or there is nothing
    // to compare, else 0.
    int compare_mem(Node* expected, Node* actual, const YamlNode& section, const std::string& kind,
                    std::ostringstream& report, int core);
    // The full comparison of one core (args: core, card, node key, the
    // card's result so far, the document); leaves the core's result and its
    // report, ending with its verdict line, in args.
    static void* compare_core_resource(void* args);
    void compare_core_resource_body(thread_args* args);

    // ---- running a document on the cards ----

    // Prepares one core of the card's "Imp" model; args->result becomes 0
    // when a loader reported an error.
    static void* init_core_resource(void* args);
    void init_core_resource_body(thread_args* args);
    // Loads, starts, waits for and reads back every card of test_cores: 1,
    // or -1 when a card cannot be initialised (the cards opened are closed).
    // loaded[card] becomes 0 for a card whose core images could not be
    // written (reported; the test is to fail there).
    int device_operation(const YamlNode& scenario, int loaded[MAX_CARDS]);
    // The document on the built-in simulator, in the "Ref" models, with a
    // trace file per running core; always 1.
    int exec_ref_kisim(const YamlNode& doc);
    // 1 when every test core of the reference models has stopped and every
    // DMA descriptor the test names has finished.
    uint32_t is_stopped_kisim();

    // ---- catalog execution ----

    // One pass over the catalog: the result of the last FT file run (0 when
    // none ran), -1 when an interrupt file asked to stop, 1 when the catalog
    // cannot be read.
    int exec_catalog(const std::string& catalog, const std::string& int_file);
    void analyze_catalog_option(const std::string& path);
    // Appends the test names of each exclude-list file named in paths ("/"
    // separated) and of the catalog directory's "default_ex_list"; 1, or 0
    // when a named file cannot be opened.
    int make_exclude_list(std::list<std::string>& names, const std::string& paths);
    static void* parse_yaml(void* args);
    // Parses the FT file args->text into parse_doc[args->index]; false after
    // an error reported through output_err (the file's tests fail).
    bool parse_yaml_body(thread_args* args);
    // Runs the documents of the parse slot parse_slot; 1 when they passed or
    // ran nothing, 0 when one failed or the file holds no test document.
    int ft_exec(const std::string& ft_file, std::list<std::string>& patterns, std::list<std::string>& excludes,
                long parse_time);

    // ---- test documents ----

    // The skip decision for one card whose NUMA state is in mode bit 49:
    // 0 run; 2 skip, counted as passed with an OK line; 1 or 32 skip silently.
    int isSkip(std::list<std::string>& patterns, std::list<std::string>& excludes, std::string name,
               unsigned long long ft_mode, const YamlNode& scenario);
    // Applies "CORE_RUN_MODE" and runs every repetition; 1 when all passed or
    // the card has too few cores for the mode, else 0. A test that would run
    // on no core, or leave a core section unused, fails instead, under its
    // name in the logs of the cards named.
    int do_core_test(const YamlNode& doc, const std::vector<int>& named);
    // The parallel and the serial run of one document on the cards and cores
    // of test_cores; 1 passed, 0 failed.
    int do_test(const YamlNode& doc);
    int do_seri_test(const YamlNode& doc);

    // ---- initial state of the models ----

    // Loads the "INIT" or "EXPD" part of a core's "CORE_SVR" (of a node's
    // "NODE_SVR") into the model and marks the registers in the control
    // model: 1 stored, 0 nothing to load, -1 a bad register name or value,
    // or a section that is no map (reported; the test is to fail). With
    // SvrLoad::MarksOnly the registers are only marked, and the comparison
    // masks set: the model that the card is loaded from learns which
    // registers "EXPD" reads back, never a value that would reach the card.
    int init_core_svr(Core* core, const YamlNode& core_section, const char* section,
                      SvrLoad kind = SvrLoad::Values);
    int init_node_svr(Node* node, const YamlNode& node_section, const char* section,
                      SvrLoad kind = SvrLoad::Values);
    // Loads the memory images of one node or core map; 1, or 0 after a
    // reported error in an image or a section of the wrong kind (the test is
    // to fail).
    int init_pseudo_mem(Node* node, const YamlNode& map, std::string section, std::string kind, int core,
                        unsigned long long jidr);
    // Writes one image list into the model (device null) or the card; 1, or
    // 0 after a reported error.
    int write_mem_common(Node* node, const YamlNode& list, std::string area, int core, Device* device,
                         unsigned long long jidr);

    // ---- translation tables ----

    void init_core_atb(Node* node, int core);
    // The core's "ATB_FILE" list; false when a file could not be used
    // (reported; the test is to fail).
    bool read_core_atb(Node* node, int core, const YamlNode& core_map);
    int init_dmaatb(Node* node);
    // The node's "DMAATB_FILE" and "PCIATB_FILE" lists; false when a file
    // could not be used (reported; the test is to fail).
    bool read_dmaatb(Node* node, const YamlNode& node_map);
    // One ATB (core given) or DMAATB (node given) file; 1, 0 when no host
    // page could be had (reported; the run ends), or TABLE_FILE_UNUSABLE for
    // a file that is not there or whose content cannot be used (refused for
    // the test, which fails). named_at: the item of the test document that
    // names the file, where a file that is not there or cannot be unsealed
    // is said (without it, at the file's path).
    int read_atb(Node* node, Core* core, std::string path, const YamlNode* named_at = nullptr);
    // One PCIATB file; 0, or TABLE_FILE_UNUSABLE.
    int read_pciatb(Node* node, std::string path, const YamlNode* named_at = nullptr);

    // ---- members ----

    std::string wait_tm = "20";
    std::string chip_id[MAX_CARDS];
    std::string serial[MAX_CARDS];
    uint32_t logical_core[MAX_CARD_CORES] = {};
    uint8_t pio_trans = 0;
    uint64_t wave_start_time = 0;
    std::string wave_start_ft;
    uint32_t dump_interval = 0;
    uint32_t device = 0;
    uint32_t pio_ok = 0;                // PIO verdict flag
    uint64_t wait = 120;                // seconds
    uint32_t interval_time = 500;       // microseconds, at least 1
    std::string node;                   // card selection text
    std::string core;                   // core selection text
    uint64_t limit = 0;
    void* svr_page[MAX_CARD_CORES] = {};
    void* mem_page[MAX_CARD_CORES] = {};
    void* svr_page2[MAX_CARD_CORES] = {};
    void* spare_page[MAX_CARD_CORES] = {};
    void* node_page = nullptr;
    void* node_page2 = nullptr;
    std::string FT_NAME;
    // Card -> its enabled physical cores, ascending cards.
    std::map<int, std::vector<int>> active_cores = {{0, {0}}};
    // Card number -> core numbers of the document being run, ascending cards.
    std::map<int, std::vector<int>> test_cores;
    unsigned long long mode = mode_bit(MODE_BIT_ERR_INFO_ES);
    // Per card: the BAR map of the card maker's preprocessing.
    std::string bar01_size[MAX_CARDS];
    std::string slot_num[MAX_CARDS];
    unsigned long long bar[MAX_CARDS][6] = {};
    Util* util = nullptr;
    // Per card: the expected state ("Ref"), the state loaded and read back
    // ("Imp") and the control model ("Cnt").
    Node* ref_node[MAX_CARDS] = {};
    Node* imp_node[MAX_CARDS] = {};
    Node* cnt_node[MAX_CARDS] = {};
    Node* reserve_node[MAX_CARDS][MAX_CARD_CORES] = {};
    // The "Reserve" models released by earlier serial runs, for the next.
    ReserveModels reserve_models;
    uint32_t pciatb_loaded = 0;
    // Per card: its logical node number in the document being run.
    unsigned logical_node[MAX_CARDS] = {};
    uint64_t mem_size[MAX_CARDS] = {};
    uint32_t stopped[MAX_CARDS][MAX_CARD_CORES] = {};
    uint32_t dma_idle[MAX_CARDS] = {};
    uint32_t ref_stopped[MAX_CARDS][MAX_CARD_CORES] = {};
    uint32_t ref_dma_done[MAX_CARDS] = {};
    // Per card: held while a comparison loads expected state into the
    // card's "Ref" model and compares against it, so that the comparison
    // threads of a serial run each see their own core's expected values.
    std::mutex ref_compare_mutex[MAX_CARDS];
    uint8_t numa[MAX_CARDS] = {};
    std::string catalog;                // empty: none given
    std::string exclude_list;
    std::list<std::string> exclude_names;
    uint32_t loop = 1;
    uint32_t quick_mode = 1;
    pthread_t parse_thread[2] = {};
    bool parse_thread_started[2] = {};  // a handle that may be joined
    pthread_t init_thread[MAX_CARD_CORES] = {};
    YamlFile parse_doc[2];
    int32_t parse_slot = -1;
    int32_t doc_index = 0;
    // Progress of a pass over a catalog or an FT file: the tests done
    // (ft_count) against the tests it selects (total_ft). ft_count2 and
    // total_shown are the numbers of the last progress line.
    int32_t total_ft = 0;
    int32_t ft_count = 0;
    int32_t ft_count2 = 0;
    int32_t total_shown = 0;
    my_tm* parse_start = nullptr;
    my_tm* parse_end = nullptr;
    uint64_t parse_ms = 0;
    std::string test;                   // test-name pattern; empty: none given
    std::string d_option;
    std::string ft_file;                // empty: none given
    // The test document being run (null between documents).
    const YamlNode* current_doc = nullptr;
    // What the test being run was refused for, each said once however often
    // it is read (refuse_in_test, monitor/ft_run_common.h).
    std::mutex refusals_mutex;
    std::set<std::string> refusals;
    bool banner_written = false;        // the card-log banner, once per process
    // A warning about the FT file being run that the card logs have yet to
    // get: they get it under the first of its tests that they name.
    std::string file_warning_for_card_logs;
    // Test documents of this process that ran, were passed over as passed,
    // or (in a catalog run) were left to the card-pair pass.
    uint32_t tests_taken = 0;
    // Set by the driver before the single-card pass when a card-pair pass
    // follows it (two cards or more and card-pair lines in the catalog):
    // only then is a card-pair test of a single card left to that pass.
    bool card_pair_pass_follows = false;
    // The test lines of the catalog pass that selected a test document of
    // an FT file they name (whether it ran or was skipped on purpose), or
    // whose FT file failed as a whole: the others name no test at all.
    std::set<std::string> answered_lines;

private:
    // One test document of ft_exec: 1 passed, skipped or ran nothing; 0 failed.
    int run_document(const std::string& ft_file, const YamlNode& doc, std::list<std::string>& patterns,
                     std::list<std::string>& excludes);
    // Adds the patterns that select the document to answered_lines.
    void note_selecting_lines(const YamlNode& doc, const std::list<std::string>& patterns);
    // The run of a document whose name the card logs of named (every card of
    // active_cores) already hold.
    int run_named_document(const YamlNode& doc, const std::vector<int>& named);
    // ---- progress lines ----
    // A pass over a catalog or an FT file begins with none of its tests
    // done; until the pass reaches an FT file, each test line that selects
    // the file (the one test-name pattern of an FT file run alone) counts
    // as one test there.
    void begin_progress(int32_t line_selections);
    // The pass has reached an FT file: the one test of each of the lines
    // gives way to the documents they select there (none for a file that
    // fails as a whole).
    void recount_file_tests(int32_t lines, int32_t selected);
    // One selected test is done, whether it ran, was passed over or failed:
    // a line about every tenth of the tests and for the last, never beyond
    // 100%.
    void count_test_done();
    // The end of a pass: the line of every test done, unless it stands last
    // already.
    void end_progress();
    // The line of the count as it stands, for every card of the process.
    void print_progress();
    // The runs of ft_start: the FT file loop times, the catalog loop times.
    void run_ft_file();
    void run_catalog();
    // Starts a parse thread for path in slot; false when it could not be
    // created (then nothing is left to join).
    bool start_parse(int slot, const std::string& path);
    // Joins the parse thread of slot if one runs; false when its parse failed.
    bool join_parse(int slot);
    // start_parse, or, when no thread can be created, the parse right here
    // after failure is passed to the message sink.
    void start_parse_or_parse_here(int slot, const std::string& path, const char* failure);
    thread_args parse_args[2];
    bool parse_ok[2] = {true, true};
};
