// pxrun started with a standard descriptor closed (pxrun ... >&-): the
// first file it opened would take that descriptor, and what it prints would
// go into that file. As daemons do, every closed standard descriptor is
// opened on /dev/null first, so no file of the run ever takes 0, 1 or 2.
#pragma once

// False (errno set) when /dev/null cannot be opened for one of them.
bool open_closed_standard_descriptors();
