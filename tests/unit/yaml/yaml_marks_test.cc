#include "infrastructure/yaml/yaml_marks.h"

#include <gtest/gtest.h>

#include <string>

namespace tembro {
namespace {

// Where a dotted field path lands: keys holding dots, indexes into block and
// flow sequences, repeated keys (the last one counts, as for the reader), and
// the deepest existing key when the path goes on past the document.
TEST(YamlMarks, FieldPathsLandOnTheirKey) {
  const std::string text =
      "a: 1\n"
      "b.c:\n"
      "  d: [x, {e: 2}]\n"
      "f:\n"
      "  - g: 3\n"
      "  - h: 4\n"
      "\"q\": {r: 5}\n"
      "a: 6\n";
  const std::optional<YamlMarkTree> tree = YamlMarkTree::parse(text);
  ASSERT_TRUE(tree.has_value());
  struct Case {
    const char* path;
    std::size_t line;  // 0: not found at all
    std::size_t column;
  };
  const Case cases[] = {
      {"a", 8, 1},      {"b.c", 2, 1},         {"b.c.d", 3, 3},        {"b.c.d[1].e", 3, 11},
      {"f[0].g", 5, 5}, {"f[1]", 6, 5},        {"q.r", 7, 7},          {"f[1].h.deeper", 6, 5},
      {"f[7]", 4, 1},   {"b.c.missing", 2, 1}, {"nothing.here", 0, 0}, {"f[x]", 4, 1},
  };
  for (const Case& c : cases) {
    const std::optional<YamlPosition> at = find_field_position(*tree, c.path);
    if (c.line == 0) {
      EXPECT_FALSE(at.has_value()) << c.path;
      continue;
    }
    ASSERT_TRUE(at.has_value()) << c.path;
    EXPECT_EQ(at->line, c.line) << c.path;
    EXPECT_EQ(at->column, c.column) << c.path;
  }
}

TEST(YamlMarks, TextsWithoutADocument) {
  EXPECT_FALSE(YamlMarkTree::parse("").has_value());
  EXPECT_FALSE(YamlMarkTree::parse("# only a comment\n").has_value());
  EXPECT_FALSE(YamlMarkTree::parse("]\n").has_value());
  // What comes before a syntax error still places keys.
  const std::optional<YamlMarkTree> cut = YamlMarkTree::parse("a:\n  b: 1\nc: [\n");
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(find_field_position(*cut, "a.b")->line, 2u);
}

}  // namespace
}  // namespace tembro
