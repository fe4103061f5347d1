#include "monitor/ft_page_registry.h"

#include <map>
#include <mutex>

namespace {
std::mutex registry_mutex;
std::map<const void*, size_t>& pages()
{
    static std::map<const void*, size_t> p;
    return p;
}
}  // namespace

void ft_page_register(void* base, size_t length)
{
    std::lock_guard<std::mutex> lock(registry_mutex);
    pages()[base] = length;
}

size_t ft_page_take(void* base)
{
    std::lock_guard<std::mutex> lock(registry_mutex);
    const auto it = pages().find(base);
    if (it == pages().end())
        return 0;
    const size_t length = it->second;
    pages().erase(it);
    return length;
}

size_t ft_page_length(const void* base)
{
    std::lock_guard<std::mutex> lock(registry_mutex);
    const auto it = pages().find(base);
    return it == pages().end() ? 0 : it->second;
}

size_t ft_page_count()
{
    std::lock_guard<std::mutex> lock(registry_mutex);
    return pages().size();
}
