#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tembro {

/// A place in a YAML text, both counted from 1.
struct YamlPosition {
  std::size_t line = 0;
  std::size_t column = 0;
};

/// The shape of one YAML document with the position of every node and every
/// mapping key, and nothing else: scalars keep their plain text, tags and
/// anchors are dropped, an alias is an empty scalar. Made only to point a
/// reader at a key, so it is built from the text again when a finding needs
/// it, never while contracts are being read.
class YamlMarkTree {
 public:
  struct Node {
    enum class Kind { scalar, mapping, sequence };
    Kind kind = Kind::scalar;
    YamlPosition at;
    std::string text;                   // scalars only
    std::vector<std::size_t> children;  // mappings: key, value, key, value...; sequences: items
  };

  /// The first document of the text; absent when it cannot be read or holds no node.
  static std::optional<YamlMarkTree> parse(std::string_view text);

  const Node& root() const { return nodes_.front(); }
  const Node& node(std::size_t index) const { return nodes_[index]; }
  /// The value under a scalar key of a mapping, else nullptr; `key_at` gets the key's position.
  const Node* child(const Node& mapping, std::string_view key, YamlPosition* key_at = nullptr) const;
  /// The item at a position of a sequence, else nullptr.
  const Node* item(const Node& sequence, std::size_t index) const;

 private:
  std::vector<Node> nodes_;
};

/// Where the key named by a dotted field path ("request.body.properties.id",
/// "errors[2].code") is written: the key itself, or the sequence item for a
/// final index. A mapping key may itself hold dots; the longest key that fits
/// is taken. When the path leads past what the document holds, the deepest
/// key that does exist; absent when not even the first step does.
std::optional<YamlPosition> find_field_position(const YamlMarkTree& tree, std::string_view field_path);

}  // namespace tembro
