/*
 * Parses YAML text into a compact tree and answers lookups on it. yaml_parse runs the parser over
 * the caller's text; YamlBuilder receives its events and appends nodes, texts and child lists to
 * one YamlStore, which a YamlFile then shares as const. A node is a kind plus a range (first_,
 * count_) into one of the store's arrays, and its raw store pointer makes it usable only while the
 * store lives. Containers get their range when they close, after their children are known. Lookups
 * by key are binary searches over indices sorted at that moment.
 */
#include "monitor/ft_yaml.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <istream>
#include <limits>
#include <sstream>
#include <streambuf>

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/mark.h>
#include <yaml-cpp/parser.h>

// One key-value pair of a map: the key text lies in the store's text pool.
struct YamlPair {
    // Offset and length are copied from the key's node. A null key has 0 and 0 there, so it reads
    // as "".
    uint32_t key_offset;
    uint32_t key_length;
    uint32_t value;         // node index
    uint32_t key_line;      // 1-based; 0 when not known
};

// The whole tree of one parsed text, in flat arrays: a node refers to its
// children by position, so the tree is a handful of allocations however
// many values a test file holds.
struct YamlStore {
    std::string name;
    // Referred to by offset, not by pointer, because the string moves as it grows during the
    // parse.
    std::string texts;              // every scalar and key text, back to back
    std::vector<YamlNode> nodes;
    std::vector<uint32_t> items;    // sequence children (node indices)
    std::vector<YamlPair> pairs;    // map entries in document order
    // Runs parallel to pairs: a map's slice has the same start and length in both, so one first_
    // serves both orders. With first_ 4 and keys b, a, pairs[4] is b, pairs[5] is a, and
    // sorted[4..5] holds 5, 4.
    std::vector<uint32_t> sorted;   // per map, its pair indices in key order
    std::vector<uint32_t> roots;    // one node per document
    std::vector<int> document_lines;  // per document, the line where it begins

    std::string_view text_of(uint32_t offset, uint32_t length) const
    {
        return std::string_view(texts).substr(offset, length);
    }
    std::string_view key_of(const YamlPair& p) const { return text_of(p.key_offset, p.key_length); }
};

YamlError::YamlError(const std::string& file_, int line_, const std::string& message)
    : std::runtime_error(file_ + ":" + (line_ > 0 ? std::to_string(line_) + ":" : std::string()) + " " + message),
      file(file_), line(line_)
{
}

// ---- nodes ---------------------------------------------------------------

namespace {
// Returned by reference where there is no store, so it has to be an object that outlives the call.
const std::string no_name;

std::string kind_name(YamlNode::Kind k)
{
    switch (k) {
    case YamlNode::Kind::Null: return "null";
    case YamlNode::Kind::Scalar: return "scalar";
    case YamlNode::Kind::Sequence: return "sequence";
    case YamlNode::Kind::Map: return "map";
    }
    return "node";
}
}  // namespace

const std::string& YamlNode::file() const
{
    return store_ ? store_->name : no_name;
}

std::string_view YamlNode::text() const
{
    // Null is answered before store_ is touched, so a default-constructed node reads as empty text
    // too.
    switch (kind_) {
    case Kind::Null: return {};
    case Kind::Scalar: return store_->text_of(first_, count_);
    default: throw YamlError(file(), line(), "expected a scalar value, found a " + kind_name(kind_));
    }
}

size_t YamlNode::size() const
{
    return (kind_ == Kind::Sequence || kind_ == Kind::Map) ? count_ : 0;
}

const YamlNode& YamlNode::operator[](size_t i) const
{
    if (kind_ != Kind::Sequence)
        throw YamlError(file(), line(), "expected a sequence, found a " + kind_name(kind_));
    // Also catches negative indices: the int overload turns them into size(), so [-1] on three
    // items arrives here as 3 and throws.
    if (i >= count_)
        throw YamlError(file(), line(), "sequence has no item " + std::to_string(i) + " (it has " +
                                            std::to_string(count_) + ")");
    return store_->nodes[store_->items[first_ + i]];
}

