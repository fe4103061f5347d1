// The simulator's interactive debugger for core 0 of a card (the session
// itself is Node::debugger_main): printing and setting registers and dumping
// card memory. Each printing call has a form that writes to standard output
// and one that writes to a given stream.
#pragma once

#include <iosfwd>

#include "kisim/ki_types.h"

class Node;

// Prints register `name` of core 0, lines indented by four: SR i (0..63),
// VR i j (0..63, 0..255), VM i j (0..15, 1..255, one mask bit), PMC i
// (0..20), IC, PSW, EXS, VIXR, PMMR, SAR, VL. An index of -1 means all
// (PMC excepted). Returns 1 when something was printed, 0 for an unknown
// name or an index out of range.
int dbg_print_svr(Node* node, const char* name, int i, int j);
int dbg_print_svr(Node* node, const char* name, int i, int j, std::ostream& out);

// Stores value into register `name` of core 0 directly, without the
// writable-bit masks: SR i, VR i j, VM i j (word j, 0..3, of the mask), VL,
// IC, PSW, EXS, VIXR, PMMR, SAR. Returns 1, or 0 storing nothing for an
// unknown name or an index out of range.
int dbg_update_svr(Node* node, const char* name, int i, int j, unsigned long long value);

// Prints card memory from addr in lines of four words, size rounded down to
// a multiple of 32 (at least 32), and then the line at addr + size. A kind
// beginning with 'l' makes addr a logical address of core 0. Runs of equal
// lines show as one line of stars.
void dbg_dump_memory(const char* kind, unsigned long long addr, unsigned long long size,
                     Node* node);
void dbg_dump_memory(const char* kind, unsigned long long addr, unsigned long long size,
                     Node* node, std::ostream& out);
