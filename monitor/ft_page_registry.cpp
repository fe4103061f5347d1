/*
 * Keeps one process-wide map from a page's base address to its length and holder, with every
 * access under one mutex. A page is registered first, may then be marked as held for a model, and
 * leaves the map when it is taken. Nothing here maps or unmaps memory: the caller gets the length
 * back and acts on it.
 */
#include "monitor/ft_page_registry.h"

#include <map>
#include <mutex>

namespace {

struct Record {
    size_t length;
    const void* model;   // null: held for no model's table
    int dir;
};

std::mutex registry_mutex;
// Callers must hold registry_mutex for as long as they use the returned reference.
std::map<const void*, Record>& pages()
{
    static std::map<const void*, Record> p;
    return p;
}

}  // namespace

void ft_page_register(void* base, size_t length)
{
    std::lock_guard<std::mutex> lock(registry_mutex);
    // Registering a base again replaces its record, holder included.
    pages()[base] = {length, nullptr, -1};
}

size_t ft_page_take(void* base)
{
    // Lookup and removal share one lock, so of two threads taking the same base only one gets the
    // length.
    std::lock_guard<std::mutex> lock(registry_mutex);
    const auto it = pages().find(base);
    if (it == pages().end())
        return 0;
    const size_t length = it->second.length;
    pages().erase(it);
    return length;
}

size_t ft_page_length(const void* base)
{
    std::lock_guard<std::mutex> lock(registry_mutex);
    const auto it = pages().find(base);
    return it == pages().end() ? 0 : it->second.length;
}

size_t ft_page_count()
{
    std::lock_guard<std::mutex> lock(registry_mutex);
    return pages().size();
}

void ft_page_hold(const void* base, const void* model, int dir)
{
    std::lock_guard<std::mutex> lock(registry_mutex);
    const auto it = pages().find(base);
    if (it != pages().end()) {
        it->second.model = model;
        it->second.dir = dir;
    }
}

std::vector<HeldPage> ft_pages_held(const void* model, int dir)
{
    std::lock_guard<std::mutex> lock(registry_mutex);
    // The result is a copy and the records stay, so a caller can take each page while walking the
    // list.
    std::vector<HeldPage> held;
    for (const auto& [base, r] : pages())
        if (r.model == model && model != nullptr && (dir < 0 || r.dir == dir))
            held.push_back({const_cast<void*>(base), r.dir});
    return held;
}

void ft_pages_hand_over(const void* from, const void* to)
{
    std::lock_guard<std::mutex> lock(registry_mutex);
    for (auto& [base, r] : pages())
        if (r.model == from && from != nullptr)
            r.model = to;
}
