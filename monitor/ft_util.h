// The monitor's helper object: messages and files, catalog text, status and
// interrupt files, value keywords, node selection, host DMA pages and
// comparators. It holds nothing but the way back to its monitor; the device
// layer reaches it through the monitor.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "kisim/ki_atb.h"
#include "kisim/ki_types.h"

class FT_Monitor;
class Node;
class YamlNode;
struct KeywordNumbers;

// The printf text of format and its arguments, of any length; empty when
// the format gives nothing or cannot be formatted. vformat uses args up.
std::string vformat(const char* format, va_list args);
std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

class Util {
public:
    FT_Monitor* monitor = nullptr;

    // ---- messages, logs and file creation ----

    // The general console sink: messages passed here are discarded.
    void output_mes(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Prints the message on standard output and appends it, after the local
    // time "%04d/%02d/%02d_%02d:%02d:%02d", to the monitor log.
    static void output_err(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // Prints the message only in verbose mode (mode bit 50).
    void output_vlog(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Appends the formatted text, of any length, to stream.
    void output_oss(std::ostringstream& stream, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Creates (if need be) and opens a log, result or catalog file of the
    // monitor: never through a symbolic link, mode 0660, owner root, group
    // "roruzez". Without that group nothing is opened ("getgrnam() error").
    static FILE* ft_fopen(const char* path, const char* mode);
    // A write, flush or close of a log, report, status or trace file failed
    // (a full disk, a file-size limit), err being its errno: reported once
    // per file, "PXR: [Error] cannot write <path>: <reason>", on standard
    // output and in the monitor log while that can be written; the run
    // counts as failed, so its cards end "ERROR".
    static void report_write_failure(const std::string& path, int err);
    // Writes text to f, a stream of path; false, after the report (with the
    // write's own reason), when the write failed.
    static bool write_checked(FILE* f, const std::string& path, std::string_view text);
    // Flushes (closes) f, a stream of path; false, after the report, when
    // anything written to it was lost. The reason is the flush's (close's)
    // own; text that an unchecked write lost before has no reason left to
    // give but EIO.
    static bool flush_checked(FILE* f, const std::string& path);
    static bool close_checked(FILE* f, const std::string& path);
    // Flushes standard output. It is the operator's screen, not a record of
    // the run: when it cannot be written (a pipe whose reader is gone, a lost
    // terminal, a full disk) the run goes on without it and keeps its
    // verdict, and the monitor log says so once per process.
    static void flush_stdout();
    // The per-card log: mode 0 opens it once (for the first card asked),
    // mode 1 reopens it, or leaves it closed once it exceeds 100 MiB.
    FILE* handle_td_log(int mode, int card);
    static void show_title();
    void show_results_AA(int good);
    // 1 when a key is waiting on standard input (it stays there), else 0.
    int kbhit();
    // Size of an existing file; 0 when it cannot be opened.
    unsigned long long getFileSize(const char* path);

    // ---- catalog text ----

    // 1 when the whole text matches the pattern ("*" any run, "?" one byte).
    static int strmatch(const char* pattern, const char* text);
    // Copies the multi-card test lines of a catalog into the multi-card
    // catalog at path; 1 when at least one was copied, 0 when none was (or
    // the catalog cannot be read), -1 (errno set) when the multi-card catalog
    // cannot be created or written.
    int extract_mtq_catalog(const char* catalog, const std::string& path);
    // Whether extract_mtq_catalog copies the catalog line: the card-pair
    // pass runs only the tests such a line names.
    static bool is_card_pair_line(const std::string& line);
    int count_all_ft(const char* catalog);
    int wc(const char* catalog);
    // Cuts comments after the first "#" of each line and expands ranges
    // "<a-b>" into one line per value; 1, or 0 when the expansion would
    // pass MAX_EXPANDED_TEXT bytes (the text is then cut short).
    int expand_rep(std::istringstream& in, std::ostringstream& out);
    // Expansion of one line after prefix; 0 when the line holds a malformed
    // range (it is then written unchanged after prefix), -1 when out would
    // pass MAX_EXPANDED_TEXT bytes (nothing is written).
    int expand_rep_core(const std::string& prefix, std::string_view line, std::ostringstream& out);
    // The ranges of one FT file expand to at most this many bytes: the
    // bounds are nine digits, and two ranges on a line could otherwise ask
    // for 10^18 lines.
    static constexpr unsigned long long MAX_EXPANDED_TEXT = 64ull << 20;

    // ---- status and interrupt files ----

    // Removes blanks, tabs and the bytes 0xE3 and 0x80 (the ideographic space).
    static void DeleteSpace(std::string& line);
    // Sets every line of key to "key=value"; 1, or -1 when the file cannot be
    // read or rewritten.
    static int update_status_file(const std::string& path, const std::string& key, const std::string& value);
    // 1 when the interrupt file asks to stop (or cannot be read), else 0.
    int check_int_file(const std::string& path);

    // ---- value keywords and the scenario ----

    // What the value keywords of a value stand for when it is loaded for
    // core: the cards of test_cores that play each logical node and the
    // first core each runs (monitor/ft_value_text.h).
    KeywordNumbers keyword_numbers(int core);
    // Number of "L_CORE" keys of SCENARIO/L_NODE0, of "L_NODE" keys of
    // SCENARIO; a missing key is a YamlError.
    int get_l_core_num(const YamlNode& doc);
    int get_l_node_num(const YamlNode& doc);
    // The card of test_cores whose logical node number is logical; -1 when
    // there is none.
    int find_phys_node(unsigned logical, Node* node);

    // ---- node selection ----

    // Narrows available to the cards the selection text chooses; 0 (and the
    // list unchanged) for a text it refuses.
    int analyze_nc_option(const char* text, std::vector<int>& available);
    // What is wrong with a selection text that chooses no present card, in
    // one line for the operator (a text refused, or a range or list that
    // chooses nothing); "" when it chooses one or more.
    std::string node_selection_error(const std::string& text, const std::vector<int>& present);

    // ---- host DMA pages, BAR map, huge pages ----

    static void check_svr();
    // kind 0: 4 KiB locked; 1: 2 MiB (huge when asked and available, else an
    // ordinary 2 MiB-aligned page); 2, 3: 4 KiB; 4: none.
    // Each page is made reachable for the card through the host-memory layer
    // until it is released.
    void* get_page(int kind, int huge);
    // A page of get_page taken for directory dir of the model's DMAATB: it
    // is held for the model until free_dma or free_dma_dir gives it back.
    void* get_table_page(Node* model, int dir, int kind, int huge);
    // Releases every host page taken for the model's DMAATB, whatever its
    // directories say by now, and clears the words of the directories that
    // held them.
    void free_dma(Node* model);
    // The same for the pages taken for one directory of the model's DMAATB.
    void free_dma_dir(Node* model, int dir);
    // Releases the host page of one DMAATB or ATB entry, when it is a valid
    // host-memory entry naming a page that get_page gave and that is still
    // held: 1 released, -1 release failed, 0 nothing to release.
    int free_dma_sub(Node* model, tq_atb_entry_t& entry, unsigned long long size);
    int read_bar_map_file();
    int set_hugepages(int n, unsigned m);

    // ---- comparators and register report ----

    int compare_user_reg(const char* name, const unsigned long long* expected, const unsigned long long* actual,
                         std::ostringstream& report, const std::string& comparator, unsigned long long mask,
                         int flag);
    // 16 hexadecimal digits in groups of four: "0000 1000 0000 0001".
    std::string add_space(unsigned long long value);
    std::vector<std::string> make_comparator(const YamlNode& entry);
    bool vector_finder(const std::vector<int>& list, int value);
    bool compare_by_comparator(unsigned long long expected, unsigned long long actual, const std::string& comparator);
    std::string make_comparator4SVR(std::string text);
};

// Does nothing; kept for the card maker's interface.
int rt_dma_ver_map_pad(unsigned long long);
