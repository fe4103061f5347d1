// The two calls of the signature library over the container of orvsig.h.
#include "platform/orvsig/orvsig.h"

#include <cstring>

#include "platform/orvsig/orvsig_container.h"

long long orvsig_off_memsize(const char* section, const char* path)
{
    std::string text;
    if (section == nullptr || path == nullptr || !orvsig::read_file(path, text))
        return -1;
    const auto found = orvsig::find_section(text, section);
    return found ? static_cast<long long>(found->sealed.size()) : -1;
}

int orvsig_off2mem(unsigned int key, const char* section, const char* path, char* buffer)
{
    std::string text;
    if (section == nullptr || path == nullptr || buffer == nullptr || !orvsig::read_file(path, text))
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