const YamlNode* YamlNode::find(std::string_view key) const
{
    if (kind_ != Kind::Map)
        return nullptr;
    const uint32_t* begin = store_->sorted.data() + first_;
    const uint32_t* end = begin + count_;
    // The sort is stable, so the first match is the first in document order.
    const uint32_t* it = std::lower_bound(begin, end, key, [this](uint32_t p, std::string_view k) {
        // Must compare exactly as the sort in OnMapEnd does, or the binary search misses keys that
        // exist.
        return store_->key_of(store_->pairs[p]) < k;
    });
    // lower_bound yields the first key not less than the wanted one, which may be a different key
    // or the end; the end test comes first because *it would read outside this map's slice.
    if (it == end || store_->key_of(store_->pairs[*it]) != key)
        return nullptr;
    return &store_->nodes[store_->pairs[*it].value];
}

const YamlNode& YamlNode::operator[](std::string_view key) const
{
    // find returns null both for a missing key and for a node that is no map; the kind is examined
    // afterwards just to word the error.
    if (const YamlNode* v = find(key))
        return *v;
    if (kind_ != Kind::Map)
        throw YamlError(file(), line(), "missing key \"" + std::string(key) + "\" (the value here is a " +
                                            kind_name(kind_) + ", not a map)");
    throw YamlError(file(), line(), "missing key \"" + std::string(key) + "\"");
}

YamlEntries YamlNode::in_document_order() const
{
    if (kind_ != Kind::Map)
        return {this, nullptr, 0};
    // The null index tells the iterator to use its position directly as the entry number.
    return {this, nullptr, count_};
}

YamlEntries YamlNode::in_map_order() const
{
    if (kind_ != Kind::Map)
        return {this, nullptr, 0};
    return {this, store_->sorted.data() + first_, count_};
}

std::string_view YamlNode::key_at(size_t i) const
{
    return store_->key_of(store_->pairs[first_ + i]);
}

const YamlNode& YamlNode::value_at(size_t i) const
{
    return store_->nodes[store_->pairs[first_ + i].value];
}

int YamlNode::key_line_at(size_t i) const
{
    return static_cast<int>(store_->pairs[first_ + i].key_line);
}

YamlEntry YamlEntries::iterator::operator*() const
{
    // sorted holds positions in the store-wide pairs array, while key_at and its siblings add
    // first_ themselves. With first_ 4, an index of 5 becomes entry 1.
    const size_t i = index_ ? index_[pos_] - map_->first_ : pos_;
    return {map_->key_at(i), map_->value_at(i), map_->key_line_at(i)};
}

// ---- files ---------------------------------------------------------------

size_t YamlFile::size() const
{
    return store_ ? store_->roots.size() : 0;
}

const YamlNode& YamlFile::operator[](size_t i) const
{
    // A default-constructed handle has size 0, so it throws here before store_ is dereferenced.
    if (i >= size())
        throw YamlError(name(), 0, "no document " + std::to_string(i) + " (there are " +
                                       std::to_string(size()) + ")");
    return store_->nodes[store_->roots[i]];
}

int YamlFile::document_line(size_t i) const
{
    return store_ && i < store_->document_lines.size() ? store_->document_lines[i] : 0;
}

const std::string& YamlFile::name() const
{
    return store_ ? store_->name : no_name;
}

size_t YamlFile::tree_bytes() const
{
    if (!store_)
        return 0;
    const YamlStore& s = *store_;
    // Counts capacities rather than sizes, since reserved but unused room is occupied as well.
    return sizeof s + s.texts.capacity() + s.nodes.capacity() * sizeof(YamlNode) +
           (s.items.capacity() + s.sorted.capacity() + s.roots.capacity()) * sizeof(uint32_t) +
           s.document_lines.capacity() * sizeof(int) +
           s.pairs.capacity() * sizeof(YamlPair);
}

// ---- building the tree from the parser's events ----------------------------

class YamlBuilder : public YAML::EventHandler {
public:
    explicit YamlBuilder(YamlStore& s) : s_(s) {}

    // The parser reports an empty document without consuming anything on
    // some malformed texts (a lone ","), and would do so forever: a document
    // that starts where the previous one started is an error.
    void OnDocumentStart(const YAML::Mark& mark) override
    {
        if (mark.pos == last_document_pos_)
            throw YamlError(s_.name, mark.line + 1, "unexpected text; no document could be read here");
        last_document_pos_ = mark.pos;
        s_.document_lines.push_back(mark.line + 1);
        // Anchors are valid within one document, so an alias must not find a node of the previous
        // one.
        anchors_.clear();
    }
    void OnDocumentEnd() override {}

