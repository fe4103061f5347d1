// The card-pair catalog of a run ("tmp_MTQ_<pid>.cata" in the catalog
// directory, named by the driver's process id): the catalog's multi-card
// lines, read by the card-pair processes. Only the driving process removes
// it; a card process ends without returning to the driver's code.
#pragma once

#include <string>

// The catalog of this run is path from now on.
void own_run_catalog(const std::string& path);
// Its path; "" when there is none.
std::string run_catalog_path();
// Removes it, when there is one.
void remove_run_catalog();

// A pxrun killed outright (SIGKILL) could not remove its card-pair catalog:
// the catalogs of runs whose process no longer exists go.
void remove_orphaned_run_catalogs();
