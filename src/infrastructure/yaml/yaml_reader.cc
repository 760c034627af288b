#include "infrastructure/yaml/yaml_reader.h"

#include <yaml.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "infrastructure/yaml/yaml_scalars.h"

namespace tembro {
namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
// Events times open flow collections: far above any contract (ten thousand
// events ten levels deep is 10^5), low enough to finish in a fraction of a second.
constexpr std::uint64_t kMaxFlowWork = 50'000'000;

struct Mark {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
};

std::string at(Mark mark) {
  return " at line " + std::to_string(mark.line + 1) + ", column " + std::to_string(mark.column + 1);
}

Mark mark_of(const yaml_mark_t& m) {
  constexpr std::size_t kMax = std::numeric_limits<std::uint32_t>::max();
  return Mark{static_cast<std::uint32_t>(std::min(m.line, kMax)), static_cast<std::uint32_t>(std::min(m.column, kMax))};
}

class YamlError : public std::runtime_error {
 public:
  explicit YamlError(const std::string& message) : std::runtime_error(message) {}
};

enum class NodeKind : std::uint8_t { scalar, sequence, mapping };

std::string_view kind_name(NodeKind kind) {
  switch (kind) {
    case NodeKind::scalar:
      return "scalar";
    case NodeKind::sequence:
      return "sequence";
    default:
      return "mapping";
  }
}

struct Node {
  // Scalars: the constructed value (text for a `value` key). Collections: the
  // constructed value once built.
  Value value;
  std::uint64_t expanded = 1;  // nodes once every alias is expanded
  std::uint32_t begin = 0;     // collections: first child in `children`
  std::uint32_t count = 0;     // collections: number of children (keys and values)
  std::uint32_t depth = 0;     // collections nested below and including this one
  std::uint32_t flat = kNone;  // mappings with merge keys: their flattened pairs
  std::uint32_t unknown_tag = kNone;
  Mark mark;
  NodeKind kind = NodeKind::scalar;
  YamlTag tag = YamlTag::str;
  bool open = false;
  bool built = false;
  bool shared = false;
  bool flow =
      false;  // written in flow style  // anchored, or inside an anchored node: may be constructed more than once
  bool has_merge = false;
};

// Owns a libyaml parser and the event being read.
class EventReader {
 public:
  explicit EventReader(std::string_view text) {
    if (!yaml_parser_initialize(&parser_)) throw YamlError("could not start the YAML parser");
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    yaml_parser_set_encoding(&parser_, YAML_UTF8_ENCODING);
  }
  ~EventReader() {
    if (has_event_) yaml_event_delete(&event_);
    yaml_parser_delete(&parser_);
  }
  EventReader(const EventReader&) = delete;
  EventReader& operator=(const EventReader&) = delete;

  const yaml_event_t& next() {
    if (has_event_) yaml_event_delete(&event_);
    has_event_ = false;
    if (!yaml_parser_parse(&parser_, &event_)) throw YamlError(parser_error());
    has_event_ = true;
    return event_;
  }

 private:
  std::string parser_error() const {
    if (parser_.error == YAML_MEMORY_ERROR) return "out of memory while reading YAML";
    std::string problem = parser_.problem ? parser_.problem : "invalid YAML";
    if (parser_.error == YAML_READER_ERROR) {
      return problem + " at byte " + std::to_string(parser_.problem_offset);
    }
    std::string message = problem + at(mark_of(parser_.problem_mark));
    if (parser_.context) message += " (" + std::string(parser_.context) + at(mark_of(parser_.context_mark)) + ")";
    return message;
  }

  yaml_parser_t parser_{};
  yaml_event_t event_{};
  bool has_event_ = false;
};

std::string_view scalar_text(const yaml_event_t& e) {
  return {reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length};
}

bool is_non_specific(const yaml_char_t* tag) { return tag == nullptr || (tag[0] == '!' && tag[1] == '\0'); }

// Mapping keys repeat across contract files ("type", "description", ...), and
// so do short values ("object", "string", ...). Short texts are kept here once
// per thread and shared by every value that uses them; values are immutable,
// so sharing is invisible to callers. Keys and values have separate tables so
// that many distinct values cannot crowd the keys out.
class SharedTexts {
 public:
  explicit SharedTexts(std::size_t max_entries) : max_entries_(max_entries) {
    std::size_t capacity = 64;
    while (capacity < 2 * max_entries) capacity <<= 1;
    slots_.resize(capacity);
    mask_ = capacity - 1;
  }

