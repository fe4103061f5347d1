// An FT file or a table file is read as its first YAML document only, as
// stored files have always been. A document after it ("---") would be
// dropped without a word: a test written there would never run, and the
// card would still end GOOD.
#pragma once

#include <string>

#include "monitor/ft_yaml.h"

class FT_Monitor;

// The line where the first document after the first begins that holds
// anything; 0 when there is none (a "---" at the end of a file adds an
// empty document, which loses nothing).
int later_documents_line(const YamlFile& file);

// Warns of a file whose documents after the first hold anything, once per
// file in the process: the line "PXR: [Warning] <file>:<line>: ..." on the
// screen and in the monitor log. The line when it was said now, else "".
std::string warn_of_later_documents(FT_Monitor& monitor, const YamlFile& file);
