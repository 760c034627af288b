/*
 * Checks the text helpers on UTF-8 strings: blank detection, trimming, case mapping and
 * validation. The blank test walks the code points one by one through a local encoder, while the
 * others use tables of input and expected output. Ill-formed bytes are tested too, since trimming
 * and case mapping must pass them through rather than fail.
 */
#include "core/text/unicode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

namespace tembro {
namespace {

// Encodes one code point in one to four bytes, with the lead byte carrying the top bits and each
// later byte six more. U+00E9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9. Surrogates are not
// rejected here, so callers must leave them out.
std::string utf8(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// Exactly the code points for which Python's str.isspace() is true.
TEST(Unicode, WhiteSpaceIsExactlyPythonsSet) {
  const std::set<char32_t> spaces = {0x9,    0xA,    0xB,    0xC,    0xD,    0x1C,   0x1D,   0x1E,   0x1F,   0x20,
                                     0x85,   0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006,
                                     0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t cp = 0; cp < 0x110000; ++cp) {
    // Surrogates have no valid UTF-8 form; the encoder would produce bytes such as ED A0 80, which
    // StrictUtf8 expects to be refused.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    ASSERT_EQ(is_blank(utf8(cp)), spaces.count(cp) == 1) << std::hex << static_cast<std::uint32_t>(cp);
  }
}

TEST(Unicode, TrimStripsBothEndsOnly) {
  // U+200B and U+FEFF look empty but are not in the blank set above, so they must survive at the
  // ends.
  const std::pair<const char*, const char*> cases[] = {
      {"  a b  ", "a b"},
      {"\t\r\n x\n", "x"},
      {"\u3000\u00a0name\u2029", "name"},
      {"\u200bzero-width\u200b", "\u200bzero-width\u200b"},
      {"\ufeffbom", "\ufeffbom"},
      {"", ""},
      {" \u2003 ", ""},
      {"caf\u00e9 ", "caf\u00e9"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(trim(in), want) << in;
  // Ill-formed bytes are kept as they are and stop the trimming.
  EXPECT_EQ(trim(" \xff x \xc3 "), "\xff x \xc3");
}

TEST(Unicode, FullCaseMapping) {
  // One character may become several: U+00DF turns into "SS", so the result can have more
  // characters than the input.
  const std::pair<const char*, const char*> upper[] = {
      {"stra\u00dfe", "STRASSE"},         {"\ufb01le", "FILE"}, {"\u0149", "\u02bcN"}, {"abc_1", "ABC_1"},
      {"\u00e9t\u00e9", "\u00c9T\u00c9"},
  };
  for (auto [in, want] : upper) EXPECT_EQ(to_upper(in), want) << in;
  // Sigma lowers by position: at the end of a word it becomes U+03C2, not the usual U+03C3.
  const std::pair<const char*, const char*> lower[] = {
      {"\u0391\u03a3 \u0391\u03a3", "\u03b1\u03c2 \u03b1\u03c2"},  // final sigma
      {"\u0130", "i\u0307"},
      {"HeLLo", "hello"},
      {"\u00c9T\u00c9", "\u00e9t\u00e9"},
  };
  for (auto [in, want] : lower) EXPECT_EQ(to_lower(in), want) << in;
  EXPECT_EQ(to_upper("a\xff"), "A\xff");
}

TEST(Unicode, StrictUtf8) {
  const std::pair<const char*, bool> cases[] = {
      {"plain", true},
      {"\xc3\xa9", true},
      {"\xf0\x9f\x98\x80", true},
      {"\xf4\x8f\xbf\xbf", true},   // U+10FFFF
      {"\xc0\xaf", false},          // overlong '/'
      {"\xe0\x80\xaf", false},      // overlong
      {"\xed\xa0\x80", false},      // surrogate
      {"\xf4\x90\x80\x80", false},  // past U+10FFFF
      {"\xc3", false},              // truncated
      {"\x80", false},              // stray continuation
      {"\xf8\x88\x80\x80\x80", false},
  };
  for (auto [in, want] : cases) EXPECT_EQ(is_valid_utf8(in), want) << in;
}

}  // namespace
}  // namespace tembro
