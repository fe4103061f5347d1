// Writes the state dump of the dump tests' small card with the prefix given
// as the only argument, for the YAML structure check (check_dump_yaml.py).
#include <cstdio>

#include "tests/kisim/dump_card.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <prefix>\n", argv[0]);
        return 2;
    }
    make_dump_card()->dump_yaml(argv[1], 0);
    return 0;
}
