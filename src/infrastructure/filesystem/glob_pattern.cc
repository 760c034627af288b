/*
 * Matches relative paths against glob patterns purely on text, without reading the disk. A pattern
 * is split into components once; the component matcher then walks pattern and path side by side,
 * handles `**` itself and passes each other pair to the matcher for single names, which works on
 * decoded code points. The path ordering at the end is independent of the matching.
 */
#include "infrastructure/filesystem/glob_pattern.h"

#include <algorithm>
#include <cstdint>

#include "core/models/errors.h"

namespace tembro {

namespace {

// Code points of a UTF-8 text; ill-formed bytes stand for themselves.
std::u32string code_points(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length; 0 marks a byte that cannot start a character. For 0xC3 0xA9
    // the length is 2, and 0x03 shifted by 6 bits with 0x29 added gives 0xE9.
    std::size_t length = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    // Stops a sequence cut off at the end of the text from being read past it.
    bool ok = length > 0 && i + length <= s.size();
    char32_t cp = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; ok && k < length; ++k) {
      auto c = static_cast<unsigned char>(s[i + k]);
      ok = (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (!ok) {
      // Only this byte is consumed, so decoding resumes at the very next one.
      out += static_cast<char32_t>(b);
      ++i;
    } else {
      out += cp;
      i += length;
    }
  }
  return out;
}

// Matches `[...]` starting at pattern[p] (the '['). Returns the index after the
// closing ']' and whether `c` is in the set; a '[' without a closing ']' is
// literal, reported as npos.
std::size_t match_set(const std::u32string& pattern, std::size_t p, char32_t c, bool& matched) {
  std::size_t i = p + 1;
  bool negate = false;
  if (i < pattern.size() && pattern[i] == U'!') {
    negate = true;
    ++i;
  }
  std::size_t first = i;
  // A ']' right after the opening (or after '!') belongs to the set.
  while (i < pattern.size() && (pattern[i] != U']' || i == first)) ++i;
  if (i >= pattern.size()) return std::u32string::npos;
  bool in_set = false;
  for (std::size_t k = first; k < i; ++k) {
    // A dash forms a range only with a character on both sides before the closing bracket: "[a-]"
    // holds "a" and "-". A reversed range such as "[z-a]" matches nothing.
    if (k + 2 < i && pattern[k + 1] == U'-') {
      if (pattern[k] <= c && c <= pattern[k + 2]) in_set = true;
      // Together with the loop's own step this passes all three characters of the range.
      k += 2;
    } else if (pattern[k] == c) {
      in_set = true;
    }
  }
  matched = in_set != negate;
  return i + 1;
}

bool match_from(const std::u32string& pattern, std::size_t p, const std::u32string& name, std::size_t n) {
  // Iterative with one backtrack point for the last '*', as usual for wildcard matching.
  std::size_t star_p = std::u32string::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size()) {
      char32_t pc = pattern[p];
      if (pc == U'*') {
        // The star first matches nothing; the position after it and the current name index are
        // kept for a retry.
        star_p = ++p;
        star_n = n;
        continue;
      }
      if (pc == U'?') {
        ++p, ++n;
        continue;
      }
      if (pc == U'[') {
        bool matched = false;
        std::size_t next = match_set(pattern, p, name[n], matched);
        if (next == std::u32string::npos) {
          if (name[n] == U'[') {
            ++p, ++n;
            continue;
          }
        } else if (matched) {
          p = next, ++n;
          continue;
        }
      } else if (pc == name[n]) {
        ++p, ++n;
        continue;
      }
    }
    if (star_p == std::u32string::npos) return false;
    // Lets the last star take one more character and retries from there. For "*ab" on "aab", the
    // first try fails at the second "a"; the star then takes one "a" and "ab" matches.
    p = star_p;
    n = ++star_n;
  }
  while (p < pattern.size() && pattern[p] == U'*') ++p;
  // Trailing stars can match nothing, but other leftovers cannot: "a?" does not match "a".
  return p == pattern.size();
}

bool match_components(const std::vector<std::string>& pattern, std::size_t p,
                      const std::vector<std::string>& components, std::size_t c) {
  // Pattern and path must end together, or "a" would match "a/b".
  if (p == pattern.size()) return c == components.size();
  if (pattern[p] == "**") {
    // Zero or more directories: every later start, leaving the last component
    // to the rest of the pattern unless "**" ends it.
    for (std::size_t k = c; k <= components.size(); ++k) {
      // A closing "**" accepts whatever is left, even no components at all.
      if (p + 1 == pattern.size()) {
        if (k == components.size()) return true;
        continue;
      }
      if (match_components(pattern, p + 1, components, k)) return true;
    }
    return false;
  }
  if (c == components.size()) return false;
  return glob_component_matches(pattern[p], components[c]) && match_components(pattern, p + 1, components, c + 1);
}

}  // namespace

std::vector<std::string> split_glob_pattern(std::string_view pattern) {
  if (pattern.empty()) throw InvalidValueError("Unacceptable pattern: ''");
  if (pattern.front() == '/') throw InvalidValueError("Non-relative patterns are unsupported");
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Using `<=` is fine: a start equal to the size yields one last empty part, which is dropped.
  while (start <= pattern.size()) {
    std::size_t slash = pattern.find('/', start);
    if (slash == std::string_view::npos) slash = pattern.size();
    std::string_view part = pattern.substr(start, slash - start);
    // Empty and "." parts vanish, so "a//./b/" gives "a" and "b"; ".." is kept as an ordinary
    // component.
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = slash + 1;
  }
  // Reached by patterns such as "." or "./", where no part is left.
  if (parts.empty()) throw InvalidValueError("Unacceptable pattern: '" + std::string(pattern) + "'");
  return parts;
}

// Decoding both sides first makes `?` and sets count characters, not bytes, so "?" matches "é".
bool glob_component_matches(std::string_view pattern, std::string_view name) {
  return match_from(code_points(pattern), 0, code_points(name), 0);
}

bool glob_components_match(const std::vector<std::string>& pattern, const std::vector<std::string>& components) {
  return match_components(pattern, 0, components, 0);
}

// Differs from comparing whole strings: "a/b" sorts before "a-b" because "a" is less than "a-b",
// although "-" comes before "/". Comparing UTF-8 bytes gives code-point order.
bool path_components_less(const std::filesystem::path& a, const std::filesystem::path& b) {
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(),
      [](const std::filesystem::path& x, const std::filesystem::path& y) { return x.native() < y.native(); });
}

}  // namespace tembro
