#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/models/value.h"

namespace tembro {

/// A dotted field path ("request.body.properties.tags.items", "errors[2].code")
/// kept as a chain of segments on the caller's stack and written out only when a
/// finding needs it. A child refers to its parent: the parent must outlive it.
class FieldPath {
 public:
  /// A root path written as given (it may already hold dots).
  explicit FieldPath(std::string_view root) : text_(root) {}

  /// "{this}.{key}"; the key's text must outlive the child.
  FieldPath child(std::string_view key) const { return FieldPath(this, Segment::name, key, nullptr, 0); }
  /// "{this}.{key}" for a mapping key of any kind, written as `key_text` writes it.
  FieldPath child(const Value& key) const {
    if (key.is_text()) return child(std::string_view(key.as_text()));
    return FieldPath(this, Segment::key, {}, &key, 0);
  }
  /// "{this}[{index}]".
  FieldPath index(std::size_t position) const { return FieldPath(this, Segment::index, {}, nullptr, position); }

  std::string str() const;

 private:
  enum class Segment { name, key, index };
  FieldPath(const FieldPath* parent, Segment segment, std::string_view text, const Value* key, std::size_t position)
      : parent_(parent), segment_(segment), text_(text), key_(key), index_(position) {}
  void append_to(std::string& out) const;

  const FieldPath* parent_ = nullptr;
  Segment segment_ = Segment::name;
  std::string_view text_;
  const Value* key_ = nullptr;
  std::size_t index_ = 0;
};

}  // namespace tembro
