// Sections of a test document looked up by key. A key that is there with a
// value of the wrong kind (a list or a scalar where a map of registers
// belongs) is an error of the document, never a section that is absent:
// read as absent it would load nothing, compare nothing and let the test
// pass. Header only: the device layer uses it as well as the monitor.
#pragma once

#include <string>
#include <string_view>

#include "monitor/ft_yaml.h"

namespace ft_section_detail {

inline const char* kind_text(const YamlNode& value)
{
    switch (value.kind()) {
    case YamlNode::Kind::Null: return "nothing";
    case YamlNode::Kind::Scalar: return "a scalar";
    case YamlNode::Kind::Sequence: return "a list";
    case YamlNode::Kind::Map: return "a map";
    }
    return "a value";
}

inline const YamlNode* section(const YamlNode* value, std::string_view path, YamlNode::Kind kind, const char* wanted)
{
    if (value == nullptr || value->is_null())
        return nullptr;
    if (value->kind() != kind)
        throw YamlError(value->file(), value->line(),
                        std::string(path) + " holds " + kind_text(*value) + " where " + wanted + " belongs");
    return value;
}

}  // namespace ft_section_detail

// The value of a key when it is a map; null when there is no value (no key,
// or a key without value). Throws YamlError at the file and line of the
// value when it is a sequence or a scalar: "<path> holds a list where a map
// belongs", path naming the key as the refusals of a test name it (the key
// with the keys above it that the message needs: "CORE_SVR EXPD").
inline const YamlNode* map_section(const YamlNode* value, std::string_view path)
{
    return ft_section_detail::section(value, path, YamlNode::Kind::Map, "a map");
}

// The same for a key whose value is a sequence: an image list, a program.
inline const YamlNode* list_section(const YamlNode* value, std::string_view path)
{
    return ft_section_detail::section(value, path, YamlNode::Kind::Sequence, "a list");
}

// The same for parent[key], named by path (by key alone when path is
// empty); a parent that is no map has no keys.
inline const YamlNode* find_map_section(const YamlNode& parent, std::string_view key, std::string_view path = {})
{
    return map_section(parent.find(key), path.empty() ? key : path);
}
inline const YamlNode* find_list_section(const YamlNode& parent, std::string_view key, std::string_view path = {})
{
    return list_section(parent.find(key), path.empty() ? key : path);
}
