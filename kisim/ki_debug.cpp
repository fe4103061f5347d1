// The debugger session: a command loop on core 0 of a card with breakpoints,
// single steps, a run mode, register displays repeated before every prompt
// and an instruction trace on the console. It executes instructions itself,
// one execution step at a time, in place of the core thread.
#include <algorithm>
#include <boost/format.hpp>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <strings.h>
#include <vector>

#include "kisim/ki_debug.h"
#include "kisim/ki_inst.h"
#include "kisim/ki_inst_step.h"
#include "kisim/ki_node.h"

namespace {

// An index the user gave but that is no number: no register has it.
constexpr int BAD_INDEX = INT_MIN;

bool is(const std::string& word, const char* name)
{
    return strcasecmp(word.c_str(), name) == 0;
}

bool begins(const std::string& word, const char* prefix)
{
    return word.rfind(prefix, 0) == 0;
}

// A hexadecimal number of at most 32 bits ("0x" allowed); none when the
// word is missing or is not one.
std::optional<data_t> hex32(const std::vector<std::string>& args, std::size_t k)
{
    if (k >= args.size())
        return std::nullopt;
    std::string_view s = args[k];
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
        s.remove_prefix(2);
    data_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
    if (ec != std::errc() || end != s.data() + s.size() || v > 0xFFFFFFFFull)
        return std::nullopt;
    return v;
}

// A decimal index; -1 (all) when the word is missing.
int index_arg(const std::vector<std::string>& args, std::size_t k)
{
    if (k >= args.size())
        return -1;
    const std::string& s = args[k];
    int v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && end == s.data() + s.size() ? v : BAD_INDEX;
}

// A decimal size; none when missing or not a number.
std::optional<long long> size_arg(const std::vector<std::string>& args, std::size_t k)
{
    if (k >= args.size())
        return std::nullopt;
    const std::string& s = args[k];
    long long v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return v;
}

struct display_t {
    std::string name;
    int i;
    int j;
};

class Session {
public:
    Session(Node& node, Core& core, Instruction& inst, exe_except_t& exc, std::istream& in,
            std::ostream& out)
        : node_(node), core_(core), inst_(inst), exc_(exc), in_(in), out_(out)
    {
    }

    void run()
    {
        for (;;) {
            for (const display_t& d : displays_)
                dbg_print_svr(&node_, d.name.c_str(), d.i, d.j, out_);
            out_ << "KISIM DBG>>" << std::flush;
            std::string line;
            if (!std::getline(in_, line)) {
                // No more input: leave as on exit rather than prompt forever.
                exc_ = EXC_INLM;
                return;
            }
            if (command(line))
                return;
        }
    }

private:
    Node& node_;
    Core& core_;
    Instruction& inst_;
    exe_except_t& exc_;
    std::istream& in_;
    std::ostream& out_;
    std::vector<data_t> breakpoints_;   // in the order added
    std::vector<display_t> displays_;
    bool trace_ = false;
    std::string last_;                  // the last command word

    void bad_argument() { out_ << "DBG: Bad argument\n"; }

    // Carries out one command line; true when the debugger ends.
    bool command(const std::string& line)
    {
        std::istringstream words(line);
        std::string cmd;
        words >> cmd;
        std::vector<std::string> args;
        for (std::string w; words >> w;)
            args.push_back(w);
        last_ = cmd;
        const char* name = args.empty() ? "" : args[0].c_str();

        if (begins(cmd, "b")) {
            if (const auto a = hex32(args, 0))
                breakpoints_.push_back(*a);
            else
                bad_argument();
        } else if (is(cmd, "exit")) {
            exc_ = EXC_INLM;
            return true;
        } else if (is(cmd, "set")) {
            const auto v = hex32(args, 0);
            if (!v)
                bad_argument();
            else if (!dbg_update_svr(&node_, args.size() > 1 ? args[1].c_str() : "",
                                     index_arg(args, 2), index_arg(args, 3), *v))
                out_ << "DBG: Updating SVR failed.\n";
        } else if (is(cmd, "go")) {
            return run_mode();
        } else if (begins(cmd, "di")) {
            if (args.empty())
                bad_argument();
            else
                displays_.push_back({args[0], index_arg(args, 1), index_arg(args, 2)});
        } else if (begins(cmd, "und")) {
            displays_.clear();
        } else if (is(cmd, "tr")) {
            trace_ = !trace_;
            out_ << (trace_ ? "trace mode on\n" : "trace mode off\n");
        } else if (begins(cmd, "n")) {
            // One step: stop at the next instruction in sequence.
            breakpoints_.push_back(core_.user_pre->IC + 8);
            return run_mode();
        } else if (is(cmd, "p")) {
            if (!dbg_print_svr(&node_, name, index_arg(args, 1), index_arg(args, 2), out_))
                out_ << "DBG: No such SVR\n";
        } else if (is(cmd, "info")) {
            if (begins(name, "b"))
                info_breakpoints();
        } else if (is(cmd, "delete")) {
            breakpoints_.clear();
        } else if (is(cmd, "dm")) {
            const auto a = hex32(args, 1);
            const auto size = size_arg(args, 2);
            if (!a || !size)
                bad_argument();
            else
                dbg_dump_memory(name, *a, *size < 0 ? 0 : data_t(*size), &node_, out_);
        } else {
            out_ << "DBG: No such command\n";
        }
        return false;
    }

    void info_breakpoints()
    {
        std::vector<data_t> sorted = breakpoints_;
        std::sort(sorted.begin(), sorted.end());
        for (data_t a : sorted)
            out_ << boost::format("%012llx ") % a;
        out_ << "\n";
    }

    // Executes until a breakpoint (back to command mode: false) or an
    // exception (the debugger ends: true).
    bool run_mode()
    {
        const bool stepping = begins(last_, "n");
        for (;;) {
            const data_t ic = core_.user_pre->IC;
            const auto hit = std::find(breakpoints_.begin(), breakpoints_.end(), ic);
            if (hit != breakpoints_.end()) {
                breakpoints_.erase(hit);
                if (!stepping)
                    out_ << boost::format("DBG: IC reached break point %012llx.\n") % ic;
                return false;
            }
            std::unique_lock<std::mutex> lock = core_.lock_from_outside();
            inst_.opc_clear();
            const exe_except_t exc = inst_.exec(&core_);
            exc_ = exc;
            if (exc)
                core_.user_nonpre->EXS |= exc;
            lock.unlock();
            // The execution step has already written the line to the core's
            // trace file when one is open.
            if (trace_ || stepping)
                trace_line();
            if (exc)
                return true;
        }
    }

    void trace_line()
    {
        char* text = nullptr;
        std::size_t len = 0;
        FILE* f = open_memstream(&text, &len);
        if (!f)
            return;
        inst_.dump(f);
        std::fclose(f);
        out_.write(text, std::streamsize(len));
        std::free(text);
    }
};

}  // namespace

void Node::debugger_main(Instruction* inst, exe_except_t* exc_out)
{
    debugger_main(inst, exc_out, std::cin, std::cout);
}

void Node::debugger_main(Instruction* inst, exe_except_t* exc_out, std::istream& in,
                         std::ostream& out)
{
    Core* const core = core_at(0);
    if (!core) {
        out << "DBG: The card has no core 0\n";
        *exc_out = EXC_INLM;
        return;
    }
    Session(*this, *core, *inst, *exc_out, in, out).run();
}
