// The register name map without its message: which window a register name
// lies in and where. Device::get_svr_base_addr reports unknown names.
#pragma once

// True with the offset (and the window, 2 or 4, when bar is not null) of a
// register name for core; false for a name that matches no rule.
bool svr_lookup(const char* name, int core, unsigned* offset, unsigned* bar);
