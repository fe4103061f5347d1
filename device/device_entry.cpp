// Numbers of memory-list entries; see device_entry.h.
#include "device/device_entry.h"

#include <string>

#include "kisim/ki_util.h"
#include "monitor/ft_yaml.h"

unsigned long long entry_number(const YamlNode& entry, const char* key)
{
    const YamlNode* v = entry.find(key);
    if (!v || !v->is_scalar())
        return 0;
    std::string text;
    for (char ch : v->str())
        if (ch != '<' && ch != '>')
            text += ch;
    return str2data(text);
}