  Value get(std::string_view text) {
    const std::uint64_t hash = hash_of(text) | 1;  // 0 marks a free slot
    for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
      Slot& slot = slots_[at];
      if (slot.hash == 0) {
        Value value = Value::text(std::string(text));
        if (size_ < max_entries_) {
          slot.hash = hash;
          slot.value = value;
          ++size_;
        }
        return value;
      }
      if (slot.hash == hash && slot.value.as_text() == text) return slot.value;
    }
  }

 private:
  // Texts held here are short: eight bytes at a time, each word mixed in.
  static std::uint64_t hash_of(std::string_view text) {
    std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ text.size();
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      h = (h ^ word) * 0xff51afd7ed558ccdULL;
      h ^= h >> 32;
    }
    if (i < text.size()) {
      std::uint64_t word = 0;
      std::memcpy(&word, text.data() + i, text.size() - i);
      h = (h ^ word) * 0xc4ceb9fe1a85ec53ULL;
      h ^= h >> 29;
    }
    return h;
  }

  struct Slot {
    std::uint64_t hash = 0;
    Value value;
  };
  std::size_t max_entries_;
  std::size_t size_ = 0;
  std::size_t mask_ = 0;
  std::vector<Slot> slots_;
};

constexpr std::size_t kMaxSharedTextLength = 32;

bool is_nan(const Value& v) { return v.is_float() && std::isnan(v.as_float()); }

// Key equality of a YAML 1.1 safe loader: Python equality, except that NaN
// keys are one shared object there and so the same key.
struct SameKey {
  bool operator()(const Value& a, const Value& b) const { return a == b || (is_nan(a) && is_nan(b)); }
};
struct KeyHash {
  std::size_t operator()(const Value& v) const { return is_nan(v) ? 0x6e616eULL : v.hash(); }
};

struct Open {
  std::uint32_t node;
  std::uint32_t pending_start;
};

// The buffers of one load. Each thread keeps one set between loads, so that
// reading thousands of small files does not allocate them every time.
struct Scratch {
  std::vector<Node> nodes;
  std::vector<std::uint32_t> children;
  std::vector<std::uint32_t> pending;
  std::vector<Open> stack;
  bool in_use = false;

  void release() {
    // A very large document does not leave its buffers behind.
    constexpr std::size_t kKeep = 1 << 16;
    if (nodes.capacity() > kKeep) {
      std::vector<Node>().swap(nodes);
      std::vector<std::uint32_t>().swap(children);
      std::vector<std::uint32_t>().swap(pending);
    }
    nodes.clear();
    children.clear();
    pending.clear();
    stack.clear();
    in_use = false;
  }
};

Scratch& acquire_scratch(std::unique_ptr<Scratch>& own) {
  thread_local Scratch shared;
  if (!shared.in_use) {
    shared.in_use = true;
    return shared;
  }
  own = std::make_unique<Scratch>();
  own->in_use = true;
  return *own;
}

class Loader {
 public:
  explicit Loader(std::string_view text)
      : events_(text),
        scratch_(acquire_scratch(own_scratch_)),
        nodes_(scratch_.nodes),
        children_(scratch_.children),
        pending_(scratch_.pending),
        stack_(scratch_.stack) {}
  ~Loader() { scratch_.release(); }
  Loader(const Loader&) = delete;
  Loader& operator=(const Loader&) = delete;

