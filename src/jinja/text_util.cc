/*
 * Gives templates Python-like string operations over UTF-8 text held in plain byte strings.
 * Character-level work decodes one code point at a time, consults ICU for its properties or
 * mappings, and encodes the result again. Malformed bytes are stepped over singly, and the case
 * functions copy them unchanged. Splitting, stripping and replacing work on bytes instead, because
 * ASCII bytes never occur inside a multi-byte character. The functions keep no state between
 * calls.
 */
#include "jinja/text_util.h"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cctype>
#include <cstdint>

#include "jinja/value.h"

namespace jinja {

namespace {

// Decodes the code point at s[i]; returns its byte length (1 for a stray byte, kept as is).
std::size_t next_cp(std::string_view s, std::size_t i, UChar32& cp) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  std::int32_t pos = static_cast<std::int32_t>(i);
  UChar32 out;
  // U8_NEXT moves `pos` past the sequence and yields a negative value for malformed input. It
  // indexes with 32-bit integers, hence the narrowing of position and size.
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(s.data()), pos, static_cast<std::int32_t>(s.size()), out);
  // Wherever U8_NEXT stopped, only one byte is consumed, so the caller can copy it and resume at
  // the very next byte.
  if (out < 0) {
    cp = -1;
    return 1;
  }
  cp = out;
  return static_cast<std::size_t>(pos) - i;
}

// Appends the UTF-8 form of `cp`, at most four bytes. For a value that cannot be encoded, such as
// a surrogate, `len` stays 0 and nothing is added.
void put_cp(std::string& out, UChar32 cp) {
  char buf[4];
  std::int32_t len = 0;
  UBool error = false;
  U8_APPEND(reinterpret_cast<std::uint8_t*>(buf), len, 4, cp, error);
  (void)error;
  out.append(buf, static_cast<std::size_t>(len));
}

enum class Case { Lower, Upper, Title };

// Python's full case mapping where it differs from the simple one in common text.
void put_mapped(std::string& out, UChar32 cp, Case to) {
  // ICU's single-character functions return one code point, so they cannot expand U+00DF into two
  // letters; it becomes "SS" in upper case and "Ss" in title case.
  if (cp == 0xdf && to != Case::Lower) {
    out += to == Case::Upper ? "SS" : "Ss";
    return;
  }
  put_cp(out, to == Case::Lower ? u_tolower(cp) : to == Case::Upper ? u_toupper(cp) : u_totitle(cp));
}

// Title-case letters such as U+01C5 are neither upper nor lower, so they need their own check.
// Digits and punctuation are not cased.
bool is_cased(UChar32 cp) { return u_isULowercase(cp) || u_isUUppercase(cp) || u_istitle(cp); }

// Maps each character on its own, without regard to its neighbours. Title therefore affects every
// letter; word boundaries are the business of py_title.
std::string map_case(std::string_view s, Case to) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // ASCII letters differ from their other case by 32 ('a' is 97, 'A' is 65), so they need
    // neither decoding nor ICU.
    if (c < 0x80) {
      out += static_cast<char>(to == Case::Lower ? (c >= 'A' && c <= 'Z' ? c + 32 : c)
                                                 : (c >= 'a' && c <= 'z' ? c - 32 : c));
      ++i;
      continue;
    }
    UChar32 cp;
    std::size_t n = next_cp(s, i, cp);
    if (cp < 0)
      out.append(s.substr(i, n));
    else
      put_mapped(out, cp, to);
    i += n;
  }
  return out;
}

}  // namespace

