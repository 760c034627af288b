#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/rules/generation/naming.h"

namespace tembro {

namespace {

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(char c) { return is_upper(c) || is_lower(c) || is_digit(c); }
char upper(char c) { return is_lower(c) ? static_cast<char>(c - 'a' + 'A') : c; }
char lower(char c) { return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

/// The pieces between runs of characters that are not ASCII letters or digits.
std::vector<std::string> alnum_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && !is_ascii_alnum(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && is_ascii_alnum(text[i])) ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

// Length of the chunk starting at `i`, or 0 when none starts there. The
// alternatives are tried in order: Capitalised or lower word, an upper-case
// run followed by another capital or the end (the longest such), digits.
std::size_t chunk_length(std::string_view word, std::size_t i) {
  std::size_t j = i;
  if (is_upper(word[j])) ++j;
  std::size_t lower_start = j;
  while (j < word.size() && is_lower(word[j])) ++j;
  if (j > lower_start) return j - i;
  // Without a leading capital the lower-case run alone is tried.
  j = i;
  while (j < word.size() && is_lower(word[j])) ++j;
  if (j > i) return j - i;

  std::size_t run_end = i;
  while (run_end < word.size() && is_upper(word[run_end])) ++run_end;
  // A run reaching the end qualifies whole; otherwise it must stop right
  // before another capital, which means giving one back (and needs two).
  if (run_end > i) {
    if (run_end == word.size()) return run_end - i;
    if (run_end - i >= 2) return run_end - 1 - i;
  }

  j = i;
  while (j < word.size() && is_digit(word[j])) ++j;
  return j - i;
}

}  // namespace

std::vector<std::string> class_base_parts(std::string_view operation_id) {
  std::vector<std::string> parts = alnum_words(operation_id);
  if (parts.size() < 3) return parts;
  // parts: domain, method word, operation words. The file stem often repeats
  // the domain (users/list_users_active.yaml); the class name says it once.
  if (parts.size() - 2 >= 2 && ascii_lower(parts[2]) == ascii_lower(parts[0])) {
    parts.erase(parts.begin() + 2);
  }
  return parts;
}

TokenNames class_token_names(const std::optional<std::string_view>& http_path) {
  TokenNames names;
  if (!http_path) return names;
  for (std::string& word : alnum_words(*http_path)) names.insert_or_assign(ascii_lower(word), std::move(word));
  return names;
}

std::string pascal_token(std::string_view part, const TokenNames& token_names) {
  std::string_view word = part;
  if (auto found = token_names.find(ascii_lower(part)); found != token_names.end()) word = found->second;

  std::string out;
  out.reserve(word.size());
  std::size_t i = 0;
  while (i < word.size()) {
    std::size_t length = chunk_length(word, i);
    if (length == 0) {
      ++i;  // a character that starts no chunk is left out
      continue;
    }
    out += upper(word[i]);
    out.append(word.substr(i + 1, length - 1));
    i += length;
  }
  if (out.empty() && !word.empty()) {
    out = std::string(word);
    out[0] = upper(out[0]);
  }
  return out;
}

std::string class_base(std::string_view operation_id, const std::optional<std::string_view>& http_path) {
  std::vector<std::string> parts = class_base_parts(operation_id);
  if (parts.empty()) return "Operation";
  const TokenNames token_names = class_token_names(http_path);
  std::string base;
  for (const std::string& part : parts) base += pascal_token(part, token_names);
  return base;
}

}  // namespace tembro
