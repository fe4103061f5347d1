// orvsig_pack: seals plain files into a signed container (orvsig.h).
//
//   orvsig_pack [-k KEY] OUTPUT SECTION=FILE [SECTION=FILE ...]
//   orvsig_pack [-k KEY] OUTPUT FILE          (one section "TQ_CONFIG")
//
// KEY is a decimal or 0x-prefixed 32-bit number, 2847316059 by default (the
// key under which the monitor opens FT files).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/orvsig/orvsig_container.h"

namespace {

constexpr unsigned long DEFAULT_KEY = 2847316059ul;

// Returns 2, the exit status for a bad command line; files that cannot be read or written end with
// 1.
int usage()
{
    std::fputs("usage: orvsig_pack [-k KEY] OUTPUT SECTION=FILE [SECTION=FILE ...]\n"
               "       orvsig_pack [-k KEY] OUTPUT FILE   (section TQ_CONFIG)\n",
               stderr);
    return 2;
}


}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    unsigned long key = DEFAULT_KEY;
    // The option counts only in front; it is erased afterwards so that args[0] is the output in
    // either form.
    if (args.size() >= 2 && args[0] == "-k") {
        errno = 0;
        char* end = nullptr;
        key = std::strtoul(args[1].c_str(), &end, 0);
        // Overflow of unsigned long shows in errno, and where that type has 64 bits the last test
        // rejects what exceeds 32. Base 0 also accepts octal: "010" is 8.
        if (args[1].empty() || *end != '\0' || errno != 0 || key > 0xFFFFFFFFul) {
            std::fprintf(stderr, "orvsig_pack: the key must be a 32-bit number, not \"%s\"\n", args[1].c_str());
            return 2;
        }
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() < 2)
        return usage();

    std::vector<orvsig::Section> sections;
    for (size_t i = 1; i < args.size(); ++i) {
        // Only the first '=' splits, so "A=b=c" means section A from file "b=c".
        const size_t eq = args[i].find('=');
        std::string name = "TQ_CONFIG";
        std::string file = args[i];
        if (eq != std::string::npos) {
            name = args[i].substr(0, eq);
            // A bare file name is accepted only as the sole input, when args holds just the output
            // and that file.
            file = args[i].substr(eq + 1);
        } else if (args.size() > 2) {
            return usage();
        }
        if (name.empty() || name.size() > 255) {
            std::fprintf(stderr, "orvsig_pack: a section name has 1 to 255 characters: \"%s\"\n", name.c_str());
            return 2;
        }
        orvsig::Section s{name, {}};
        if (!orvsig::read_file(file, s.content)) {
            std::fprintf(stderr, "orvsig_pack: cannot read %s\n", file.c_str());
            return 1;
        }
        sections.push_back(std::move(s));
    }

    // Every input has been read by now, so a failed read leaves an existing output untouched,
    // although opening it truncates.
    const std::string packed = orvsig::pack(sections, static_cast<uint32_t>(key));
    std::ofstream out(args[0], std::ios::binary | std::ios::trunc);
    // The flush makes a late write error, such as a full disk, show here instead of being lost in
    // the destructor.
    if (!out || !out.write(packed.data(), static_cast<std::streamsize>(packed.size())) || !out.flush()) {
        std::fprintf(stderr, "orvsig_pack: cannot write %s\n", args[0].c_str());
        return 1;
    }
    return 0;
}
