// The register words of a card model (a Node) addressed as the card's
// windows address them: the word at a BAR2 or BAR4 offset, in host order.
//
// The register transfers keep a model and the card in step word by word;
// these helpers say once where a window offset lives in the model's records.
#pragma once

class Node;

// The model's register word at offset of window bar (2 or 4); null when the
// offset lies in no record of the model (a core slot the card lacks, or
// outside the window).
unsigned long long* model_register(Node* model, unsigned bar, unsigned long long offset);

// The word, 0 where model_register gives null.
unsigned long long model_word(Node* model, unsigned bar, unsigned long long offset);

// Stores a value read from the card into the model through the model's
// writable-bit mask (the register write of the model with its force flag).
void model_store(Node* model, unsigned bar, unsigned long long offset, unsigned long long value);

// Stores a value as it came from the card, bypassing the writable-bit mask.
void model_store_raw(Node* model, unsigned bar, unsigned long long offset, unsigned long long value);
