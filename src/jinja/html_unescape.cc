// Reading character references back into text (the `striptags` filter).
#include <algorithm>
#include <cstring>
#include <vector>

#include "jinja/html_entities.h"
#include "jinja/text_util.h"

namespace jinja {
namespace {

// Binary search by bytes, so it works only while kHtmlEntities stays sorted by name. The match
// must be exact; nullptr means the name is unknown.
const char* find_entity(std::string_view name) {
  const HtmlEntity* end = kHtmlEntities + kHtmlEntityCount;
  const HtmlEntity* it =
      std::lower_bound(kHtmlEntities, end, name, [](const HtmlEntity& e, std::string_view n) { return e.name < n; });
  return it != end && it->name == name ? it->text : nullptr;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The replacement table comes first, so a code listed there wins over the two tests below it.
// Surrogates and codes above 0x10ffff become U+FFFD, a dropped code adds nothing, and what is left
// is written as the character itself.
void append_numeric(std::string& out, std::uint32_t code) {
  for (std::size_t i = 0; i < kHtmlCharrefFixCount; ++i)
    if (kHtmlCharrefFixes[i].code == code) {
      out += kHtmlCharrefFixes[i].text;
      return;
    }
  if ((code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff) {
    out += "\xef\xbf\xbd";
    return;
  }
  for (std::size_t i = 0; i < kHtmlDroppedCodeCount; ++i)
    if (code >= kHtmlDroppedCodes[i].first && code <= kHtmlDroppedCodes[i].last) return;
  append_cp(out, static_cast<int>(code));
}

// A name character of a reference: anything but blanks that end it and "<&#;".
bool is_name_byte(char c) { return !std::strchr("\t\n\f <&#;", c) || c == '\0'; }

}  // namespace

// Works in one pass and does not scan replaced text again, so "&amp;lt;" gives "&lt;" and not "<".
std::string html_unescape(std::string_view s) {
  std::size_t amp = s.find('&');
  if (amp == std::string_view::npos) return std::string(s);
  std::string out(s.substr(0, amp));
  out.reserve(s.size());
  std::size_t i = amp;
  while (i < s.size()) {
    if (s[i] != '&') {
      std::size_t next = s.find('&', i);
      if (next == std::string_view::npos) next = s.size();
      out.append(s.substr(i, next - i));
      i = next;
      continue;
    }
    std::size_t j = i + 1;
    if (j < s.size() && s[j] == '#') {
      bool hex = j + 1 < s.size() && (s[j + 1] == 'x' || s[j + 1] == 'X');
      std::size_t k = j + (hex ? 2 : 1);
      std::size_t digits_start = k;
      std::uint32_t code = 0;
      bool too_big = false;
      while (k < s.size() && (hex ? is_hex(s[k]) : (s[k] >= '0' && s[k] <= '9'))) {
        int d = s[k] <= '9' ? s[k] - '0' : (s[k] | 0x20) - 'a' + 10;
        // Once the value passes 0x10ffff it stops growing, so it cannot wrap around 32 bits into a
        // valid code; the remaining digits are still consumed.
        if (!too_big) {
          code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
          if (code > 0x10ffff) too_big = true;
        }
        ++k;
      }
      if (k == digits_start) {
        // "&#" not followed by digits is no reference.
        out += '&';
        // Resuming at the "#" copies it as plain text on the next turn.
        i = j;
        continue;
      }
      if (k < s.size() && s[k] == ';') ++k;
      append_numeric(out, too_big ? 0x110000 : code);
      i = k;
      continue;
    }
    // A name: at most 32 characters, then an optional ";".
    std::vector<std::size_t> bounds{j};  // byte offset of each character of the name
    std::size_t k = j;
    // bounds[n] is the end of the first n characters, so 32 characters give 33 offsets.
    while (k < s.size() && bounds.size() <= 32 && is_name_byte(s[k])) {
      int cp;
      k += decode_cp(s, k, cp);
      bounds.push_back(k);
    }
    if (k == j) {
      out += '&';
      i = j;
      continue;
    }
    if (k < s.size() && s[k] == ';') {
      ++k;
      bounds.push_back(k);
    }
    std::string_view name = s.substr(j, k - j);
    if (const char* text = find_entity(name)) {
      out += text;
      i = k;
      continue;
    }
    // The longest known prefix of at least two characters, the rest kept as is.
    bool found = false;
    // The full name has failed already, so this starts one character shorter. For "&notit;" it
    // tries "notit", "noti" and "not"; if that last one is known, its text is followed by "it;". A
    // one-character name has two offsets, so x starts at 0 and the loop is skipped.
    for (std::size_t x = bounds.size() - 2; x >= 2; --x) {
      std::string_view prefix = s.substr(j, bounds[x] - j);
      if (const char* text = find_entity(prefix)) {
        out += text;
        out.append(s.substr(bounds[x], k - bounds[x]));
        found = true;
        break;
      }
    }
    if (!found) {
      out += '&';
      out.append(name);
    }
    i = k;
  }
  return out;
}

}  // namespace jinja