    void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override
    {
        add(new_node(YamlNode::Kind::Null, mark, anchor));
    }

    void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override
    {
        // NONE fills the ids that were skipped when the table grew, so an id within range can
        // still be unknown.
        if (anchor >= anchors_.size() || anchors_[anchor] == NONE)
            throw YamlError(s_.name, mark.line + 1, "unknown alias");
        // An alias inside the node it names would make the tree contain itself.
        for (size_t d = 0; d < depth_; ++d)
            if (frames_[d].node == anchors_[anchor])
                throw YamlError(s_.name, mark.line + 1, "alias to a node that contains it");
        // Adds the same node index again instead of copying, so the subtree is shared and keeps
        // the line of its anchor.
        add(anchors_[anchor]);
    }

    void OnScalar(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                  const std::string& value) override
    {
        const uint32_t n = new_node(YamlNode::Kind::Scalar, mark, anchor);
        // The offset is taken before the text is appended; swapping the two would point behind the
        // scalar.
        s_.nodes[n].first_ = checked(s_.texts.size());
        s_.nodes[n].count_ = checked(value.size());
        s_.texts += value;
        add(n);
    }

    void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                         YAML::EmitterStyle::value) override
    {
        open(new_node(YamlNode::Kind::Sequence, mark, anchor));
    }

    // Children wait in the frame because nested containers write their own items first; flushing
    // at the end keeps each run contiguous. For [a, [b, c], d] the inner list takes items 0 and 1,
    // and the outer one gets first_ 2 and count_ 3.
    void OnSequenceEnd() override
    {
        Frame& f = frames_[depth_ - 1];
        YamlNode& node = s_.nodes[f.node];
        node.first_ = checked(s_.items.size());
        node.count_ = checked(f.children.size());
        s_.items.insert(s_.items.end(), f.children.begin(), f.children.end());
        close();
    }

    void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                    YAML::EmitterStyle::value) override
    {
        open(new_node(YamlNode::Kind::Map, mark, anchor));
    }

    void OnMapEnd() override
    {
        Frame& f = frames_[depth_ - 1];
        const uint32_t first = checked(s_.pairs.size());
        // Children alternate key, value, so each step of two makes one pair. An empty map skips
        // the loop and gets count 0.
        for (size_t i = 0; i + 1 < f.children.size(); i += 2) {
            const YamlNode& key = s_.nodes[f.children[i]];
            if (key.kind_ != YamlNode::Kind::Scalar && key.kind_ != YamlNode::Kind::Null)
                throw YamlError(s_.name, key.line(), "a map key must be a plain value, found a " +
                                                         kind_name(key.kind_));
            s_.pairs.push_back({key.first_, key.count_, f.children[i + 1], key.line_});
        }
        const uint32_t count = checked(s_.pairs.size() - first);
        // One index per new pair keeps sorted as long as pairs, which is what lets the sort below
        // start at the same position first.
        for (uint32_t p = first; p < first + count; ++p)
            s_.sorted.push_back(p);
        std::stable_sort(s_.sorted.begin() + first, s_.sorted.end(), [this](uint32_t a, uint32_t b) {
            return s_.key_of(s_.pairs[a]) < s_.key_of(s_.pairs[b]);
        });
        YamlNode& node = s_.nodes[f.node];
        node.first_ = first;
        node.count_ = count;
        close();
    }