// Full case mapping (one character may become several, as "ﬁ" -> "FI").
std::string full_case(std::string_view s, Case to) {
  // For pure ASCII the full and simple mappings agree, which spares opening an ICU case map.
  bool ascii = true;
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
  if (ascii) return map_case(s, to);
  UErrorCode status = U_ZERO_ERROR;
  UCaseMap* map = ucasemap_open("", 0, &status);
  std::string out(s.size() * 3 + 16, '\0');
  auto convert = [&]() {
    // ICU functions return at once when handed a failed status, so the second attempt would do
    // nothing without this reset.
    status = U_ZERO_ERROR;
    return to == Case::Upper ? ucasemap_utf8ToUpper(map, out.data(), static_cast<std::int32_t>(out.size()), s.data(),
                                                    static_cast<std::int32_t>(s.size()), &status)
                             : ucasemap_utf8ToLower(map, out.data(), static_cast<std::int32_t>(out.size()), s.data(),
                                                    static_cast<std::int32_t>(s.size()), &status);
  };
  std::int32_t n = U_SUCCESS(status) ? convert() : -1;
  // On overflow ICU still reports the length it needs, so one retry with a buffer of that size,
  // plus room for a terminator, is enough.
  if (status == U_BUFFER_OVERFLOW_ERROR && n > 0) {
    out.assign(static_cast<std::size_t>(n) + 1, '\0');
    n = convert();
  }
  if (map) ucasemap_close(map);
  if (U_FAILURE(status) || n < 0) return map_case(s, to);  // invalid UTF-8: map what can be mapped
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string text_upper(std::string_view s) { return full_case(s, Case::Upper); }

std::string text_lower(std::string_view s) { return full_case(s, Case::Lower); }

// The first character takes its upper-case form, not the title form that py_capitalize uses: "ßA"
// becomes "SSa" here and "Ssa" there.
std::string upper_first_lower_rest(std::string_view s) {
  std::string out;
  if (s.empty()) return out;
  UChar32 cp;
  std::size_t n = next_cp(s, 0, cp);
  if (cp < 0)
    out.append(s.substr(0, n));
  else
    put_mapped(out, cp, Case::Upper);
  out += map_case(s.substr(n), Case::Lower);
  return out;
}

// True when at least one character is cased and none has the wrong case. Uncased characters and
// malformed bytes are ignored: "a1" is lower, while "1" is neither.
bool has_case(std::string_view s, bool upper) {
  bool cased = false;
  for (std::size_t i = 0; i < s.size();) {
    UChar32 cp;
    i += next_cp(s, i, cp);
    if (cp < 0 || !is_cased(cp)) continue;
    // A title-case letter fails both questions, as it is neither fully upper nor fully lower.
    if (upper ? u_isULowercase(cp) || u_istitle(cp) : u_isUUppercase(cp) || u_istitle(cp)) return false;
    cased = true;
  }
  return cased;
}

// Empty text gives false, as with Python's `isalpha` and its kin, and so does a single malformed
// byte.
bool all_chars(std::string_view s, bool (*pred)(UChar32)) {
  if (s.empty()) return false;
  for (std::size_t i = 0; i < s.size();) {
    UChar32 cp;
    i += next_cp(s, i, cp);
    if (cp < 0 || !pred(cp)) return false;
  }
  return true;
}

// Python also counts the separators 0x1c to 0x1f as white space, which C's isspace does not in the
// default locale.
bool is_py_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '\x1c' || c == '\x1d' ||
         c == '\x1e' || c == '\x1f';
}

// The negative code point that decoding gives for a malformed byte is not a space.
bool is_py_space_cp(int cp) {
  if (cp < 0x80) return cp >= 0 && is_py_space(static_cast<char>(cp));
  return cp == 0x85 || cp == 0xa0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200a) || cp == 0x2028 || cp == 0x2029 ||
         cp == 0x202f || cp == 0x205f || cp == 0x3000;
}

