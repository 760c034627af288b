// The banner box: fitted to its content in terminal columns, styled only
// when colour is on.

#include "cli/banner.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "cli/terminal.h"

namespace tembro {
namespace {

TEST(Banner, PlainBoxFitsTheWiderLine) {
  EXPECT_EQ(render_banner("1.2.3", false),
            "╭────────────────────────────────╮\n"
            "│  tembro v1.2.3                 │\n"
            "│  Contract-driven API workflow  │\n"
            "╰────────────────────────────────╯\n");
  // A long version widens the box instead of breaking its border.
  EXPECT_EQ(render_banner("1.0.0-rc.1+build.20260101.abcdef", false),
            "╭────────────────────────────────────────────╮\n"
            "│  tembro v1.0.0-rc.1+build.20260101.abcdef  │\n"
            "│  Contract-driven API workflow              │\n"
            "╰────────────────────────────────────────────╯\n");
}

TEST(Banner, ColourStylesEachPart) {
  const std::string blue = "\x1b[34m";
  const std::string reset = "\x1b[0m";
  const std::string border = blue + "│" + reset;
  EXPECT_EQ(render_banner("1.2.3", true), blue + "╭────────────────────────────────╮" + reset + "\n" + border +
                                              "  \x1b[1;36mtembro" + reset + " " + blue + "v1.2.3" + reset +
                                              "                 " + border + "\n" + border +
                                              "  \x1b[2mContract-driven API workflow" + reset + "  " + border + "\n" +
                                              blue + "╰────────────────────────────────╯" + reset + "\n");
}

TEST(Banner, WidthCountsTerminalColumns) {
  const std::pair<const char*, std::size_t> cases[] = {
      {"abc", 3}, {"é", 1}, {"e\u0301", 1}, {"版本", 4}, {"１", 2}, {"", 0}, {"\xff", 1},
  };
  for (auto [text, width] : cases) EXPECT_EQ(display_width(text), width) << text;

  // Every row of a box around wide text takes the same number of columns.
  std::istringstream rows(render_banner("版本版本版本版本版本-2", false));
  for (std::string row; std::getline(rows, row);) EXPECT_EQ(display_width(row), 2 + 4 + 30u) << row;
}

}  // namespace
}  // namespace tembro
