// ki_seed_pack IN.txt OUT.bin: validates one seed-table file and writes the
// binary image that the library embeds (262,144 32-bit little-endian
// words). Any fault in the file stops the build with a message naming the
// file and line, and no image is written.
#include <cstdio>
#include <string>
#include <vector>

#include "kisim/arith/ki_inst_arith_seed.h"
#include "kisim/arith/ki_inst_arith_seed_io.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: ki_seed_pack TABLE.txt IMAGE.bin\n");
        return 2;
    }
    std::vector<unsigned> entries;
    std::string error;
    if (!seed_table_read(argv[1], entries, error)) {
        std::fprintf(stderr, "ki_seed_pack: error: %s\n", error.c_str());
        return 1;
    }
    std::vector<unsigned char> image;
    image.reserve(entries.size() * 4);
    for (const unsigned v : entries)
        for (int byte = 0; byte < 4; ++byte)
            image.push_back((unsigned char)(v >> (8 * byte)));
    // The library embeds the image as it is, as a table of this many words.
    if (image.size() != SEED_TABLE_ENTRIES * 4) {
        std::fprintf(stderr, "ki_seed_pack: error: %s: image of %zu bytes, %zu expected\n", argv[1],
                     image.size(), SEED_TABLE_ENTRIES * 4);
        return 1;
    }

    const std::string out = argv[2];
    const std::string tmp = out + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    bool written = f != nullptr;
    if (f) {
        written = std::fwrite(image.data(), 1, image.size(), f) == image.size();
        written = std::fclose(f) == 0 && written;
    }
    if (!written || std::rename(tmp.c_str(), out.c_str()) != 0) {
        std::fprintf(stderr, "ki_seed_pack: error: cannot write %s\n", out.c_str());
        std::remove(tmp.c_str());
        return 1;
    }
    return 0;
}
