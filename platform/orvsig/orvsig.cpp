// The two calls of the signature library over the container of orvsig.h.
#include "platform/orvsig/orvsig.h"

#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "platform/orvsig/orvsig_container.h"

namespace {

// The sizes this thread was given, by path and section: the buffer its
// caller made for orvsig_off2mem holds exactly that many bytes. A caller
// asks for the size and then unpacks on one thread; the file may be sealed
// anew in between.
std::map<std::pair<std::string, std::string>, size_t>& sizes_given()
{
    thread_local std::map<std::pair<std::string, std::string>, size_t> sizes;
    return sizes;
}

}  // namespace

long long orvsig_off_memsize(const char* section, const char* path)
{
    std::string text;
    if (section == nullptr || path == nullptr)
        return -1;
    const auto key = std::make_pair(std::string(path), std::string(section));
    sizes_given().erase(key);
    if (!orvsig::read_file(path, text))
        return -1;
    const auto found = orvsig::find_section(text, section);
    if (!found)
        return -1;
    sizes_given()[key] = found->sealed.size();
    return static_cast<long long>(found->sealed.size());
}

int orvsig_off2mem(unsigned int key, const char* section, const char* path, char* buffer)
{
    std::string text;
    if (section == nullptr || path == nullptr || buffer == nullptr)
        return -1;
    const auto given = sizes_given().find(std::make_pair(std::string(path), std::string(section)));
    if (given == sizes_given().end() || !orvsig::read_file(path, text))
        return -1;
    const auto found = orvsig::find_section(text, section);
    if (!found)
        return -1;
    const auto plain = orvsig::unseal(*found, key);
    // A section whose size changed since the caller was given it would not
    // fit, or not fill, the caller's buffer.
    if (!plain || plain->size() != given->second)
        return -1;
    std::memcpy(buffer, plain->data(), plain->size());
    return 0;
}
