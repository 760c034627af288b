#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace jinja {

// ASCII case mapping and Python-like text helpers; other characters are kept as they are.
std::string ascii_upper(std::string_view s);
std::string ascii_lower(std::string_view s);
bool is_py_space(char c);
std::string py_strip(std::string_view s, const std::string* chars, bool left, bool right);
std::vector<std::string> py_split(std::string_view s, const std::string* sep, long maxsplit);
std::vector<std::string> py_splitlines(std::string_view s);
std::string py_replace(std::string_view s, std::string_view old, std::string_view repl, long count);
std::string py_title(std::string_view s);
std::string py_capitalize(std::string_view s);
std::string py_center(std::string_view s, long width, std::string_view fill = " ");
/// Number of non-overlapping occurrences (Python str.count).
long py_count(std::string_view s, std::string_view sub);

}  // namespace jinja
