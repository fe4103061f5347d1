// What the driver checks before it starts any card's monitor, so that a run
// that cannot do its work stops at once with one line, instead of failing
// in every card process. Each check gives "" when all is well, else the line
// that says what is wrong (without a newline).
#pragma once

#include <string>
#include <vector>

// The catalog and the FT file of the command line: exactly one is given,
// and it can be read.
std::string check_run_inputs(const std::string& catalog, const std::string& ft_file);

// The first status, interrupt or log file of the cards that this process
// has no right to open for writing (a file that does not exist yet counts
// by its directory). A missing status or interrupt file is no matter of
// rights: the monitor reports it itself.
std::string check_file_rights(const std::vector<int>& cards);
