/*
 * Brings diagnostic codes of mixed spelling into one dotted kebab form, keeping a known namespace
 * in front and otherwise adding the caller's default.
 */
#include "core/models/diagnostic_codes.h"

#include <algorithm>
#include <iterator>

#include "core/text/unicode.h"

namespace tembro {
namespace {

bool is_known_namespace(std::string_view name) {
  return std::find(std::begin(KNOWN_CODE_NAMESPACES), std::end(KNOWN_CODE_NAMESPACES), name) !=
         std::end(KNOWN_CODE_NAMESPACES);
}

}  // namespace

std::string kebab_case(std::string_view input) {
  std::string out(trim(input));
  for (char& c : out) {
    if (c == '_' || c == ' ') c = '-';
  }
  return to_lower(out);
}

std::string normalize_code(std::string_view raw_code, std::string_view default_namespace) {
  const std::string_view code = trim(raw_code);
  // Only the first dot splits: "Config.bad_key.x" gives "config.bad-key.x". With the default
  // "validation", "foo.bar" has no known namespace and becomes "validation.foo.bar".
  if (const auto dot = code.find('.'); dot != std::string_view::npos) {
    const std::string name = kebab_case(code.substr(0, dot));
    const std::string_view suffix = code.substr(dot + 1);
    if (is_known_namespace(name) && !is_blank(suffix)) return name + "." + kebab_case(suffix);
  }
  return std::string(default_namespace) + "." + kebab_case(code);
}

std::string normalized_code(const ValidationDiagnostic& diagnostic) {
  return normalize_code(diagnostic.code, "validation");
}

}  // namespace tembro
