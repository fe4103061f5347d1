// Numbers of a test document's memory-list entries as the device layer reads
// them: the text of a key such as "addr" or "size", hexadecimal, with any
// "<" and ">" in it left out.
#pragma once

class YamlNode;

// The entry's number under key; 0 when the key is missing or not a scalar.
unsigned long long entry_number(const YamlNode& entry, const char* key);
