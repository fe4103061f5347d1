// Host PIO lists in text form: one access per line, fields split at blanks
// and tabs - operation, window, size, address, trace width, data and the
// expected values - with one level of "LOOP n" ... "LOOP END".
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "device/device.h"
#include "device/device_pio.h"
#include "kisim/ki_util.h"
#include "monitor/ft_message_text.h"
#include "monitor/ft_mon.h"
#include "monitor/ft_util.h"
#include "monitor/ft_value_text.h"
#include "monitor/ft_yaml.h"

namespace {

enum class Op { WRITE, READ, FAD, SWP, CAS, NONE };

// A word beginning with "w" writes, one beginning with "r" reads.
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

// The fields every line of the operation has, in order: the old value that
// "fad", "swp" and "cas" expect may follow them.
std::span<const char* const> fields_needed(Op op)
{
    static const char* const READ[] = {"operation", "window", "size", "address", "trace width", "expected value"};
    static const char* const ACCESS[] = {"operation", "window", "size", "address", "trace width", "data"};
    static const char* const CAS[] = {"operation",   "window", "size", "address",
                                      "trace width", "data",   "compare value"};
    switch (op) {
    case Op::READ: return READ;
    case Op::CAS: return CAS;
    default: return ACCESS;
    }
}

// BAR01, BAR2, BAR4, or -1 for a window word that names none.
int window_of(const std::string& word)
{
    if (word == "01" || word[0] == '1')
        return int(BAR01);
    if (word[0] == '2')
        return int(BAR2);
    if (word[0] == '4')
        return int(BAR4);
    return -1;
}

// The access size of a size field: its first character's digit, 1, 2, 4
// or 8 ("8B" is 8); 0 for a field that is none ("3", "16").
unsigned size_of(const std::string& field)
{
    const char c = field[0];
    const bool more_digits = field.size() > 1 && std::isdigit(static_cast<unsigned char>(field[1]));
    if ((c != '1' && c != '2' && c != '4' && c != '8') || more_digits)
        return 0;
    return unsigned(c - '0');
}

// One line of a text list as read: what it does, or why it cannot be run.
struct PioLine {
    enum class Kind { Blank, LoopStart, LoopEnd, Access };
    Kind kind = Kind::Blank;
    std::vector<std::string> fields;
    unsigned long long count = 0;       // LoopStart
    Op op = Op::NONE;
    int window = -1;
    unsigned size = 0;
    unsigned long long address = 0;
    unsigned long long data = 0;        // field 5
    unsigned long long second = 0;      // field 6 of "fad", "swp", "cas"
    unsigned long long third = 0;       // field 7 of "cas"
    bool old_value_given = false;       // "fad", "swp", "cas": the old value expected is there
    std::string problem;                // non-empty: the line cannot be run
};

// Field i of the line, a number named what, into value; false with the
// problem when it is none.
bool number_field(PioLine& l, size_t i, const char* what, unsigned long long& value)
{
    const ValueReading r = read_value(l.fields[i], VALUE_NUMBER);
    if (!r) {
        l.problem = std::string(what) + " \"" + message_text(l.fields[i]) + "\": " + r.reason;
        return false;
    }
    value = r.word;
    return true;
}

// As number_field, for a value the access moves or compares: it must fit
// the line's size, or it would be cut short or never match.
bool unit_field(PioLine& l, size_t i, const char* what, unsigned long long& value)
{
    if (!number_field(l, i, what, value))
        return false;
    if (fits_unit(value, l.size))
        return true;
    l.problem = std::string(what) + " \"" + message_text(l.fields[i]) + "\" does not fit the size of " +
                std::to_string(l.size) + (l.size == 1 ? " byte" : " bytes");
    return false;
}

// The fields of a line: operation, window, size, address, trace width
// (only a trace file uses it), data and the values expected.
PioLine read_pio_line(const std::string& line)
{
    PioLine l;
    l.fields = split(line, " \t");
    const std::vector<std::string>& f = l.fields;
    if (f.empty())
        return l;
    if (f[0] == "LOOP") {
        if (f.size() < 2) {
            l.problem = "LOOP without a count";
        } else if (f[1] == "END") {
            l.kind = PioLine::Kind::LoopEnd;
        } else {
            char* end = nullptr;
            const unsigned long count = std::strtoul(f[1].c_str(), &end, 10);
            if (!is_decimal(f[1]) || *end != '\0' || count > 0xFFFFFFFFul)
                l.problem = "bad LOOP count";
            l.kind = PioLine::Kind::LoopStart;
            l.count = count;
        }
        return l;
    }
    l.kind = PioLine::Kind::Access;
    l.op = operation_of(f[0]);
    if (l.op == Op::NONE) {
        l.problem = "\"" + message_text(f[0]) + "\" is no operation (w..., r..., fad, swp, cas)";
        return l;
    }
    const std::span<const char* const> needed = fields_needed(l.op);
    if (f.size() < needed.size()) {
        l.problem = std::string("the ") + needed[f.size()] + " is missing";
        return l;
    }
    l.window = window_of(f[1]);
    if (l.window < 0) {
        l.problem = "window \"" + message_text(f[1]) + "\" is none of 01, 2, 4";
        return l;
    }
    l.size = size_of(f[2]);
    if (l.size == 0) {
        l.problem = "size \"" + message_text(f[2]) + "\" is not 1, 2, 4 or 8";
        return l;
    }
    // The read-modify-writes are card-memory operations.
    if (l.window != int(BAR01) && l.op != Op::READ && l.op != Op::WRITE) {
        l.problem = f[0] + " works on card memory (window 01) only, not on window \"" + message_text(f[1]) + "\"";
        return l;
    }
    if (!number_field(l, 3, "address", l.address))
        return l;
    // Only a read of exactly six fields compares its data field.
    if (l.op == Op::READ) {
        if (f.size() == 6)
            unit_field(l, 5, "expected value", l.data);
        else
            number_field(l, 5, "expected value", l.data);
        return l;
    }
    if (!unit_field(l, 5, "data", l.data))
        return l;
    // The old value expected is optional: a line without it compares none.
    if (l.op == Op::CAS) {
        l.old_value_given = f.size() > 7;
        unit_field(l, 6, "compare value", l.second) &&
            (!l.old_value_given || unit_field(l, 7, "expected old value", l.third));
    } else if (l.op == Op::FAD || l.op == Op::SWP) {
        l.old_value_given = f.size() > 6;
        if (l.old_value_given)
            unit_field(l, 6, "expected old value", l.second);
    }
    return l;
}

void report(PioContext& pio, unsigned long long address, unsigned long long actual, unsigned long long expected)
{
    const bool bad = actual != expected;
    const bool shown = bad ? pio.mismatch_shown() : !pio.quiet_passes;
    if (!shown || !pio.log)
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

// One access line, read; false when it cannot run (already reported, with
// where, the line's place in the list). Until the list's first write line
// a line also checks its own expected value: the old value of "fad", "swp"
// and "cas" where the line gives one, the value of a six-field register
// read. From that line on the card holds what the list put there, and only
// a six-field read of card memory (BAR01) is compared.
bool run_line(PioContext& pio, const PioLine& l, FILE* trace, const YamlNode& where, const std::string& line,
              bool& written)
{
    const int window = l.window;
    const unsigned size = l.size;
    const unsigned long long address = l.address;
    // An address that the window cannot reach fails the test, never the
    // run: reported, and the line touches nothing.
    const auto out_of_reach = [&]() {
        pio.malformed(where, pio.dev.outside_window_text(unsigned(window), address, size) + ": \"" +
                                 message_text(line) + "\"");
        return false;
    };
    unsigned long long data = l.data;
    unsigned long long value = 0;
    switch (l.op) {
    case Op::WRITE:
        written = true;
        pio.dev.monitor->util->output_mes("PIO_WRITE: bar%c data:%016llx addr:%016llx size:%d\n", l.fields[1][0],
                                          data, address, int(size));
        if (!pio.write(unsigned(window), address, data, size))
            return out_of_reach();
        // What the card took; only the trace shows it.
        pio.read(unsigned(window), address, size, &data);
        break;
    case Op::READ:
        if (!pio.read(unsigned(window), address, size, &value))
            return out_of_reach();
        // Only a line of exactly six fields says what it expects.
        if (l.fields.size() == 6 && (window == int(BAR01) || !written))
            report(pio, address, value, data);
        data = value;
        break;
    case Op::FAD:
    case Op::SWP:
    case Op::CAS: {
        // Card memory, as two separate accesses.
        if (!pio.read(BAR01, address, size, &value))
            return out_of_reach();
        unsigned long long expected = l.second;
        if (l.op == Op::FAD)
            pio.write(BAR01, address, value + data, size);
        else if (l.op == Op::SWP)
            pio.write(BAR01, address, data, size);
        else {
            expected = l.third;
            if (value == l.second)
                pio.write(BAR01, address, data, size);
        }
        if (!written && l.old_value_given)
            report(pio, address, value, expected);
        break;
    }
    case Op::NONE: break;
    }
    trace_line(trace, pio.slot, l.fields, address, data);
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
    // The body of a loop of count 0 runs no time: its lines up to the END
    // are read (a malformed one is still said) but not run.
    bool skipping = false;
    bool written = false;
    // A malformed line is reported once and then passed over: in a loop of
    // many rounds it would otherwise flood the logs until the wait ran out.
    std::vector<bool> refused(list.size(), false);
    for (size_t i = 0; i < list.size(); ++i) {
        // The first line always runs.
        if (i > 0 && std::chrono::steady_clock::now() - started > allowed) {
            pio.malformed(list[i], "stopped before line " + std::to_string(i) +
                                       ": the list ran longer than the wait of " +
                                       std::to_string(pio.dev.monitor->wait) + " s");
            break;
        }
        if (refused[i])
            continue;
        const std::string line = list[i].is_scalar() ? list[i].str() : std::string();
        const PioLine l = read_pio_line(line);
        if (!l.problem.empty()) {
            pio.malformed(list[i], l.problem + ": \"" + message_text(line) + "\"");
            refused[i] = true;
            continue;
        }
        switch (l.kind) {
        case PioLine::Kind::Blank:
            break;
        case PioLine::Kind::LoopStart:
            loop_start = i;
            loop_count = l.count;
            loop_open = true;
            skipping = l.count == 0;
            break;
        case PioLine::Kind::LoopEnd:
            // The body has run once when END is reached (or, for a count of
            // 0, no time); an END without LOOP is passed over.
            if (loop_open && loop_count > 1) {
                --loop_count;
                i = loop_start;
            } else {
                loop_open = false;
                skipping = false;
            }
            break;
        case PioLine::Kind::Access:
            if (!skipping)
                refused[i] = !run_line(pio, l, trace, list[i], line, written);
            break;
        }
    }
    return pio.result;
}
