// Numbers of memory-list entries; see device_entry.h.
#include "device/device_entry.h"

#include "monitor/ft_mem_image.h"
#include "monitor/ft_yaml.h"

unsigned long long entry_number(const YamlNode& entry, const char* key)
{
    const YamlNode* v = entry.find(key);
    if (!v || !v->is_scalar())
        return 0;
    bool repeating = false;
    // The reader also reports through repeating, which has no use here; only the number itself is
    // returned.
    return read_image_address(v->str(), repeating).word;
}
