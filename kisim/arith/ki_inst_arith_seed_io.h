// Reading and checking seed-table files.
//
// A seed-table file is plain text, one table per file, named after the
// table: "rcp_table.txt", "rsqrt_0_table.txt", "rsqrt_1_table.txt".
// - A line whose first non-blank character is '#' is a comment; blank lines
//   are ignored.
// - Every other line holds one entry as a hexadecimal number (digits 0-9,
//   a-f or A-F, an optional "0x" prefix, blanks around it allowed), entry 0
//   first.
// - A file holds exactly 262,144 entries, and every entry lies in
//   [0x80000, 0xFFFFF]: below 2^20 with bit 19 set.
// Anything else is an error, reported with the file name and line; a table
// is never padded, cut or repaired.
//
// The build turns each file into a binary image of 262,144 32-bit
// little-endian words, the form that is embedded into the library.
#pragma once

#include <string>
#include <vector>

#include "kisim/arith/ki_inst_arith_seed.h"

// The file names of the three tables, in the order rcp, rsqrt_0, rsqrt_1.
extern const char* const SEED_TABLE_FILES[3];

// Reads the seed-table file at path. On success fills entries with the
// 262,144 values and returns true; otherwise leaves entries empty, sets
// error to a message naming the file (and the line where there is one) and
// returns false.
bool seed_table_read(const std::string& path, std::vector<unsigned>& entries,
                     std::string& error);

// The first fault of a table held in memory ("" when it is sound): the
// count of entries, or the first entry outside [0x80000, 0xFFFFF].
std::string seed_table_fault(const unsigned* entries, std::size_t count);
