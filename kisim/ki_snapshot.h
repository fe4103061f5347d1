// Numbering of the state snapshots that NOP instructions request.
//
// One counter serves the whole process: every NOP of every core of every
// card takes the next number, whether or not it writes a snapshot, so the
// numbers of the snapshots written are unique and increasing.
#pragma once

#include <cstdint>
#include <string>

// Takes the next number (the counter's value before the increment).
uint32_t take_snapshot_number();

// The number the next NOP will take.
uint32_t peek_snapshot_number();

// The file-name prefix of snapshot n: "snap<n>".
std::string snapshot_name(uint32_t n);

class Core;

// Snapshot n of the card of core, with the core registers of its core 0,
// written under the prefix snapshot_name(n) (Node::dump_yaml).
void write_snapshot(Core& core, uint32_t n);
