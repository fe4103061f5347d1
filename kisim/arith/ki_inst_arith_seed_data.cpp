// The embedded seed tables: the validated binary images written by
// ki_seed_pack at build time, placed in read-only data as they are.
// SEED_IMAGE_DIR, set by the build, names the directory of the images.
#include "kisim/arith/ki_inst_arith_seed.h"

#ifndef SEED_IMAGE_DIR
#error "SEED_IMAGE_DIR must name the directory of the seed-table images"
#endif

#define SEED_EMBED(name)                                   \
    ".globl " #name "\n"                                   \
    ".type " #name ", @object\n"                           \
    ".balign 64\n" #name ":\n"                             \
    ".incbin \"" SEED_IMAGE_DIR "/" #name ".bin\"\n"       \
    ".size " #name ", . - " #name "\n"                   \
    ".if . - " #name " - 1048576\n"                       \
    ".error \"seed image " #name " is not 262144 words\"\n" \
    ".endif\n"

asm(".pushsection .rodata\n"
    SEED_EMBED(rcp_table)
    SEED_EMBED(rsqrt_0_table)
    SEED_EMBED(rsqrt_1_table)
    ".popsection\n");
