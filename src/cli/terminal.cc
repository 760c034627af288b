/*
 * Wraps console text in ANSI escape sequences and measures how many columns a text fills. The
 * two-argument `styled` asks `stdout_is_terminal` on each call and leaves the work to the
 * three-argument form. Measure text before styling it: of "\x1b[1m", `display_width` skips only
 * the escape character and counts three columns.
 */
#include "cli/terminal.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

namespace tembro {

bool stdout_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

namespace {

std::string_view sgr_code(TextStyle style) {
  switch (style) {
    case TextStyle::kBold:
      return "1";
    case TextStyle::kDim:
      return "2";
    case TextStyle::kRed:
      return "31";
    case TextStyle::kYellow:
      return "33";
    case TextStyle::kBlue:
      return "34";
    case TextStyle::kCyan:
      return "36";
  }
  return "0";
}

}  // namespace

std::string styled(std::string_view text, std::initializer_list<TextStyle> styles, bool colour) {
  if (!colour || styles.size() == 0) return std::string(text);
  std::string result = "\x1b[";
  bool first = true;
  // The codes share one sequence, joined by semicolons: bold and red give "\x1b[1;31m".
  for (const auto style : styles) {
    if (!first) result += ';';
    result += sgr_code(style);
    first = false;
  }
  result += 'm';
  result += text;
  result += "\x1b[0m";
  return result;
}

std::string styled(std::string_view text, std::initializer_list<TextStyle> styles) {
  return styled(text, styles, stdout_is_terminal());
}

std::size_t display_width(std::string_view text) {
  std::size_t width = 0;
  int32_t offset = 0;
  const auto length = static_cast<int32_t>(text.size());
  while (offset < length) {
    UChar32 c = 0;
    // `U8_NEXT` moves `offset` past what it reads, malformed or not, so the loop always ends; a
    // negative `c` marks malformed input.
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), offset, length, c);
    if (c < 0) {
      ++width;  // a malformed byte still takes a cell when shown as a replacement
      continue;
    }
    const auto category = u_charType(c);
    if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK || category == U_FORMAT_CHAR ||
        category == U_CONTROL_CHAR) {
      continue;
    }
    const auto east_asian = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
    width += (east_asian == U_EA_WIDE || east_asian == U_EA_FULLWIDTH) ? 2 : 1;
  }
  return width;
}

}  // namespace tembro
