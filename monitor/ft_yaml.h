// Test documents as immutable trees.
//
// FT files, translation-table files and the BAR map are parsed once and
// turned into a tree of our own: scalars keep their text as written, maps keep
// their entries both in document order and sorted by key. Nothing in the tree
// changes after the parse and no lookup writes, so initialisation, comparison
// and parse threads may read one tree at the same time.
//
// "Map order" is the ascending byte order of the key texts (the order in
// which the monitor has always walked register sections); "document order"
// is the order as written. Where a key occurs twice in one map, a lookup finds
// the first of them in document order (a test document or table file with
// such a key is refused before it is used: monitor/ft_key_check.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct YamlStore;

// A parse error, a missing key or a node of the wrong kind. what() names the
// file and, where known, the line: "<file>:<line>: <message>".
class YamlError : public std::runtime_error {
public:
    YamlError(const std::string& file, int line, const std::string& message);
    std::string file;
    int line;   // 1-based; 0 when not known
};

class YamlNode;

// One key of a map, its value and the line of the key.
struct YamlEntry {
    std::string_view key;
    const YamlNode& value;
    int key_line;   // 1-based; 0 when not known
};

// The entries of a map in one of its two orders.
class YamlEntries {
public:
    class iterator {
    public:
        iterator(const YamlNode* map, const uint32_t* index, size_t pos) : map_(map), index_(index), pos_(pos) {}
        YamlEntry operator*() const;
        iterator& operator++() { ++pos_; return *this; }
        bool operator!=(const iterator& o) const { return pos_ != o.pos_; }
    private:
        const YamlNode* map_;
        const uint32_t* index_;     // null: document order
        size_t pos_;
    };
    YamlEntries(const YamlNode* map, const uint32_t* index, size_t n) : map_(map), index_(index), n_(n) {}
    iterator begin() const { return {map_, index_, 0}; }
    iterator end() const { return {map_, index_, n_}; }
    size_t size() const { return n_; }
private:
    const YamlNode* map_;
    const uint32_t* index_;
    size_t n_;
};

class YamlNode {
public:
    enum class Kind : uint8_t { Null, Scalar, Sequence, Map };

    Kind kind() const { return kind_; }
    bool is_null() const { return kind_ == Kind::Null; }
    bool is_scalar() const { return kind_ == Kind::Scalar; }
    bool is_sequence() const { return kind_ == Kind::Sequence; }
    bool is_map() const { return kind_ == Kind::Map; }

    int line() const { return static_cast<int>(line_); }
    const std::string& file() const;

    // The text of a scalar as written; a null (an empty value, "~") reads as
    // "". Throws YamlError for a sequence or a map.
    std::string_view text() const;
    std::string str() const { return std::string(text()); }

    // Items of a sequence, entries of a map; 0 for scalars and nulls.
    size_t size() const;

    // Item i of a sequence; throws YamlError when there is none.
    const YamlNode& operator[](size_t i) const;
    const YamlNode& operator[](int i) const { return (*this)[static_cast<size_t>(i < 0 ? size() : i)]; }

    // The value of key in a map; null when this is not a map or it lacks key.
    const YamlNode* find(std::string_view key) const;
    bool has(std::string_view key) const { return find(key) != nullptr; }
    // The value of key; throws YamlError naming the key, the file and the
    // line of this map when it is missing.
    const YamlNode& operator[](std::string_view key) const;
    const YamlNode& operator[](const char* key) const { return (*this)[std::string_view(key)]; }
    const YamlNode& operator[](const std::string& key) const { return (*this)[std::string_view(key)]; }

    // The entries of a map (none for any other node).
    YamlEntries in_document_order() const;
    YamlEntries in_map_order() const;

    // Entry i in document order of a map (i < size()).
    std::string_view key_at(size_t i) const;
    const YamlNode& value_at(size_t i) const;
    int key_line_at(size_t i) const;

private:
    friend struct YamlStore;
    friend class YamlBuilder;
    friend class YamlEntries::iterator;

    const YamlStore* store_ = nullptr;
    Kind kind_ = Kind::Null;
    uint32_t line_ = 0;
    uint32_t first_ = 0;    // scalar: text offset; sequence: first item; map: first pair
    uint32_t count_ = 0;    // scalar: text length; sequence, map: number of children
};

// All documents of one parsed text. A cheap handle: copies share the tree,
// which lives as long as any copy or any node reference taken from it is in
// use through a copy.
class YamlFile {
public:
    YamlFile() = default;
    size_t size() const;
    bool empty() const { return size() == 0; }
    const YamlNode& operator[](size_t i) const;   // document i; throws YamlError when missing
    // The line (1-based) where document i begins: its "---", else its first
    // text; 0 when there is no document i.
    int document_line(size_t i) const;
    const std::string& name() const;
    // Bytes the tree occupies (for the benchmarks).
    size_t tree_bytes() const;
private:
    friend YamlFile yaml_parse(std::string_view, const std::string&);
    std::shared_ptr<const YamlStore> store_;
};

// Parses every document of text; name is used in error messages. Throws
// YamlError with the parser's message and line.
YamlFile yaml_parse(std::string_view text, const std::string& name);

// Reads and parses a file; a file that cannot be read is a YamlError too.
YamlFile yaml_parse_file(const std::string& path);

// Presence of a chain of keys: 1 when node[k1]...[kn] exists, each level a
// map; 0 otherwise. Never throws.
int check1(const YamlNode& node, const char* k1);
int check2(const YamlNode& node, const char* k1, const char* k2);
int check3(const YamlNode& node, const char* k1, const char* k2, const char* k3);
int check4(const YamlNode& node, const char* k1, const char* k2, const char* k3, const char* k4);
