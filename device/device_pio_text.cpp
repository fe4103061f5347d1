// Host PIO lists in text form: one access per line, fields split at blanks
// and tabs - operation, window, size, address, trace width, data and the
// expected values - with one level of "LOOP n" ... "LOOP END".
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "device/device.h"
#include "device/device_pio.h"
#include "kisim/ki_util.h"
#include "monitor/ft_message_text.h"
#include "monitor/ft_mon.h"
#include "monitor/ft_util.h"
#include "monitor/ft_yaml.h"

namespace {

enum class Op { WRITE, READ, FAD, SWP, CAS, NONE };

Op operation_of(const std::string& word)
{
    if (word == "fad")
        return Op::FAD;
    if (word == "swp")
        return Op::SWP;
    if (word == "cas")
        return Op::CAS;
    if (word[0] == 'w')
        return Op::WRITE;
    if (word[0] == 'r')
        return Op::READ;
    return Op::NONE;
}

// Fields a line of the operation needs: up to the data, the expected old
// value, the compare value and the expected old value.
size_t fields_needed(Op op)
{
    switch (op) {
    case Op::FAD:
    case Op::SWP: return 7;
    case Op::CAS: return 8;
    default: return 6;
    }
}

// 0 (BAR01), 2, 4, or -1 for a window word that names none.
int window_of(const std::string& word)
{
    if (word == "01" || word[0] == '1')
        return 0;
    if (word[0] == '2')
        return 2;
    if (word[0] == '4')
        return 4;
    return -1;
}

// A size or trace width field: one digit, 1, 2, 4 or 8.
bool valid_size(const std::string& field)
{
    return field == "1" || field == "2" || field == "4" || field == "8";
}

void report(PioContext& pio, unsigned long long address, unsigned long long actual, unsigned long long expected)
{
    const bool bad = actual != expected;
    if (bad)
        pio.fail();
    if (!pio.log || (!bad && pio.quiet_passes))
        return;
    output_res(pio.log, "UIO_READ_DATA : ADDERSS %016llx\n", address);
    output_res(pio.log, bad ? "  ACTUAL      : %016llx    BAD\n" : "  ACTUAL      : %016llx\n", actual);
    output_res(pio.log, "  EXPECT      : %016llx\n", expected);
}

void trace_line(FILE* trace, int slot, const std::vector<std::string>& f, unsigned long long address,
                unsigned long long data)
{
    if (!trace)
        return;
    static const char* const FORMATS[] = {"tq[%d]: %c %c %c %08llx %c %02llx\n", "tq[%d]: %c %c %c %08llx %c %04llx\n",
                                          "tq[%d]: %c %c %c %08llx %c %08llx\n", "tq[%d]: %c %c %c %08llx %c %016llx\n"};
    int which = -1;
    switch (f[4][0]) {
    case '1': which = 0; break;
    case '2': which = 1; break;
    case '4': which = 2; break;
    case '8': which = 3; break;
    default: return;
    }
    std::fprintf(trace, FORMATS[which], slot, f[0][0], f[1][0], f[2][0], address, f[4][0], data);
}

// An address that the window cannot reach fails the test, never the run:
// reported, and the line touches nothing.
bool out_of_reach(PioContext& pio, unsigned window, unsigned long long address, unsigned size,
                  const std::string& line)
{
    pio.malformed(pio.dev.outside_window_text(window, address, size) + ": \"" + message_text(line) + "\"");
    return false;
}

// One access line; false when it is malformed (already reported). Until
// the list's first write line a line also checks its own expected value:
// the old value of "fad", "swp" and "cas", the value of a six-field register
// read. From that line on the card holds what the list put there, and only
// a six-field read of card memory (BAR01) is compared.
bool run_line(PioContext& pio, const std::vector<std::string>& f, FILE* trace, const std::string& line,
              bool& written)
{
    const Op op = operation_of(f[0]);
    if (op == Op::NONE)
        return true;
    if (f.size() < fields_needed(op)) {
        pio.malformed("too few fields: \"" + message_text(line) + "\"");
        return false;
    }
    const int window = window_of(f[1]);
    const unsigned size = unsigned(f[2][0] - '0');
    unsigned long long address = 0;
    unsigned long long data = 0;
    unsigned long long second = 0;
    unsigned long long third = 0;
    if (!valid_size(f[2]) || !valid_size(f[4]) || !pio_hex(f[3], &address) || !pio_hex(f[5], &data) ||
        (f.size() > 6 && fields_needed(op) > 6 && !pio_hex(f[6], &second)) ||
        (op == Op::CAS && !pio_hex(f[7], &third))) {
        pio.malformed("bad size or number: \"" + message_text(line) + "\"");
        return false;
    }
    Device& dev = pio.dev;
    const int slot = pio.slot;
    // The read-modify-writes reach card memory whatever the window field says.
    const bool registers = window > 0 && (op == Op::WRITE || op == Op::READ);
    if (registers && !Device::window_holds(unsigned(window), address, size))
        return out_of_reach(pio, unsigned(window), address, size, line);
    unsigned long long value = 0;
    switch (op) {
    case Op::WRITE:
        written = true;
        dev.monitor->util->output_mes("PIO_WRITE: bar%c data:%016llx addr:%016llx size:%d\n", f[1][0], data, address,
                                      int(size));
        if (window == 0) {
            if (!dev.write_bar01(address, data, slot, int(size), pio.page_mode))
                return out_of_reach(pio, BAR01, address, size, line);
            dev.read_bar01(address, &data, slot, int(size), pio.page_mode, 0);
        } else if (window > 0) {
            dev.write_bar(unsigned(window), "DIRECT", data, 0, slot, BAR_FLAG_OFFSET, address, size);
            dev.read_bar(unsigned(window), "DIRECT", &data, 0, slot, BAR_FLAG_OFFSET, address, size);
        }
        break;
    case Op::READ:
        if (window == 0) {
            if (!dev.read_bar01(address, &value, slot, int(size), pio.page_mode, 0))
                return out_of_reach(pio, BAR01, address, size, line);
        } else if (window > 0) {
            dev.read_bar(unsigned(window), "DIRECT", &value, 0, slot, BAR_FLAG_OFFSET, address, size);
        }
        // Only a line of exactly six fields says what it expects.
        if (f.size() == 6 && (window == 0 || (window > 0 && !written)))
            report(pio, address, value, data);
        data = value;
        break;
    case Op::FAD:
    case Op::SWP:
    case Op::CAS: {
        // Card memory, as two separate accesses.
        if (!dev.read_bar01(address, &value, slot, int(size), pio.page_mode, 0))
            return out_of_reach(pio, BAR01, address, size, line);
        unsigned long long expected = second;
        if (op == Op::FAD)
            dev.write_bar01(address, value + data, slot, int(size), pio.page_mode);
        else if (op == Op::SWP)
            dev.write_bar01(address, data, slot, int(size), pio.page_mode);
        else {
            expected = third;
            if (value == second)
                dev.write_bar01(address, data, slot, int(size), pio.page_mode);
        }
        if (!written)
            report(pio, address, value, expected);
        break;
    }
    case Op::NONE: break;
    }
    trace_line(trace, slot, f, address, data);
    return true;
}

// The running time a list is given: the test's wait, so that a list of
// long loops (a count may reach 2^32 - 1) cannot outlive its test.
std::chrono::steady_clock::duration time_for_list(uint64_t wait_seconds)
{
    using namespace std::chrono;
    constexpr uint64_t LONGEST = uint64_t(duration_cast<seconds>(steady_clock::duration::max()).count());
    if (wait_seconds >= LONGEST)
        return steady_clock::duration::max();
    return duration_cast<steady_clock::duration>(seconds(wait_seconds));
}

}  // namespace

