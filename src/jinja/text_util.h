#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace jinja {

// Python-like text helpers. Case mapping covers all of Unicode (simple
// mappings, plus "ß" -> "SS" as Python upper-cases it).
std::string text_upper(std::string_view s);
std::string text_lower(std::string_view s);
/// The first character upper-cased, the rest lower-cased (a word of the `title` filter).
std::string upper_first_lower_rest(std::string_view s);
/// Python's str.isupper (upper = true) or str.islower.
bool has_case(std::string_view s, bool upper);
/// True when the text is not empty and every character satisfies the ICU predicate.
bool all_chars(std::string_view s, bool (*pred)(int));
bool is_py_space(char c);
/// Python's str.isspace for one code point (Unicode blanks included).
bool is_py_space_cp(int cp);
/// Python's `\w` in a text pattern: letters, numbers and the underscore.
bool is_py_word_cp(int cp);
/// Python's `\d` in a text pattern: decimal digits of any script.
bool is_py_decimal_cp(int cp);
/// Decodes the code point at byte `i` into `cp` (-1 for a stray byte) and
/// returns its length in bytes (1 for a stray byte).
std::size_t decode_cp(std::string_view s, std::size_t i, int& cp);
/// Appends a code point as UTF-8.
void append_cp(std::string& out, int cp);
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
