// Files sealed by the signature library, read so that a file that is not
// there is told apart from one that is there but cannot be used.
#pragma once

#include <string>

enum class SealedRead {
    Read,       // text holds the section's content
    Missing,    // no such file
    Damaged,    // the file is there; reason says why it cannot be used
};

// The content of section of the sealed file at path, unsealed with key.
SealedRead read_sealed_section(const std::string& path, const char* section, unsigned key, std::string& text,
                               std::string& reason);
