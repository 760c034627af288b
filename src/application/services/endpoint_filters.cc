/*
 * Selects operations by wildcard patterns over their id or contract path, and reports patterns
 * that are empty or leave a set open. Validation and selection do not call each other: the matcher
 * accepts any pattern and gives an unclosed `[` a literal meaning, so a caller that wants bad
 * patterns refused has to validate first. Matching decodes both pattern and text to code points
 * and then walks them with a single backtrack point.
 */
#include "application/services/endpoint_filters.h"

#include <string>

#include "core/text/unicode.h"

namespace tembro {

namespace {

void check_patterns(const std::vector<std::string>& patterns, std::string_view option, std::string_view code,
                    std::vector<GenerationDiagnostic>& out) {
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    // Null means the pattern is fine. Emptiness is tested first because has_malformed_glob finds
    // nothing wrong with an empty pattern.
    const char* detail = nullptr;
    if (patterns[i].empty()) {
      detail = "pattern must be non-empty";
    } else if (has_malformed_glob(patterns[i])) {
      detail = "malformed glob pattern";
    }
    if (detail == nullptr) continue;
    GenerationDiagnostic diagnostic;
    diagnostic.code = std::string(code);
    diagnostic.location = std::string(option) + "[" + std::to_string(i) + "]";
    diagnostic.detail = detail;
    out.push_back(std::move(diagnostic));
  }
}

// Code points of UTF-8 text, so that `?` and sets take one character, not one
// byte. A byte that does not start a well-formed sequence stands for itself.
std::u32string code_points(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    // The high bits of the lead byte give the sequence length: 0xC3 >> 5 is 0x6, so two bytes. A
    // continuation byte such as 0xA9 fits no case and gets 0.
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    // A sequence cut off by the end of the text or not valid falls back to 0, so just its lead
    // byte is taken and decoding resumes at the very next byte.
    if (length > 1 && (i + length > text.size() || !is_valid_utf8(text.substr(i, length)))) length = 0;
    if (length <= 1) {
      out.push_back(lead);
      ++i;
      continue;
    }
    // The mask strips the length bits from the lead byte, and each further byte adds six bits. For
    // C3 A9, 0xC3 & 0x1F is 3, and (3 << 6) | 0x29 gives 0xE9.
    char32_t c = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(c);
    i += length;
  }
  return out;
}

// Matches one bracket expression starting at pattern[at] == '['. Returns the
// index just past its closing ']', or npos when the set is never closed (the
// '[' then stands for itself). `matched` tells whether `c` is in the set.
std::size_t match_set(std::u32string_view pattern, std::size_t at, char32_t c, bool& matched) {
  std::size_t i = at + 1;
  bool negate = false;
  if (i < pattern.size() && pattern[i] == '!') {
    negate = true;
    ++i;
  }
  bool found = false;
  // Lets a `]` directly after `[` or `[!` count as a member instead of closing the set, so `[]a]`
  // holds `]` and `a`.
  bool first = true;
  while (i < pattern.size() && (first || pattern[i] != ']')) {
    first = false;
    const char32_t low = pattern[i];
    // A `-` makes a range only with a member after it; in `[a-]` it is an ordinary member. A range
    // with its ends reversed, like `z-a`, contains nothing.
    if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
      if (low <= c && c <= pattern[i + 2]) found = true;
      i += 3;
    } else {
      if (c == low) found = true;
      ++i;
    }
  }
  if (i >= pattern.size()) return std::u32string_view::npos;
  // Negation flips the result: for `[!a]` and `b`, found is false and negate true, so it matches.
  // When the set is unclosed, the return above leaves `matched` untouched.
  matched = found != negate;
  return i + 1;
}

}  // namespace

std::vector<GenerationDiagnostic> validate_endpoint_filters(const EndpointFilters& filters, std::string_view code) {
  std::vector<GenerationDiagnostic> diagnostics;
  check_patterns(filters.include, "include-endpoint", code, diagnostics);
  check_patterns(filters.exclude, "exclude-endpoint", code, diagnostics);
  return diagnostics;
}

bool has_malformed_glob(std::string_view pattern) {
  // Scanning bytes is enough, as the ASCII characters tested here do not occur inside multi-byte
  // UTF-8 sequences. A second `[` in an open set changes nothing, nor does a `]` outside one.
  bool open = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\') {
      ++i;
    } else if (c == '[') {
      open = true;
    } else if (c == ']') {
      open = false;
    }
  }
  return open;
}

bool wildcard_matches(std::string_view pattern_text, std::string_view text_bytes) {
  const std::u32string pattern = code_points(pattern_text);
  const std::u32string text = code_points(text_bytes);
  constexpr std::size_t npos = std::u32string::npos;
  // Iterative matching with one backtrack point: the last '*' seen and the
  // text position it currently covers up to. Linear in practice, never exponential.
  std::size_t p = 0, t = 0;
  std::size_t star = npos, star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size()) {
      const char32_t c = pattern[p];
      if (c == '*') {
        // Remembers the position after the star, which at first covers no text. Replacing an
        // earlier star is sound: the part between the two has already matched at its earliest
        // place, so stretching the earlier star could not help.
        star = ++p;
        star_text = t;
        continue;
      }
      if (c == '?') {
        ++p;
        ++t;
        continue;
      }
      if (c == '[') {
        bool matched = false;
        std::size_t next = match_set(pattern, p, text[t], matched);
        if (next == npos) {
          // The set is never closed, so `[` is compared as a plain character; if it differs,
          // control falls through to the backtracking below.
          if (text[t] == '[') {
            ++p;
            ++t;
            continue;
          }
        } else if (matched) {
          p = next;
          ++t;
          continue;
        }
      } else if (c == text[t]) {
        ++p;
        ++t;
        continue;
      }
    }
    if (star == npos) return false;
    // On a mismatch, or with the pattern used up and text left, the last star takes one more
    // character and matching restarts behind it. For `a*bc` on `abbc`, `c` fails against the
    // second `b`, so the star takes the first `b` and `bc` then matches.
    p = star;
    t = ++star_text;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // With the text used up, only trailing stars may remain. An empty pattern therefore matches just
  // an empty text.
  return p == pattern.size();
}

bool operation_matches_pattern(const Operation& operation, std::string_view pattern) {
  // Either match must span the whole string: `get.yaml` does not match the path `users/get.yaml`,
  // but `*get.yaml` does.
  return wildcard_matches(pattern, operation.operation_id) ||
         wildcard_matches(pattern, operation.contract_relpath.generic_string());
}

std::vector<Operation> apply_endpoint_filters(const std::vector<Operation>& operations,
                                              const EndpointFilters& filters) {
  auto matches_any = [](const Operation& operation, const std::vector<std::string>& patterns) {
    for (const auto& pattern : patterns) {
      if (operation_matches_pattern(operation, pattern)) return true;
    }
    return false;
  };
  std::vector<Operation> selected;
  for (const auto& operation : operations) {
    // An empty include list needs its own test, because matches_any is false for an empty list and
    // would drop every operation. The same false result makes an empty exclude list drop nothing.
    if (!filters.include.empty() && !matches_any(operation, filters.include)) continue;
    // Exclusion comes after inclusion and wins, so an operation matching both lists is left out.
    if (matches_any(operation, filters.exclude)) continue;
    selected.push_back(operation);
  }
  return selected;
}

}  // namespace tembro