  // The root node of the one document, or kNone for an empty stream.
  std::uint32_t compose() {
    std::uint32_t root = kNone;
    int documents = 0;
    while (true) {
      const yaml_event_t& e = events_.next();
      // The scanner does work in proportion to the open flow collections for
      // every token; bounding the sum keeps any input linear in its size.
      flow_work_ += flow_depth_;
      if (flow_work_ > kMaxFlowWork) {
        throw YamlError("the document holds too much inside deeply nested flow collections" +
                        at(mark_of(e.start_mark)));
      }
      switch (e.type) {
        case YAML_STREAM_END_EVENT:
          return root;
        case YAML_DOCUMENT_START_EVENT:
          if (++documents > 1) {
            throw YamlError("expected a single document in the stream, but found another document" +
                            at(mark_of(e.start_mark)));
          }
          break;
        case YAML_DOCUMENT_END_EVENT:
          if (pending_.size() == 1) root = pending_[0];
          anchors_.clear();
          break;
        case YAML_SCALAR_EVENT:
          add_scalar(e);
          break;
        case YAML_SEQUENCE_START_EVENT:
          open_collection(e, NodeKind::sequence, e.data.sequence_start.anchor, e.data.sequence_start.tag,
                          e.data.sequence_start.style == YAML_FLOW_SEQUENCE_STYLE);
          break;
        case YAML_MAPPING_START_EVENT:
          open_collection(e, NodeKind::mapping, e.data.mapping_start.anchor, e.data.mapping_start.tag,
                          e.data.mapping_start.style == YAML_FLOW_MAPPING_STYLE);
          break;
        case YAML_SEQUENCE_END_EVENT:
        case YAML_MAPPING_END_EVENT:
          close_collection();
          break;
        case YAML_ALIAS_EVENT:
          add_alias(e);
          break;
        default:
          break;
      }
    }
  }

  Value construct_root(std::uint32_t root) { return construct(root); }

 private:
  // ----- composing: events to nodes -----

  std::uint32_t new_node(const yaml_event_t& e, NodeKind kind, const yaml_char_t* anchor) {
    if (nodes_.size() >= kNone - 1) throw YamlError("the document holds too many nodes");
    auto id = static_cast<std::uint32_t>(nodes_.size());
    Node& node = nodes_.emplace_back();
    node.kind = kind;
    node.mark = mark_of(e.start_mark);
    node.shared = anchor != nullptr || open_anchored_ > 0;
    if (anchor) {
      auto [it, inserted] = anchors_.try_emplace(reinterpret_cast<const char*>(anchor), id);
      if (!inserted) {
        throw YamlError("found duplicate anchor '" + it->first + "'" + at(node.mark) + "; first occurrence" +
                        at(nodes_[it->second].mark));
      }
    }
    return id;
  }

  void set_tag(Node& node, const yaml_char_t* tag) {
    node.tag = tag_from_text(reinterpret_cast<const char*>(tag));
    if (node.tag == YamlTag::unknown) {
      node.unknown_tag = static_cast<std::uint32_t>(unknown_tags_.size());
      unknown_tags_.emplace_back(reinterpret_cast<const char*>(tag));
    }
  }

  void add_scalar(const yaml_event_t& e) {
    std::uint32_t id = new_node(e, NodeKind::scalar, e.data.scalar.anchor);
    Node& node = nodes_[id];
    std::string_view text = scalar_text(e);
    if (is_non_specific(e.data.scalar.tag)) {
      node.tag = e.data.scalar.plain_implicit ? resolve_plain_scalar(text) : YamlTag::str;
    } else {
      set_tag(node, e.data.scalar.tag);
    }
    switch (node.tag) {
      case YamlTag::str:
        if (text.size() <= kMaxSharedTextLength) {
          thread_local SharedTexts key_texts(4096);
          thread_local SharedTexts value_texts(16384);
          node.value = (expecting_key() ? key_texts : value_texts).get(text);
          break;
        }
        [[fallthrough]];
      case YamlTag::null:
      case YamlTag::boolean:
      case YamlTag::integer:
      case YamlTag::floating:
      case YamlTag::timestamp:
      case YamlTag::binary: {
        // Every scalar of these tags is constructed by a load that succeeds,
        // so it is built here, straight from the parser's buffer.
        std::string error;
        if (!construct_scalar(node.tag, text, node.value, error)) {
          std::string shown(text.substr(0, 40));
          if (text.size() > 40) shown += "...";
          throw YamlError("cannot construct " + std::string(tag_text(node.tag)) + " from '" + shown + "': " + error +
                          at(node.mark));
        }
        break;
      }
      case YamlTag::value:
        node.value = Value::text(std::string(text));  // a `value` key reads as text
        break;
      default:
        break;  // constructing it is an error, unless it is a merge key
    }
    pending_.push_back(id);
  }

