// The check of a test document or a translation-table file before it is
// used: every key is one its level knows (monitor/ft_known_keys.h) and no
// map gives a key twice. A misspelt key would otherwise be passed over
// without a word, and of a key given twice one value would silently win:
// either way the test would run without what its author wrote, and pass.
#pragma once

#include "monitor/ft_yaml.h"

enum class TableFileKind {
    Atb,        // an ATB_FILE or DMAATB_FILE file: directories
    Pciatb,     // a PCIATB_FILE file: the page size and entries
};

// Throws YamlError with the file, the line and the key's path from the
// document's top (such as SCENARIO.L_NODE0.L_CORE0.CORE_SVR.EXDP) for the
// first key given twice in one map, else for the first key its level does
// not know (with the known key meant, when one is close). Values of the
// wrong kind are left to the readers of the sections.
void check_test_document_keys(const YamlNode& doc);

// The same for the content of a translation-table file, whose top must be a
// map (or empty).
void check_table_file_keys(const YamlNode& root, TableFileKind kind);
