#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tembro {

/// ANSI display attributes for console text.
enum class TextStyle { kBold, kDim, kRed, kYellow, kBlue, kCyan };

/// True when standard output is a terminal. Console colour is written only
/// then, so piped or captured output holds the plain text alone.
bool stdout_is_terminal();

/// `text` wrapped in the escape sequences of `styles` when `colour` is on,
/// `text` unchanged otherwise.
std::string styled(std::string_view text, std::initializer_list<TextStyle> styles, bool colour);

/// `styled` with colour when standard output is a terminal.
std::string styled(std::string_view text, std::initializer_list<TextStyle> styles);

/// Terminal columns taken by UTF-8 `text`: wide East Asian characters take
/// two, combining marks and other zero-width characters none.
std::size_t display_width(std::string_view text);

}  // namespace tembro
