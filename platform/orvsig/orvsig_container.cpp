/*
 * Builds and reads the container text. pack writes the header and then each section, with the
 * check word taken from the plain content before it is sealed; find_section walks the same fields
 * in the same order until a name matches. unseal removes the key stream and accepts the result
 * only if the check word agrees, so a wrong key and damaged content give the same answer. Nothing
 * is kept between calls.
 */
#include "platform/orvsig/orvsig_container.h"

#include <fstream>
#include <sstream>

namespace orvsig {

namespace {

constexpr uint32_t ZERO_KEY_SEED = 0x9E3779B9u;
constexpr size_t MAX_NAME = 255;

uint32_t fnv1a(std::string_view bytes)
{
    uint32_t h = 2166136261u;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

// XORs the key stream into bytes.
void apply_key(std::string& bytes, uint32_t key)
{
    // Xorshift maps a zero state to zero, so without a substitute seed the stream would be all
    // zeros and the content would stay readable.
    uint32_t x = key != 0 ? key : ZERO_KEY_SEED;
    for (size_t i = 0; i < bytes.size(); i += 4) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // The last step may be used in part: for 6 bytes, the second step supplies only its two
        // low bytes.
        for (size_t k = 0; k < 4 && i + k < bytes.size(); ++k)
            bytes[i + k] = static_cast<char>(static_cast<unsigned char>(bytes[i + k]) ^ ((x >> (8 * k)) & 0xFF));
    }
}

void put_le(std::string& out, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Reads a little-endian number of bytes at pos; false past the end.
bool get_le(std::string_view in, size_t& pos, int bytes, uint64_t& v)
{
    // The subtraction is unsigned, so pos must not exceed in.size(); find_section only advances
    // over lengths it has checked.
    if (in.size() - pos < static_cast<size_t>(bytes))
        return false;
    v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<uint64_t>(static_cast<unsigned char>(in[pos + i])) << (8 * i);
    pos += bytes;
    return true;
}

}  // namespace

std::string pack(const std::vector<Section>& sections, uint32_t key)
{
    std::string out(MAGIC);
    put_le(out, sections.size(), 4);
    for (const Section& s : sections) {
        // Names must have 1 to 255 bytes, the range find_section accepts; pack does not check this
        // itself.
        put_le(out, s.name.size(), 2);
        out += s.name;
        put_le(out, s.content.size(), 8);
        put_le(out, fnv1a(s.content), 4);
        std::string sealed = s.content;
        // XOR is its own inverse, so the same call seals here and opens in unseal.
        apply_key(sealed, key);
        out += sealed;
    }
    return out;
}

// Every length is checked against what is left of the text before it is
// used, so a cut or forged container is refused, never read past its end.
std::optional<SealedSection> find_section(std::string_view container, std::string_view name)
{
    if (container.substr(0, MAGIC.size()) != MAGIC)
        return std::nullopt;
    size_t pos = MAGIC.size();
    uint64_t count = 0;
    if (!get_le(container, pos, 4, count))
        return std::nullopt;
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t name_len = 0, length = 0, check = 0;
        if (!get_le(container, pos, 2, name_len) || name_len == 0 || name_len > MAX_NAME ||
            container.size() - pos < name_len)
            return std::nullopt;
        const std::string_view found = container.substr(pos, name_len);
        pos += name_len;
        if (!get_le(container, pos, 8, length) || !get_le(container, pos, 4, check) ||
            container.size() - pos < length)
            return std::nullopt;
        // The first of several equal names wins. The result is a view into container, whose text
        // must outlive it.
        if (found == name)
            return SealedSection{container.substr(pos, length), static_cast<uint32_t>(check)};
        pos += length;
    }
    return std::nullopt;
}

std::optional<std::string> unseal(const SealedSection& section, uint32_t key)
{
    std::string plain(section.sealed);
    apply_key(plain, key);
    if (fnv1a(plain) != section.check)
        return std::nullopt;
    return plain;
}

bool read_file(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    // An empty file sets failbit on s, not on in, so it still succeeds with an empty text.
    s << in.rdbuf();
    text = std::move(s).str();
    return !in.bad();
}

}  // namespace orvsig
