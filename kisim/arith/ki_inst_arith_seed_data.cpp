// The embedded seed tables: the validated binary images written by
// ki_seed_pack at build time, placed in read-only data as they are.
// SEED_IMAGE_DIR, set by the build, names the directory of the images.
// ki_seed_pack writes an image only from a table of exactly 262,144 valid
// entries, so each image holds exactly 262,144 words.
#include "kisim/arith/ki_inst_arith_seed.h"

#ifndef SEED_IMAGE_DIR
#error "SEED_IMAGE_DIR must name the directory of the seed-table images"
#endif

#define SEED_EMBED(name)                                   \
    ".globl " #name "\n"                                   \
    ".type " #name ", @object\n"                           \
    ".balign 64\n" #name ":\n"                             \
    ".incbin \"" SEED_IMAGE_DIR "/" #name ".bin\"\n"       \
    ".size " #name ", . - " #name "\n"

asm(".pushsection .rodata\n"
    SEED_EMBED(rcp_table)
    SEED_EMBED(rsqrt_0_table)
    SEED_EMBED(rsqrt_1_table)
    ".popsection\n");
