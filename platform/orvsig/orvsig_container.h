// Reading and writing the sealed-section container of orvsig.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvsig {

inline constexpr std::string_view MAGIC = "ORVSIG1\n";

struct Section {
    std::string name;
    std::string content;    // plain
};

// The container text holding the sections sealed with key.
std::string pack(const std::vector<Section>& sections, uint32_t key);

// One sealed section as found in a container.
struct SealedSection {
    std::string_view sealed;
    uint32_t check;
};

// The sealed section name of a container text; nothing when the text is
// malformed or lacks it.
std::optional<SealedSection> find_section(std::string_view container, std::string_view name);

// The plain content of a sealed section; nothing when key does not open it.
std::optional<std::string> unseal(const SealedSection& section, uint32_t key);

// The whole content of a file; false when it cannot be read.
bool read_file(const std::string& path, std::string& text);

}  // namespace orvsig
