#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace jinja {

/// A named character reference ("amp;" -> "&"); some names also appear without
/// the semicolon, as HTML accepts them. Sorted by name (bytes).
struct HtmlEntity {
  const char* name;
  const char* text;
};
extern const HtmlEntity kHtmlEntities[];
extern const std::size_t kHtmlEntityCount;

/// Numeric references that HTML reads as another character ("&#128;" -> "€").
struct HtmlCharrefFix {
  std::uint32_t code;
  const char* text;
};
extern const HtmlCharrefFix kHtmlCharrefFixes[];
extern const std::size_t kHtmlCharrefFixCount;

/// Code points that a numeric reference may not produce: they are dropped.
struct HtmlCodeRange {
  std::uint32_t first, last;
};
extern const HtmlCodeRange kHtmlDroppedCodes[];
extern const std::size_t kHtmlDroppedCodeCount;

/// Replaces character references as Python's html.unescape does: named ones
/// (the longest known prefix of a name without ";"), decimal and hexadecimal ones.
std::string html_unescape(std::string_view s);

}  // namespace jinja