  // True when the next node is a key of the innermost open mapping.
  bool expecting_key() const {
    if (stack_.empty()) return false;
    const Open& open = stack_.back();
    return nodes_[open.node].kind == NodeKind::mapping && (pending_.size() - open.pending_start) % 2 == 0;
  }

  void open_collection(const yaml_event_t& e, NodeKind kind, const yaml_char_t* anchor, const yaml_char_t* tag,
                       bool flow) {
    if (stack_.size() >= kMaxYamlDepth) {
      throw YamlError("the document nests collections deeper than " + std::to_string(kMaxYamlDepth) + " levels" +
                      at(mark_of(e.start_mark)));
    }
    std::uint32_t id = new_node(e, kind, anchor);
    Node& node = nodes_[id];
    node.open = true;
    if (is_non_specific(tag)) {
      node.tag = kind == NodeKind::sequence ? YamlTag::seq : YamlTag::map;
    } else {
      set_tag(node, tag);
    }
    if (node.shared) ++open_anchored_;
    node.flow = flow;
    if (flow) ++flow_depth_;
    stack_.push_back({id, static_cast<std::uint32_t>(pending_.size())});
  }

  void close_collection() {
    auto [id, start] = stack_.back();
    stack_.pop_back();
    Node& node = nodes_[id];
    node.open = false;
    if (node.shared) --open_anchored_;
    if (node.flow) --flow_depth_;
    node.begin = static_cast<std::uint32_t>(children_.size());
    node.count = static_cast<std::uint32_t>(pending_.size() - start);
    std::uint64_t expanded = 1;
    std::uint32_t depth = 0;
    for (std::size_t i = start; i < pending_.size(); ++i) {
      const Node& child = nodes_[pending_[i]];
      expanded += child.expanded;
      if (child.depth > depth) depth = child.depth;
      if (node.kind == NodeKind::mapping && (i - start) % 2 == 0 && child.tag == YamlTag::merge) {
        node.has_merge = true;
      }
    }
    node.expanded = expanded;
    node.depth = depth + 1;
    if (node.depth > kMaxYamlDepth) {
      throw YamlError("the document nests collections deeper than " + std::to_string(kMaxYamlDepth) +
                      " levels once aliases are followed" + at(node.mark));
    }
    if (expanded > kMaxYamlExpandedNodes) {
      throw YamlError("the document expands to more than " + std::to_string(kMaxYamlExpandedNodes) +
                      " nodes through its aliases" + at(node.mark));
    }
    children_.insert(children_.end(), pending_.begin() + start, pending_.end());
    pending_.resize(start);
    pending_.push_back(id);
  }

  void add_alias(const yaml_event_t& e) {
    const char* name = reinterpret_cast<const char*>(e.data.alias.anchor);
    auto it = anchors_.find(name);
    if (it == anchors_.end())
      throw YamlError("found undefined alias '" + std::string(name) + "'" + at(mark_of(e.start_mark)));
    const Node& target = nodes_[it->second];
    if (target.open) {
      throw YamlError("found recursive alias '" + std::string(name) + "' to a node that contains it" +
                      at(mark_of(e.start_mark)));
    }
    pending_.push_back(it->second);
  }

  // ----- constructing: nodes to values -----

  [[noreturn]] void fail(const Node& node, const std::string& problem) { throw YamlError(problem + at(node.mark)); }

  std::string tag_name(const Node& node) const {
    if (node.tag == YamlTag::unknown) return unknown_tags_[node.unknown_tag];
    return std::string(tag_text(node.tag));
  }

  [[noreturn]] void fail_kind(const Node& node, std::string_view expected) {
    fail(node, "cannot construct " + tag_name(node) + ": expected a " + std::string(expected) + " node, but found " +
                   std::string(kind_name(node.kind)));
  }

