// The debugger's memory dump: lines of four 64-bit words of card memory,
// with runs of equal lines folded into one line of stars.
#include <boost/format.hpp>
#include <iostream>
#include <string>

#include "kisim/ki_debug.h"
#include "kisim/ki_node.h"

namespace {

constexpr unsigned LINE_BYTES = 32;

const char* const STAR_LINE =
    "                     *                  *                  *                  *\n";

// The four words at a (physical) as the line shows them.
std::string line_text(Memory& mem, data_t a)
{
    std::string text;
    for (unsigned k = 0; k < LINE_BYTES; k += 8) {
        data_t w = 0;
        mem.read(a + k, &w, 8, 1, nullptr, nullptr, nullptr);
        text += (boost::format("%016llx  ") % w).str();
    }
    return text;
}

void print_line(std::ostream& out, data_t a, const std::string& text)
{
    out << boost::format("  %012llx: %s\n") % a % text;
}

}  // namespace

void dbg_dump_memory(const char* kind, unsigned long long addr, unsigned long long size,
                     Node* node)
{
    dbg_dump_memory(kind, addr, size, node, std::cout);
}

void dbg_dump_memory(const char* kind, unsigned long long addr, unsigned long long size,
                     Node* node, std::ostream& out)
{
    size = size < LINE_BYTES ? LINE_BYTES : size & ~data_t(LINE_BYTES - 1);
    out << "Dump Memory:\n";

    if (kind && kind[0] == 'l') {
        // A card without cores has no ATB: nothing translates.
        exe_except_t exc = EXC_ILMS;
        enum_page_size_t ps;
        if (Core* c = node->core_at(0)) {
            exc = EXC_NOML;
            addr = c->addressTranslation(addr, false, &exc, &ps);
        }
        if (exc) {
            out << exception_names(exc) << " occured. \n";
            return;
        }
    }

    std::string previous;
    bool starred = false;
    for (data_t n = 0; n < size / LINE_BYTES; ++n) {
        const data_t a = addr + n * LINE_BYTES;
        const std::string text = line_text(*node->mem, a);
        if (n > 0 && text == previous) {
            if (!starred)
                out << STAR_LINE;
            starred = true;
        } else {
            print_line(out, a, text);
            starred = false;
        }
        previous = text;
    }
    // The line just past the range closes every dump.
    print_line(out, addr + size, line_text(*node->mem, addr + size));
    out << "\n";
}
