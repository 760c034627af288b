/*
 * Turns YAML text into a flat array of positioned nodes, then follows a dotted field path through
 * that array to a line and column. Nodes are stored in the order they start, so the root is at
 * index 0, and collections refer to their children by index. Parsing pulls libyaml events one at a
 * time and stops once the first root node is complete. The path lookup descends through the tree's
 * child and item lookups, remembering the last position it reached.
 */
#include "infrastructure/yaml/yaml_marks.h"

#include <yaml.h>

#include <charconv>

namespace tembro {
namespace {

// libyaml counts lines and columns from 0.
YamlPosition position_of(const yaml_mark_t& mark) { return {mark.line + 1, mark.column + 1}; }

// Owns a libyaml parser over one text.
class Events {
 public:
  explicit Events(std::string_view text) {
    ok_ = yaml_parser_initialize(&parser_) != 0;
    if (!ok_) return;
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    yaml_parser_set_encoding(&parser_, YAML_UTF8_ENCODING);
  }
  ~Events() {
    if (has_event_) yaml_event_delete(&event_);
    if (ok_) yaml_parser_delete(&parser_);
  }
  Events(const Events&) = delete;
  Events& operator=(const Events&) = delete;

  /// The next event, or nullptr at a syntax error.
  const yaml_event_t* next() {
    // The event's buffers are freed here, so a pointer from an earlier call must not be used after
    // the next one.
    if (has_event_) yaml_event_delete(&event_);
    has_event_ = ok_ && yaml_parser_parse(&parser_, &event_) != 0;
    return has_event_ ? &event_ : nullptr;
  }

 private:
  yaml_parser_t parser_{};
  yaml_event_t event_{};
  bool ok_ = false;
  bool has_event_ = false;
};

}  // namespace

std::optional<YamlMarkTree> YamlMarkTree::parse(std::string_view text) {
  using Kind = Node::Kind;
  YamlMarkTree tree;
  // Indices, not pointers: push_back on the node array may move every node.
  std::vector<std::size_t> open;  // collections not yet ended, innermost last
  Events events(text);
  for (const yaml_event_t* event = events.next(); event != nullptr; event = events.next()) {
    Node node;
    node.at = position_of(event->start_mark);
    switch (event->type) {
      case YAML_SCALAR_EVENT:
        node.text.assign(reinterpret_cast<const char*>(event->data.scalar.value), event->data.scalar.length);
        break;
      // The alias still becomes an empty scalar node; dropping it would shift the key, value
      // alternation of the enclosing mapping.
      case YAML_ALIAS_EVENT:
        break;
      case YAML_MAPPING_START_EVENT:
        node.kind = Kind::mapping;
        break;
      case YAML_SEQUENCE_START_EVENT:
        node.kind = Kind::sequence;
        break;
      case YAML_MAPPING_END_EVENT:
      case YAML_SEQUENCE_END_EVENT:
        if (!open.empty()) open.pop_back();
        // The root collection has ended, so later documents are not read.
        if (open.empty()) return tree;
        continue;
      case YAML_DOCUMENT_END_EVENT:
      case YAML_STREAM_END_EVENT:
        if (tree.nodes_.empty()) return std::nullopt;
        return tree;
      default:
        continue;
    }
    const std::size_t index = tree.nodes_.size();
    const bool collection = node.kind != Kind::scalar;
    tree.nodes_.push_back(std::move(node));
    // Linking to the parent comes before opening the node itself, or a collection would become its
    // own child. For "a: [x, y]" the nodes are 0 mapping, 1 a, 2 sequence, 3 x, 4 y; node 0 has
    // children 1, 2 and node 2 has 3, 4.
    if (!open.empty()) {
      tree.nodes_[open.back()].children.push_back(index);
    } else if (!collection) {
      return tree;  // a document that is one scalar
    }
    if (collection) open.push_back(index);
  }
  // A syntax error part way: what was read before it still places keys.
  if (tree.nodes_.empty()) return std::nullopt;
  return tree;
}

const YamlMarkTree::Node* YamlMarkTree::child(const Node& mapping, std::string_view key, YamlPosition* key_at) const {
  if (mapping.kind != Node::Kind::mapping) return nullptr;
  // A repeated key takes its last value, as the reader does.
  const Node* found = nullptr;
  // The bound skips a last key left without a value when a syntax error cut the mapping short.
  for (std::size_t i = 0; i + 1 < mapping.children.size(); i += 2) {
    const Node& candidate = nodes_[mapping.children[i]];
    if (candidate.kind == Node::Kind::scalar && candidate.text == key) {
      found = &nodes_[mapping.children[i + 1]];
      if (key_at != nullptr) *key_at = candidate.at;
    }
  }
  return found;
}

const YamlMarkTree::Node* YamlMarkTree::item(const Node& sequence, std::size_t index) const {
  if (sequence.kind != Node::Kind::sequence || index >= sequence.children.size()) return nullptr;
  return &nodes_[sequence.children[index]];
}

std::optional<YamlPosition> find_field_position(const YamlMarkTree& tree, std::string_view field_path) {
  using Kind = YamlMarkTree::Node::Kind;
  // Needs a tree with at least one node, which a successful parse guarantees.
  const YamlMarkTree::Node* node = &tree.root();
  std::optional<YamlPosition> found;
  std::string_view rest = field_path;
  while (!rest.empty() && node != nullptr) {
    if (rest.front() == '[') {
      const std::size_t close = rest.find(']');
      std::size_t index = 0;
      if (close == std::string_view::npos ||
          std::from_chars(rest.data() + 1, rest.data() + close, index).ptr != rest.data() + close) {
        break;
      }
      node = tree.item(*node, index);
      if (node == nullptr) break;
      found = node->at;
      rest.remove_prefix(close + 1);
    } else if (node->kind == Kind::mapping) {
      // The longest key that the path continues from: "a.b" before "a".
      const YamlMarkTree::Node* next = nullptr;
      std::size_t taken = 0;
      YamlPosition key_at;
      // Tries each prefix that ends at a dot, a bracket or the end of the path: for "a.b.c" these
      // are "a", "a.b" and "a.b.c". Later matches overwrite shorter ones.
      for (std::size_t end = 0; end <= rest.size(); ++end) {
        if (end != rest.size() && rest[end] != '.' && rest[end] != '[') continue;
        YamlPosition at;
        if (const YamlMarkTree::Node* value = tree.child(*node, rest.substr(0, end), &at)) {
          next = value;
          taken = end;
          key_at = at;
        }
      }
      if (next == nullptr) break;
      node = next;
      found = key_at;
      // With "errors[2].code", taking 6 characters leaves "[2].code"; the index step then leaves
      // ".code", and the dot is dropped below.
      rest.remove_prefix(taken);
    } else {
      break;
    }
    if (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);
  }
  return found;
}

}  // namespace tembro
