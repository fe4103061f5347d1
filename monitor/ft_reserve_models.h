// The "Reserve" models of the serial run, kept for the next test.
//
// Every core turn of a serial run reads the core's state back into an 18-core
// model of its own. Building one maps its register records and deleting it
// unmaps them again (each unmap interrupts every other CPU to flush its TLB);
// for a small test that costs more than the rest of the turn. The monitor
// therefore keeps a released model, cleared back to what a new one holds,
// and hands it out again; at most one per core slot, as many as one card of
// a serial run holds at once anyway. The cards' own models are not kept
// here: an idle card costs what it did.
#pragma once

#include "kisim/ki_types.h"

class Node;

class ReserveModels {
public:
    ReserveModels() = default;
    ~ReserveModels();
    ReserveModels(const ReserveModels&) = delete;
    ReserveModels& operator=(const ReserveModels&) = delete;

    // A model for the turn of core slot core (0..17) that reads like a new
    // one: the one kept for that slot, or a new one.
    Node* take(int core);
    // Takes model back after the turn of core slot core: its card records,
    // the records of that core and its memory are cleared as a new model
    // has them and it is kept for the slot's next turn (a model already kept
    // there is deleted instead). The turn of a core writes no other core's
    // records, so the model then holds nothing of the test.
    void keep(int core, Node* model);

private:
    Node* kept[MAX_CORES] = {};
};
