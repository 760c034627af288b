/*
 * Provides trimming, case mapping, validation and decoding for UTF-8 text. Trimming and case
 * mapping rely on ICU for character properties and full mappings, while validation and decode_utf8
 * work on the bits directly. Ill-formed input does not raise an error: trimming stops at it, case
 * mapping falls back to ASCII letters, and the decoder substitutes U+FFFD.
 */
#include "core/text/unicode.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <vector>

namespace tembro {

namespace {

// White space as Python's str.isspace() sees it: a space separator (Zs) or a
// character whose bidirectional class is WS, B or S. This includes U+0085,
// U+00A0, U+1C..U+1F and U+3000, but not U+200B or U+FEFF.
bool is_python_space(UChar32 c) {
  if (u_charType(c) == U_SPACE_SEPARATOR) return true;
  UCharDirection dir = u_charDirection(c);
  return dir == U_WHITE_SPACE_NEUTRAL || dir == U_BLOCK_SEPARATOR || dir == U_SEGMENT_SEPARATOR;
}

// Decodes one code point at `i`; a negative result means ill-formed input.
UChar32 next_code_point(std::string_view text, std::size_t& i) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  std::int32_t pos = static_cast<std::int32_t>(i);
  UChar32 c;
  U8_NEXT(s, pos, static_cast<std::int32_t>(text.size()), c);
  i = static_cast<std::size_t>(pos);
  return c;
}

// Mirror of next_code_point: end is one past the character to read and moves back to its first
// byte. It must be above zero.
UChar32 previous_code_point(std::string_view text, std::size_t& end) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  std::int32_t pos = static_cast<std::int32_t>(end);
  UChar32 c;
  U8_PREV(s, 0, pos, c);
  end = static_cast<std::size_t>(pos);
  return c;
}

// Bytes of multi-byte characters lie outside both letter ranges, so they are left unchanged.
std::string ascii_case_mapped(std::string_view text, bool upper) {
  std::string out(text);
  for (char& ch : out) {
    if (upper && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    if (!upper && ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

bool is_ascii(std::string_view text) {
  for (unsigned char ch : text) {
    if (ch >= 0x80) return false;
  }
  return true;
}

// Full case mapping in the root locale (so "ß" upper-cases to "SS" and a
// final sigma lower-cases to "ς"). Ill-formed UTF-8 cannot be mapped as text;
// it gets the ASCII mapping only, so its bytes survive unchanged otherwise.
std::string case_mapped(std::string_view text, bool upper) {
  if (is_ascii(text) || !is_valid_utf8(text)) return ascii_case_mapped(text, upper);

  UErrorCode status = U_ZERO_ERROR;
  std::int32_t utf16_length = 0;
  // Called with no buffer, ICU only measures. It reports the length together with
  // U_BUFFER_OVERFLOW_ERROR, which is the expected outcome and so not treated as failure.
  u_strFromUTF8(nullptr, 0, &utf16_length, text.data(), static_cast<std::int32_t>(text.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return ascii_case_mapped(text, upper);
  std::vector<UChar> source(static_cast<std::size_t>(utf16_length) + 1);
  // ICU functions return at once when status already holds an error, so it is cleared before each
  // further call.
  status = U_ZERO_ERROR;
  u_strFromUTF8(source.data(), static_cast<std::int32_t>(source.size()), nullptr, text.data(),
                static_cast<std::int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return ascii_case_mapped(text, upper);

  auto map = [&](UChar* dest, std::int32_t capacity, UErrorCode* err) {
    return upper ? u_strToUpper(dest, capacity, source.data(), utf16_length, "", err)
                 : u_strToLower(dest, capacity, source.data(), utf16_length, "", err);
  };
  status = U_ZERO_ERROR;
  // Measured again because mapping can change the length: one unit for "ß" becomes two for "SS".
  std::int32_t mapped_length = map(nullptr, 0, &status);
  std::vector<UChar> mapped(static_cast<std::size_t>(mapped_length) + 1);
  status = U_ZERO_ERROR;
  map(mapped.data(), static_cast<std::int32_t>(mapped.size()), &status);
  if (U_FAILURE(status)) return ascii_case_mapped(text, upper);

  status = U_ZERO_ERROR;
  std::int32_t utf8_length = 0;
  u_strToUTF8(nullptr, 0, &utf8_length, mapped.data(), mapped_length, &status);
  std::string out(static_cast<std::size_t>(utf8_length), '\0');
  status = U_ZERO_ERROR;
  // The extra unit of capacity is the string's own terminator, where ICU writes its zero.
  u_strToUTF8(out.data(), utf8_length + 1, nullptr, mapped.data(), mapped_length, &status);
  if (U_FAILURE(status)) return ascii_case_mapped(text, upper);
  return out;
}

}  // namespace

// Returns a view into the argument, so the caller's text must outlive the result. Blank text gives
// an empty view, because begin then reaches the end and the second loop does not run.
std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    UChar32 c = next_code_point(text, next);
    if (c < 0 || !is_python_space(c)) break;
    begin = next;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t previous = end;
    UChar32 c = previous_code_point(text, previous);
    // The previous < begin test keeps the backward scan from crossing what the first loop settled.
    if (c < 0 || previous < begin || !is_python_space(c)) break;
    end = previous;
  }
  return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) { return trim(text).empty(); }

std::string to_lower(std::string_view text) { return case_mapped(text, false); }

// Leaves letters beyond ASCII alone, unlike to_lower: "É" stays as it is.
std::string to_ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string to_upper(std::string_view text) { return case_mapped(text, true); }

bool is_valid_utf8(std::string_view text) { return first_invalid_utf8_offset(text) == std::string_view::npos; }

std::size_t first_invalid_utf8_offset(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned char b = s[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    std::uint32_t cp;
    // The smallest value that needs this length; C0 80 decodes to 0, below 0x80, and is refused as
    // overlong.
    std::uint32_t min;
    if ((b & 0xE0) == 0xC0) {
      length = 2, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      length = 3, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      length = 4, cp = b & 0x07, min = 0x10000;
    } else {
      return i;
    }
    if (n - i < length) return i;
    for (std::size_t k = 1; k < length; ++k) {
      unsigned char c = s[i + k];
      if ((c & 0xC0) != 0x80) return i;
      cp = (cp << 6) | (c & 0x3F);
    }
    // Overlong forms, UTF-16 surrogates and values past U+10FFFF are ill-formed.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
    i += length;
  }
  return std::string_view::npos;
}

// Reads one character at i, which must be below s.size(), and moves i past it. On a bad lead byte,
// a cut-off sequence or a wrong continuation byte, i moves by one only, so a loop still advances
// and resumes at the next byte.
std::uint32_t decode_utf8(std::string_view s, std::size_t& i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b = byte(i);
  std::size_t length = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
  if (length == 0 || i + length > s.size()) {
    ++i;
    return 0xFFFD;
  }
  std::uint32_t cp = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  i += length;
  return cp;
}

}  // namespace tembro
