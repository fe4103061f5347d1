// Text and number helpers shared by the simulator, the device layer and the
// monitor.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// The pieces of s between characters of delims, in order; empty pieces are
// dropped, so leading, trailing and repeated delimiters yield nothing.
std::vector<std::string> split(std::string s, std::string delims);

// Replaces every occurrence of from by to, left to right; inserted text is
// not searched again. An empty from leaves s unchanged.
void strReplace(std::string& s, const std::string& from, const std::string& to);

// Value of a hexadecimal data literal of a test description: the first piece
// before ";", without "_" and blanks, with or without a "0x" prefix. Reading
// stops at the first non-digit; 0 when there is no digit or no piece at all;
// a value beyond 64 bits saturates to all ones.
unsigned long long str2data(const std::string& s);

// The low n bytes of v in reverse order (n <= 0 gives 0; n > 8 shifts in
// zero bytes).
unsigned long long reverse_endian(unsigned long long v, int n);

// printf-style write to f; nothing is added.
void output_res(FILE* f, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// The simulator's diagnostic log call: messages are dropped.
void output_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Name of a DMAATB address-space type; "" for an illegal type.
const char* show_add_space(unsigned type);
