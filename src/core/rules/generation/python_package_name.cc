/*
 * Accepts or rejects a name for the generated Python package. The directory's last component is
 * taken as the name and must pass an ASCII identifier check and a keyword check; a failure throws
 * with the whole path and the component in the message.
 */
#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "core/models/errors.h"
#include "core/rules/generation/naming.h"

namespace tembro {

namespace {

// Matching is case-sensitive, so "None" is refused while "none" passes. The array size must match
// the list: a larger size would leave empty trailing entries.
constexpr std::array<std::string_view, 35> PYTHON_KEYWORDS = {
    "False", "None",     "True",  "and",    "as",   "assert", "async",  "await",    "break",
    "class", "continue", "def",   "del",    "elif", "else",   "except", "finally",  "for",
    "from",  "global",   "if",    "import", "in",   "is",     "lambda", "nonlocal", "not",
    "or",    "pass",     "raise", "return", "try",  "while",  "with",   "yield",
};

bool is_identifier_char(char c, bool first) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (!first && c >= '0' && c <= '9');
}

}  // namespace

bool is_python_package_name(std::string_view name) {
  if (name.empty()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (!is_identifier_char(name[i], i == 0)) return false;
  }
  return std::find(PYTHON_KEYWORDS.begin(), PYTHON_KEYWORDS.end(), name) == PYTHON_KEYWORDS.end();
}

std::string generated_package_name(const std::filesystem::path& generated_dir) {
  std::filesystem::path last = generated_dir.filename();
  // A path with a trailing slash has an empty filename: "out/api/" yields "" here, and its parent
  // "out/api" then gives "api".
  if (last.empty()) last = generated_dir.parent_path().filename();
  const std::string name = last.string();
  if (!is_python_package_name(name)) {
    throw InvalidValueError("Invalid generator.generated_dir '" + generated_dir.string() + "': its last component '" +
                            name +
                            "' is the name of the generated Python package and must be an ASCII identifier that "
                            "is not a Python keyword.");
  }
  return name;
}

}  // namespace tembro