// Follows `\w` of Python's regular expressions: letters, numbers and the underscore. The default
// branch admits characters that have a numeric type although their category is not listed.
bool is_py_word_cp(int cp) {
  if (cp < 0x80)
    return cp >= 0 && ((cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') || cp == '_');
  switch (u_charType(cp)) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return u_getIntPropertyValue(cp, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
  }
}

bool is_py_decimal_cp(int cp) {
  if (cp < 0x80) return cp >= '0' && cp <= '9';
  return u_charType(cp) == U_DECIMAL_DIGIT_NUMBER;
}

// The decoder for callers outside this unit: `i` must be below the size of `s`. A malformed byte
// sets `cp` to -1 and returns 1, so a loop adding the result still advances.
std::size_t decode_cp(std::string_view s, std::size_t i, int& cp) {
  UChar32 out;
  std::size_t n = next_cp(s, i, out);
  cp = out;
  return n;
}

void append_cp(std::string& out, int cp) { put_cp(out, cp); }

// `chars` is a set, not a prefix or suffix: stripping "xy" from "xyaxy" leaves "a". Null means
// white space. The right-hand scan stops at `b`, so text made only of such characters becomes
// empty.
std::string py_strip(std::string_view s, const std::string* chars, bool left, bool right) {
  auto strip_char = [&](char c) { return chars ? chars->find(c) != std::string::npos : is_py_space(c); };
  std::size_t b = 0, e = s.size();
  if (left)
    while (b < e && strip_char(s[b])) ++b;
  if (right)
    while (e > b && strip_char(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

// Without `sep`, runs of white space separate the fields and no empty field arises. With it, each
// occurrence splits, so "a,,b" gives "a", "" and "b". A negative `maxsplit` means no limit.
std::vector<std::string> py_split(std::string_view s, const std::string* sep, long maxsplit) {
  std::vector<std::string> out;
  if (!sep) {
    std::size_t i = 0;
    while (i < s.size()) {
      while (i < s.size() && is_py_space(s[i])) ++i;
      if (i >= s.size()) break;
      if (maxsplit >= 0 && static_cast<long>(out.size()) >= maxsplit) {
        std::size_t e = s.size();
        while (e > i && is_py_space(s[e - 1])) --e;
        out.emplace_back(s.substr(i, e - i));
        return out;
      }
      std::size_t j = i;
      while (j < s.size() && !is_py_space(s[j])) ++j;
      out.emplace_back(s.substr(i, j - i));
      i = j;
    }
    return out;
  }
  std::size_t start = 0;
  while (maxsplit < 0 || static_cast<long>(out.size()) < maxsplit) {
    std::size_t p = s.find(*sep, start);
    if (p == std::string_view::npos) break;
    out.emplace_back(s.substr(start, p - start));
    start = p + sep->size();
  }
  // The remainder is added even when empty, so splitting empty text by a separator gives one empty
  // field. With "a,b,c" and a limit of 1 it is "b,c".
  out.emplace_back(s.substr(start));
  return out;
}

std::vector<std::string> py_splitlines(std::string_view s) {
  std::vector<std::string> out;
  std::size_t start = 0, i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t brk = 0;
    // The pair must be tested before a lone '\r', or "\r\n" would count as two line ends. The
    // multi-byte cases below are the UTF-8 forms of U+0085, U+2028 and U+2029.
    if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n')
      brk = 2;
    else if (c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == 0x1c || c == 0x1d || c == 0x1e)
      brk = 1;
    else if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85)
      brk = 2;
    else if (c == 0xe2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
             (static_cast<unsigned char>(s[i + 2]) == 0xa8 || static_cast<unsigned char>(s[i + 2]) == 0xa9))
      brk = 3;
    if (brk) {
      out.emplace_back(s.substr(start, i - start));
      i += brk;
      start = i;
    } else {
      ++i;
    }
  }
  // A line end closes a line without opening another: "a\n" gives just "a", while "a\n\n" gives
  // "a" and an empty line.
  if (start < s.size()) out.emplace_back(s.substr(start));
  return out;
}

// Replaces from the left, at most `count` times; a negative count means no limit.
std::string py_replace(std::string_view s, std::string_view old, std::string_view repl, long count) {
  std::string out;
  if (old.empty()) {
    // Python inserts the replacement between every character and at both ends.
    ValueList chars = chars_of(s);
    // With "-" as the replacement, "ab" becomes "-a-b-"; with a count of 2 it becomes "-a-b", as
    // the final insertion is counted too.
    long n = 0;
    for (const Value& c : chars) {
      if (count < 0 || n < count) {
        out += repl;
        ++n;
      }
      out += c.as_string();
    }
    if (count < 0 || n < count) out += repl;
    return out;
  }
  std::size_t start = 0;
  long n = 0;
  while (count < 0 || n < count) {
    std::size_t p = s.find(old, start);
    if (p == std::string_view::npos) break;
    out.append(s.substr(start, p - start));
    out.append(repl);
    // Resuming after the match keeps matches from overlapping: replacing "aa" with "b" in "aaa"
    // gives "ba". Inserted text is not searched again.
    start = p + old.size();
    ++n;
  }
  out.append(s.substr(start));
  return out;
}

// A cased letter takes title form after an uncased character and lower case after a cased one. An
// apostrophe therefore starts a new word, as in Python: "they're" becomes "They'Re".
std::string py_title(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool prev_cased = false;
  for (std::size_t i = 0; i < s.size();) {
    UChar32 cp;
    std::size_t n = next_cp(s, i, cp);
    if (cp < 0) {
      out.append(s.substr(i, n));
      prev_cased = false;
    } else {
      bool cased = is_cased(cp);
      if (cased)
        put_mapped(out, cp, prev_cased ? Case::Lower : Case::Title);
      else
        put_cp(out, cp);
      prev_cased = cased;
    }
    i += n;
  }
  return out;
}

std::string py_capitalize(std::string_view s) {
  std::string out;
  if (s.empty()) return out;
  UChar32 cp;
  std::size_t n = next_cp(s, 0, cp);
  if (cp < 0)
    out.append(s.substr(0, n));
  else
    put_mapped(out, cp, Case::Title);
  out += map_case(s.substr(n), Case::Lower);
  return out;
}

// `width` counts characters, not bytes, and each copy of `fill` is taken as one character. Text
// already that wide is returned unchanged.
std::string py_center(std::string_view s, long width, std::string_view fill) {
  long len = static_cast<long>(utf8_length(s));
  if (width <= len) return std::string(s);
  long marg = width - len;
  // An odd margin puts its spare column on the left only if `width` is odd too. "ab" in 5 has a
  // margin of 3 and gets 2 left, 1 right; "a" in 4 gets 1 left, 2 right.
  long left = marg / 2 + (marg & width & 1);
  std::string out;
  for (long i = 0; i < left; ++i) out += fill;
  out += s;
  for (long i = 0; i < marg - left; ++i) out += fill;
  return out;
}

// Empty text is found before each character and at the end, hence the length plus one. Other
// matches do not overlap: "aa" occurs once in "aaa".
long py_count(std::string_view s, std::string_view sub) {
  if (sub.empty()) return static_cast<long>(utf8_length(s)) + 1;
  long n = 0;
  for (std::size_t p = s.find(sub); p != std::string_view::npos; p = s.find(sub, p + sub.size())) ++n;
  return n;
}

}  // namespace jinja
