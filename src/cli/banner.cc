/*
 * Draws a two-line box whose width is measured on the plain texts, so the escape sequences that
 * styling adds do not count towards the padding.
 */
#include "cli/banner.h"

#include <algorithm>

#include "cli/terminal.h"

namespace tembro {

namespace {

constexpr std::string_view kName = "tembro";
constexpr std::string_view kTagLine = "Contract-driven API workflow";

std::string repeat(std::string_view piece, std::size_t count) {
  std::string result;
  for (std::size_t i = 0; i < count; ++i) result += piece;
  return result;
}

}  // namespace

std::string render_banner(std::string_view version, bool colour) {
  const std::string version_text = "v" + std::string(version);
  const std::size_t first_width = display_width(kName) + 1 + display_width(version_text);
  const std::size_t second_width = display_width(kTagLine);
  const std::size_t inner = std::max(first_width, second_width);

  const auto border = [&](std::string_view text) { return styled(text, {TextStyle::kBlue}, colour); };
  const auto row = [&](const std::string& content, std::size_t width) {
    return border("│") + "  " + content + std::string(inner - width, ' ') + "  " + border("│") + "\n";
  };

  std::string result = border("╭" + repeat("─", inner + 4) + "╮") + "\n";
  result += row(styled(kName, {TextStyle::kBold, TextStyle::kCyan}, colour) + " " +
                    styled(version_text, {TextStyle::kBlue}, colour),
                first_width);
  result += row(styled(kTagLine, {TextStyle::kDim}, colour), second_width);
  result += border("╰" + repeat("─", inner + 4) + "╯") + "\n";
  return result;
}

}  // namespace tembro
