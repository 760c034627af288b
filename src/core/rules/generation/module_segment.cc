#include <string>
#include <string_view>

#include "core/rules/generation/naming.h"
#include "core/text/unicode.h"

namespace tembro {

namespace {

bool is_segment_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

}  // namespace

std::string normalize_module_segment(std::string_view raw, std::string_view kind) {
  const std::string lowered = to_lower(trim(raw));
  // Every byte outside the segment alphabet (each byte of a non-ASCII
  // character included) and every `_` collapse into one separator, so runs of
  // either kind become a single `_`.
  std::string segment;
  segment.reserve(lowered.size());
  bool pending_separator = false;
  for (char c : lowered) {
    if (c != '_' && is_segment_char(c)) {
      if (pending_separator && !segment.empty()) segment += '_';
      pending_separator = false;
      segment += c;
    } else {
      pending_separator = true;
    }
  }
  if (segment.empty()) return std::string(kind) + "_segment";
  if (segment.front() >= '0' && segment.front() <= '9') segment.insert(segment.begin(), '_');
  return segment;
}

}  // namespace tembro
