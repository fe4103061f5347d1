/*
 * Throws YamlError at a key that its map repeats or that its level does not know. The walk for
 * repeated keys covers the whole tree before the walk for known keys starts, so a repetition
 * anywhere is reported ahead of an unknown key. The second walk is steered by the known-key table,
 * where an entry names the level of the map or list beneath it. Both walks build the key's path on
 * the way down, for the messages.
 */
#include "monitor/ft_key_check.h"

#include <string>
#include <string_view>
#include <unordered_set>

#include "monitor/ft_known_keys.h"
#include "monitor/ft_message_text.h"

namespace {

// The path names a key for the messages alone: a key of any length is cut
// there.
std::string joined(const std::string& path, std::string_view key)
{
    // At the top the path is empty and the key stands alone, without a leading dot.
    return path.empty() ? message_text(key) : path + "." + message_text(key);
}

std::string item_path(const std::string& path, size_t i)
{
    return path + "[" + std::to_string(i) + "]";
}

// Equal keys lie side by side in map order, the first of them first in
// document order; the one reported is the repetition written first.
void require_no_repeated_key(const YamlNode& map, const std::string& path)
{
    std::string_view first_key;
    int first_line = 0;
    bool have_first = false;
    bool found = false;
    std::string_view repeated;
    int repeated_line = 0;
    int repeated_first_line = 0;
    for (const YamlEntry e : map.in_map_order()) {
        if (have_first && e.key == first_key) {
            if (!found || e.key_line < repeated_line) {
                found = true;
                repeated = e.key;
                repeated_line = e.key_line;
                repeated_first_line = first_line;
            }
            // Skipping the update keeps first_line at the first of the run, so a third copy is
            // still measured against it.
            continue;
        }
        first_key = e.key;
        first_line = e.key_line;
        have_first = true;
    }
    if (found)
        throw YamlError(map.file(), repeated_line,
                        "key " + joined(path, repeated) + " is given twice (first at line " +
                            std::to_string(repeated_first_line) + ")");
}

// Every map below node, register sections and lists of values included. A
// node that aliases name again is walked once.
void require_unique_keys(const YamlNode& node, const std::string& path, std::unordered_set<const YamlNode*>& walked)
{
    // Nodes are told apart by address. A shared node is reported under the path that reached it
    // first.
    if (!(node.is_map() || node.is_sequence()) || !walked.insert(&node).second)
        return;
    if (node.is_sequence()) {
        for (size_t i = 0; i < node.size(); ++i)
            if (node[i].is_map() || node[i].is_sequence())
                require_unique_keys(node[i], item_path(path, i), walked);
        return;
    }
    // The map's own keys come before its values, so a repetition here wins over one deeper down.
    require_no_repeated_key(node, path);
    for (const YamlEntry e : node.in_document_order())
        if (e.value.is_map() || e.value.is_sequence())
            require_unique_keys(e.value, joined(path, e.key), walked);
}

void require_unique_keys(const YamlNode& root)
{
    std::unordered_set<const YamlNode*> walked;
    require_unique_keys(root, "", walked);
}

void require_known_keys(const YamlNode& map, KeyLevel level, const std::string& path)
{
    if (!map.is_map())
        return;
    for (const YamlEntry e : map.in_document_order()) {
        const std::string here = joined(path, e.key);
        const KnownKey* known = find_known_key(level, e.key);
        if (known == nullptr) {
            const std::string hint = known_key_hint(level, e.key);
            throw YamlError(map.file(), e.key_line, "unknown key " + here + (hint.empty() ? "" : " (" + hint + ")"));
        }
        // Nothing below such a key is checked for known names, though its maps have already been
        // checked for repetitions.
        if (!known->holds)
            continue;
        if (!known->list) {
            require_known_keys(e.value, *known->holds, here);
        } else if (e.value.is_sequence()) {
            for (size_t i = 0; i < e.value.size(); ++i)
                require_known_keys(e.value[i], *known->holds, item_path(here, i));
        }
    }
}

}  // namespace

void check_test_document_keys(const YamlNode& doc)
{
    require_unique_keys(doc);
    require_known_keys(doc, KeyLevel::Document, "");
}

void check_table_file_keys(const YamlNode& root, TableFileKind kind)
{
    if (root.is_null())
        return;
    if (!root.is_map())
        throw YamlError(root.file(), root.line(),
                        kind == TableFileKind::Atb ? "the file holds no map of directories"
                                                   : "the file holds no map of the page size and entries");
    require_unique_keys(root);
    require_known_keys(root, kind == TableFileKind::Atb ? KeyLevel::AtbFile : KeyLevel::PciatbFile, "");
}