unsigned char exec_pio_text(PioContext& pio, const YamlNode& list, FILE* trace)
{
    const auto started = std::chrono::steady_clock::now();
    const auto allowed = time_for_list(pio.dev.monitor->wait);
    // One loop register: loops do not nest, a later opening replaces it.
    size_t loop_start = 0;
    unsigned long long loop_count = 0;
    bool loop_open = false;
    bool written = false;
    // A malformed line is reported once and then passed over: in a loop of
    // many rounds it would otherwise flood the logs until the wait ran out.
    std::vector<bool> refused(list.size(), false);
    for (size_t i = 0; i < list.size(); ++i) {
        // The first line always runs.
        if (i > 0 && std::chrono::steady_clock::now() - started > allowed) {
            pio.malformed("stopped before line " + std::to_string(i) + ": the list ran longer than the wait of " +
                          std::to_string(pio.dev.monitor->wait) + " s");
            break;
        }
        if (refused[i])
            continue;
        const std::string line = list[i].is_scalar() ? list[i].str() : std::string();
        const std::vector<std::string> f = split(line, " \t");
        if (f.empty())
            continue;
        if (f[0] == "LOOP") {
            if (f.size() < 2) {
                pio.malformed("LOOP without a count: \"" + message_text(line) + "\"");
                refused[i] = true;
            } else if (f[1] == "END") {
                // The body has run once when END is reached; a count of 0
                // or 1 runs it once, an END without LOOP is passed over.
                if (loop_open && loop_count > 1) {
                    --loop_count;
                    i = loop_start;
                } else {
                    loop_open = false;
                }
            } else {
                char* end = nullptr;
                const unsigned long count = std::strtoul(f[1].c_str(), &end, 10);
                if (*end != '\0' || count > 0xFFFFFFFFul) {
                    pio.malformed("bad LOOP count: \"" + message_text(line) + "\"");
                    refused[i] = true;
                } else {
                    loop_start = i;
                    loop_count = count;
                    loop_open = true;
                }
            }
            continue;
        }
        refused[i] = !run_line(pio, f, trace, line, written);
    }
    return pio.result;
}
