// What the parallel run, the serial run and the reference run share: the
// names of a document's node and core sections, the failure record of a
// card, and the completion poll's count.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/ft_mon.h"
#include "monitor/ft_yaml.h"

class Node;

// The mark that an "INIT" section leaves in the control model.
constexpr unsigned long long MARK_FROM_INIT = 2;
// A core with a program starts running, with the exception-enable bits 7:5.
constexpr unsigned long long EXS_START_RUNNING = 0xE2;
// What a timed-out core is set to: stopped, bits 7:5 kept.
constexpr unsigned long long EXS_FORCED_STOP = 0xE1;

// "L_NODE%1d" with the card's logical node number.
std::string node_key(const FT_Monitor& monitor, int card);
// "P_CORE%1d" with the physical core when the mode word names cores so,
// else "L_CORE%1d" with the logical core that the card's "Ref" model gives it.
std::string core_key(const FT_Monitor& monitor, int card, int core);

// An empty map, which loaders and comparisons find nothing in.
const YamlNode& empty_section();

// parent[key] when it is a map, else an empty map: loaders and comparisons
// then find nothing in it.
const YamlNode& section_or_empty(const YamlNode& parent, const std::string& key);

// The host PIO list key ("UIO" or "UIO_EXT") under the scenario's "HOST";
// null when there is none. A "HOST" that is no map or a list that is no
// list is reported and clears the test's PIO verdict: the test fails.
const YamlNode* host_pio_list(FT_Monitor& monitor, const YamlNode& scenario, const char* key);

// Polls of the completion wait: wait seconds in steps of interval
// microseconds (an interval of 0 counts as 1). The count is 64-bit, so a long
// wait with a short interval is never cut to a few polls; a wait too long to
// count in microseconds gives the largest count.
uint64_t poll_count(uint64_t wait_seconds, uint32_t interval_us);

// Prepares the cores of one card on one initialisation thread each (a
// core whose thread cannot start is prepared on the calling thread) and
// joins the threads started; 0 when a loader reported an error.
int run_core_init_threads(FT_Monitor& monitor, int card, const std::vector<int>& cores, const char* node_name,
                          const YamlNode& doc, thread_args* args);

// The reference run's trace file of a core: "<test>_c<core>_n<card>.log"
// in the working directory; a "/" of the test name becomes "_".
std::string trace_file_name(const std::string& test_name, int core, int card);

// A card's "SLOT_NUM" as setpci takes it: a PCI address such as
// "0000:03:00.0" (hexadecimal digits, ":" and "."), never other text.
bool valid_slot_text(const std::string& slot);

// Writes text to the card log of the card's "Ref" model, when one is open.
void write_card_log(Node* ref, const std::string& text);

// Writes text to standard output, the monitor log and the card log of each
// of the cards.
void report_to_cards(FT_Monitor& monitor, const std::vector<int>& cards, const std::string& text);

// Something of the test document, or of a file it names, that the test
// cannot run with (a value, a register name, a host PIO line): the line
// "PXR: [Error] <test>: <file>:<line>: <what>" on the screen, in the monitor
// log and in the card logs of the test's cards. A value is read for every
// core and model that loads it: each line is said once per test. True when
// the line was said now, false when it had been.
bool refuse_in_test(FT_Monitor& monitor, const std::string& file, int line, const std::string& what);
bool refuse_in_test(FT_Monitor& monitor, const YamlNode& where, const std::string& what);
// A part of the document that cannot be read as it must (a key missing, a
// node of the wrong kind), named by key: "<key>: <the error>" at its place;
// without key for an error that names its key itself (a section of the
// wrong kind, monitor/ft_section.h).
bool refuse_in_test(FT_Monitor& monitor, const YamlError& error, const std::string& key = "");

// What refuse_in_test says of a value text that is no value: the key that
// names the value, the text and why.
std::string refused_value(const std::string& key, std::string_view text, const std::string& reason);

// The wait for the cores of a card ran out: one line naming the test, the
// card, the cores that had not stopped (and DMA that had not finished) and
// the wait, on the screen, in the monitor log and in the card's log. Taken
// before the cores are stopped; the time-out itself fails no test.
void report_time_out(FT_Monitor& monitor, int card, const std::vector<int>& cores);

