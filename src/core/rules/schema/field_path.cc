/*
 * Writes a chain of FieldPath segments out as text, by collecting them from the leaf up to the
 * root and then emitting them in reverse.
 */
#include "core/rules/schema/field_path.h"

#include <vector>

#include "core/rules/schema/mapping_keys.h"

namespace tembro {

std::string FieldPath::str() const {
  std::string out;
  append_to(out);
  return out;
}

// Iterative, so a path as deep as the document costs no stack.
void FieldPath::append_to(std::string& out) const {
  std::vector<const FieldPath*> chain;
  for (const FieldPath* p = this; p != nullptr; p = p->parent_) chain.push_back(p);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const FieldPath& p = **it;
    // The root is the one segment without a parent and gets no leading dot: root `errors`, index 2
    // and name `code` give `errors[2].code`.
    if (p.parent_ == nullptr) {
      out += p.text_;
      continue;
    }
    switch (p.segment_) {
      case Segment::name:
        out += '.';
        out += p.text_;
        break;
      case Segment::key:
        out += '.';
        out += python_str(*p.key_);
        break;
      case Segment::index:
        out += '[';
        out += std::to_string(p.index_);
        out += ']';
        break;
    }
  }
}

}  // namespace tembro
