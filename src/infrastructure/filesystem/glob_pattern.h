#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tembro {

/// The components of a relative glob pattern ("**/*.py" gives "**" and "*.py").
/// Throws InvalidValueError for an empty or absolute pattern.
std::vector<std::string> split_glob_pattern(std::string_view pattern);

/// Whether one path component matches one pattern component: `*` any run of
/// characters (a leading dot included), `?` one character, `[...]` a set with
/// ranges and `!` for negation; everything else literally and case-sensitively.
bool glob_component_matches(std::string_view pattern, std::string_view name);

/// Whether a path below the root, given as components, matches the pattern
/// components; `**` stands for zero or more directories.
bool glob_components_match(const std::vector<std::string>& pattern, const std::vector<std::string>& components);

/// Orders paths component by component, by code point.
bool path_components_less(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace tembro
