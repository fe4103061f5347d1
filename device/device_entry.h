// Numbers of a test document's memory-list entries as the device layer reads
// them: the text of a key such as "addr" or "size", read as the image reader
// reads an entry's address ("<" and ">" around it left out).
#pragma once

class YamlNode;

// The entry's number under key; 0 when the key is missing or not a scalar,
// or its text is no number (the image reader refuses such an entry).
unsigned long long entry_number(const YamlNode& entry, const char* key);
