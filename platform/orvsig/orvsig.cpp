// The two calls of the signature library over the container of orvsig.h.
#include "platform/orvsig/orvsig.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/orvsig/orvsig_container.h"

namespace {

bool read_whole(const char* path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    text = std::move(s).str();
    return !in.bad();
}

}  // namespace

long long orvsig_off_memsize(const char* section, const char* path)
{
    std::string text;
    if (section == nullptr || path == nullptr || !read_whole(path, text))
        return -1;
    const auto found = orvsig::find_section(text, section);
    return found ? static_cast<long long>(found->sealed.size()) : -1;
}

int orvsig_off2mem(unsigned int key, const char* section, const char* path, char* buffer)
{
    std::string text;
    if (section == nullptr || path == nullptr || buffer == nullptr || !read_whole(path, text))
        return -1;
    const auto found = orvsig::find_section(text, section);
    if (!found)
        return -1;
    const auto plain = orvsig::unseal(*found, key);
    if (!plain)
        return -1;
    std::memcpy(buffer, plain->data(), plain->size());
    return 0;
}