private:
    static constexpr uint32_t NONE = std::numeric_limits<uint32_t>::max();

    struct Frame {
        uint32_t node;
        std::vector<uint32_t> children;
    };

    // Guards the narrowing to 32 bits. NONE itself is refused too, so no real index can be
    // mistaken for the marker.
    uint32_t checked(size_t v) const
    {
        if (v >= NONE)
            throw YamlError(s_.name, 0, "document too large");
        return static_cast<uint32_t>(v);
    }

    // Returns an index, not a reference, because the next push_back may move the nodes.
    uint32_t new_node(YamlNode::Kind kind, const YAML::Mark& mark, YAML::anchor_t anchor)
    {
        const uint32_t n = checked(s_.nodes.size());
        YamlNode node;
        // The store's address is kept in each node, so the store must not be moved or copied once
        // building starts; yaml_parse moves only the pointer to it.
        node.store_ = &s_;
        node.kind_ = kind;
        // The parser counts lines from 0 and uses -1 for an unknown mark, which becomes 0 here.
        node.line_ = mark.line >= 0 ? static_cast<uint32_t>(mark.line) + 1 : 0;
        s_.nodes.push_back(node);
        if (anchor != 0) {
            if (anchors_.size() <= anchor)
                anchors_.resize(anchor + 1, NONE);
            // Recorded before a container's contents arrive, so an alias inside it resolves and
            // can be recognised as a cycle by OnAlias.
            anchors_[anchor] = n;
        }
        return n;
    }

    void add(uint32_t n)
    {
        // A node that arrives with no container open is the root of its document.
        if (depth_ == 0)
            s_.roots.push_back(n);
        else
            frames_[depth_ - 1].children.push_back(n);
    }

    // Frames are kept after they close so that their child lists keep their
    // capacity for the next container at that depth.
    void open(uint32_t n)
    {
        // Must come before ++depth_, so that the container lands in its parent's list and not in
        // its own.
        add(n);
        if (frames_.size() == depth_)
            frames_.emplace_back();
        frames_[depth_].node = n;
        frames_[depth_].children.clear();
        ++depth_;
    }

    void close() { --depth_; }

    YamlStore& s_;
    // Only the first depth_ frames are open; those beyond hold stale data until open() resets
    // them.
    std::vector<Frame> frames_;
    size_t depth_ = 0;
    std::vector<uint32_t> anchors_;
    int last_document_pos_ = -1;
};

namespace {
// Lets the parser read the caller's text in place.
class ViewBuf : public std::streambuf {
public:
    explicit ViewBuf(std::string_view t)
    {
        // setg wants a non-const pointer, but only a read area is set up and nothing writes
        // through it. With no refill defined, the end of the view is the end of the stream.
        char* p = const_cast<char*>(t.data());
        setg(p, p, p + t.size());
    }
};
}  // namespace

YamlFile yaml_parse(std::string_view text, const std::string& name)
{
    auto store = std::make_shared<YamlStore>();
    store->name = name;
    // A starting guess to save reallocations; the surplus is returned after the parse.
    store->texts.reserve(text.size() / 2);
    try {
        ViewBuf buf(text);
        std::istream in(&buf);
        YAML::Parser parser(in);
        YamlBuilder builder(*store);
        while (parser.HandleNextDocument(builder)) {
        }
    } catch (const YAML::Exception& e) {
        // Translates the parser's own exceptions, with lines moved to 1-based. A YamlError thrown
        // by the builder is not a YAML::Exception and passes through unchanged.
        throw YamlError(name, e.mark.is_null() ? 0 : e.mark.line + 1, e.msg);
    }
    store->texts.shrink_to_fit();
    YamlFile f;
    f.store_ = std::move(store);
    return f;
}

YamlFile yaml_parse_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw YamlError(path, 0, std::string("cannot open the file: ") + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    // The view reads the stream's buffer without a copy; the buffer outlives the call, and the
    // tree keeps its own texts.
    return yaml_parse(text.view(), path);
}

// ---- key checks ------------------------------------------------------------

int check1(const YamlNode& node, const char* k1)
{
    // A key with a null value still counts as present.
    return node.has(k1) ? 1 : 0;
}

int check2(const YamlNode& node, const char* k1, const char* k2)
{
    const YamlNode* n = node.find(k1);
    return (n && n->has(k2)) ? 1 : 0;
}

// Peels off the first key and leaves the rest to check2. A level that is no map makes find return
// null, which ends the chain with 0.
int check3(const YamlNode& node, const char* k1, const char* k2, const char* k3)
{
    const YamlNode* n = node.find(k1);
    return (n && check2(*n, k2, k3)) ? 1 : 0;
}

int check4(const YamlNode& node, const char* k1, const char* k2, const char* k3, const char* k4)
{
    const YamlNode* n = node.find(k1);
    return (n && check3(*n, k2, k3, k4)) ? 1 : 0;
}