  std::span<const std::uint32_t> child_ids(const Node& node) const {
    return {children_.data() + node.begin, node.count};
  }

  Value construct(std::uint32_t id) {
    Node& node = nodes_[id];
    if (node.built) return node.value;
    Value value;
    switch (node.tag) {
      case YamlTag::null:
      case YamlTag::boolean:
      case YamlTag::integer:
      case YamlTag::floating:
      case YamlTag::timestamp:
      case YamlTag::binary:
      case YamlTag::str:
        if (node.kind != NodeKind::scalar) fail_kind(node, "scalar");
        return node.shared ? node.value : std::move(node.value);
      case YamlTag::seq: {
        if (node.kind != NodeKind::sequence) fail_kind(node, "sequence");
        ValueList items;
        items.reserve(node.count);
        for (std::uint32_t child : child_ids(node)) items.push_back(construct(child));
        value = Value::list(std::move(items));
        break;
      }
      case YamlTag::omap:
      case YamlTag::pairs: {
        if (node.kind != NodeKind::sequence) fail_kind(node, "sequence");
        ValueList items;
        items.reserve(node.count);
        for (std::uint32_t child : child_ids(node)) {
          const Node& pair = nodes_[child];
          if (pair.kind != NodeKind::mapping) {
            fail(pair, "cannot construct " + tag_name(node) + ": expected a mapping of length 1, but found " +
                           std::string(kind_name(pair.kind)));
          }
          if (pair.count != 2) {
            fail(pair, "cannot construct " + tag_name(node) + ": expected a single mapping item, but found " +
                           std::to_string(pair.count / 2) + " items");
          }
          std::uint32_t key_id = children_[pair.begin], value_id = children_[pair.begin + 1];
          Value key = construct(key_id);
          items.push_back(Value::list({std::move(key), construct(value_id)}));
        }
        value = Value::list(std::move(items));
        break;
      }
      case YamlTag::map:
        if (node.kind != NodeKind::mapping) fail_kind(node, "mapping");
        value = Value::map(construct_mapping(id));
        break;
      case YamlTag::set: {
        if (node.kind != NodeKind::mapping) fail_kind(node, "mapping");
        ValueEntries entries = construct_mapping(id);
        ValueList items;
        items.reserve(entries.size());
        for (auto& entry : entries) items.push_back(std::move(entry.first));
        value = Value::set(std::move(items));
        break;
      }
      default:
        fail(node, "could not determine a constructor for the tag '" + tag_name(node) + "'");
    }
    // Aliases and merge keys can reach a shared node many times; each later
    // visit costs nothing. Other nodes are reached once.
    if (node.shared) {
      node.value = value;
      node.built = true;
    }
    return value;
  }

  // The (key, value) node pairs of a mapping with its merge keys applied:
  // merged pairs first (the last mapping of a merge list first), then its own.
  std::span<const std::uint32_t> pairs_of(std::uint32_t id, std::size_t depth) {
    Node& node = nodes_[id];
    if (!node.has_merge) return child_ids(node);
    if (node.flat != kNone) return flats_[node.flat];
    if (depth > kMaxYamlDepth) fail(node, "merge keys nest deeper than " + std::to_string(kMaxYamlDepth) + " levels");
    std::vector<std::uint32_t> merged, own;
    auto merge_from = [&](std::uint32_t source) {
      auto pairs = pairs_of(source, depth + 1);
      return std::vector<std::uint32_t>(pairs.begin(), pairs.end());
    };
    auto ids = child_ids(node);
    for (std::size_t i = 0; i + 1 < ids.size(); i += 2) {
      const Node& key = nodes_[ids[i]];
      if (key.tag != YamlTag::merge) {
        own.push_back(ids[i]);
        own.push_back(ids[i + 1]);
        continue;
      }
      const Node& source = nodes_[ids[i + 1]];
      if (source.kind == NodeKind::mapping) {
        auto pairs = merge_from(ids[i + 1]);
        merged.insert(merged.end(), pairs.begin(), pairs.end());
      } else if (source.kind == NodeKind::sequence) {
        std::vector<std::vector<std::uint32_t>> parts;
        for (std::uint32_t sub : child_ids(source)) {
          if (nodes_[sub].kind != NodeKind::mapping) {
            fail(nodes_[sub], "expected a mapping for merging, but found " + std::string(kind_name(nodes_[sub].kind)));
          }
          parts.push_back(merge_from(sub));
        }
        for (auto it = parts.rbegin(); it != parts.rend(); ++it) merged.insert(merged.end(), it->begin(), it->end());
      } else {
        fail(source, "expected a mapping or list of mappings for merging, but found scalar");
      }
    }
    merged.insert(merged.end(), own.begin(), own.end());
    nodes_[id].flat = static_cast<std::uint32_t>(flats_.size());
    flats_.push_back(std::move(merged));
    return flats_.back();
  }

