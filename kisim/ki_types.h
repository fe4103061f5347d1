// Basic words and fixed sizes of the simulated card.
#pragma once

#include <cstdint>

// The 64-bit operand word of registers, memory and the arithmetic units.
typedef unsigned long long data_t;

// 128-bit and 256-bit unsigned values, most significant word first.
struct data16b_t {
    unsigned long long w[2];
};
struct data32b_t {
    unsigned long long w[4];
};

// Page-size code of a core address translation, passed through every memory
// access that uses the ATB.
enum enum_page_size_t : int {
    PAGE_SIZE_2M = 1,
    PAGE_SIZE_64M = 2,
    PAGE_SIZE_NONE = 4,     // no ATB directory matched
};

// Card memory is kept in pages of 64 KiB.
constexpr unsigned PAGE_BITS = 16;
constexpr unsigned long long PAGE_SIZE = 0x10000;

// Translation pages of 2 MiB.
constexpr unsigned DENT_BITS = 21;
constexpr unsigned long long DENT_SIZE = 0x200000;

// Extents of the card's memory window and its two register windows.
constexpr unsigned long long BAR01_SIZE = 0x8000000;
constexpr unsigned long long BAR2_SIZE = 0x2200000;
constexpr unsigned long long BAR4_SIZE = 0x800000;

// Core execution states, bits 1:0 of EXS. State 0 also runs.
constexpr unsigned long long EXS_STOP = 1;
constexpr unsigned long long EXS_RUNNING = 2;
constexpr unsigned long long EXS_BEFORE_STOP = 3;

// A card carries at most this many cores; the register windows have slots
// for 32.
constexpr int MAX_CORES = 18;
constexpr int CORE_SLOTS = 32;