  ValueEntries construct_mapping(std::uint32_t id) {
    auto pairs = pairs_of(id, 0);
    ValueEntries entries;
    entries.reserve(pairs.size() / 2);
    // Small mappings are searched; larger ones get an open-addressing index of
    // entry positions (position + 1; 0 marks a free slot), at most half full.
    constexpr std::size_t kLinear = 8;
    std::vector<std::uint32_t> slots;
    auto slot_of = [&](const Value& key) -> std::uint32_t& {
      std::size_t mask = slots.size() - 1;
      for (std::size_t h = KeyHash{}(key)&mask;; h = (h + 1) & mask) {
        std::uint32_t& slot = slots[h];
        if (slot == 0 || SameKey{}(entries[slot - 1].first, key)) return slot;
      }
    };
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
      // A `value` key reads as text from now on, also where it is aliased later.
      if (nodes_[pairs[i]].tag == YamlTag::value) nodes_[pairs[i]].tag = YamlTag::str;
      Value key = construct(pairs[i]);
      if (key.is_unhashable()) fail(nodes_[pairs[i]], "found unhashable key while constructing a mapping");
      Value value = construct(pairs[i + 1]);
      std::size_t found = entries.size();
      if (slots.empty() && entries.size() > kLinear) {
        std::size_t capacity = 32;
        while (capacity < pairs.size()) capacity <<= 1;
        slots.assign(capacity, 0);
        for (std::size_t j = 0; j < entries.size(); ++j) slot_of(entries[j].first) = static_cast<std::uint32_t>(j + 1);
      }
      if (slots.empty()) {
        for (std::size_t j = 0; j < entries.size(); ++j) {
          if (SameKey{}(entries[j].first, key)) {
            found = j;
            break;
          }
        }
      } else {
        std::uint32_t& slot = slot_of(key);
        if (slot != 0) {
          found = slot - 1;
        } else {
          slot = static_cast<std::uint32_t>(entries.size() + 1);
        }
      }
      if (found < entries.size()) {
        entries[found].second = std::move(value);  // the first key stays, the last value wins
      } else {
        entries.emplace_back(std::move(key), std::move(value));
      }
    }
    return entries;
  }

  EventReader events_;
  std::unique_ptr<Scratch> own_scratch_;
  Scratch& scratch_;
  std::vector<Node>& nodes_;
  std::vector<std::uint32_t>& children_;
  std::vector<std::uint32_t>& pending_;
  std::vector<Open>& stack_;
  std::size_t open_anchored_ = 0;  // open collections that are shared
  std::uint64_t flow_depth_ = 0;   // open flow collections
  std::uint64_t flow_work_ = 0;
  std::unordered_map<std::string, std::uint32_t> anchors_;
  std::vector<std::string> unknown_tags_;
  // Moving an inner list keeps its buffer, so spans into it stay valid as this grows.
  std::vector<std::vector<std::uint32_t>> flats_;
};

}  // namespace

YamlParseResult parse_yaml_document(std::string_view text) {
  try {
    Loader loader(text);
    std::uint32_t root = loader.compose();
    if (root == kNone) return {Value(), std::nullopt};
    return {loader.construct_root(root), std::nullopt};
  } catch (const YamlError& e) {
    return {std::nullopt, e.what()};
  } catch (const std::bad_alloc&) {
    return {std::nullopt, "out of memory while reading YAML"};
  }
}

}  // namespace tembro
