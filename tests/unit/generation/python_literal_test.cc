/*
 * Checks how value trees are written as Python source, with sorted text keys, double quotes and a
 * depth limit for containers. One function writes any value, a second writes a list of values as a
 * tuple, and the authentication context holds finished literals made of both forms. Results are
 * compared as whole text, so spacing and escapes count too.
 */
#include "core/rules/generation/python_literal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/text/json_reader.h"

namespace tembro {
namespace {

Value text(const char* s) { return Value::text(s); }

// Keys are turned into text before sorting, so the integer 10 becomes "10" and comes first. Upper
// case sorts before lower case, and the non-ASCII key comes last.
TEST(PythonLiteral, WorkedExample) {
  const Value value = Value::map({
      {text("b"), Value::list({Value::integer(1), Value::boolean(true), Value()})},
      {text("a"), text("x\"y\n")},
      {text("é"), Value::real(1.5)},
      {Value::integer(10), Value::real(0.1)},
      {text("B"), Value::list({})},
  });
  // The "B" entry is a tuple in the planner's data; the value tree has no
  // tuples, so the tuple form is checked on its own below.
  EXPECT_EQ(stable_python_literal(value), R"({"10": 0.1, "B": [], "a": "x\"y\n", "b": [1, True, None], "é": 1.5})");
  EXPECT_EQ(python_tuple_literal({}), "()");
}

TEST(PythonLiteral, Tuples) {
  EXPECT_EQ(python_tuple_literal({text("public"), text("bearer")}), R"(("public", "bearer"))");
  // Without the trailing comma Python would read the parentheses as grouping, not as a tuple.
  EXPECT_EQ(python_tuple_literal({text("x")}), R"(("x",))");
  EXPECT_EQ(python_tuple_literal({}), "()");
  EXPECT_EQ(python_tuple_literal({Value::integer(1)}, 0, 0), R"("<truncated>")");
}

// A whole real keeps ".0" so that Python reads a float. Infinity and NaN have no literal in Python
// and are written as calls. Control characters below the space are escaped, while the delete
// character and non-ASCII text stay raw. A set becomes a list in its given order.
TEST(PythonLiteral, Scalars) {
  const std::pair<Value, const char*> cases[] = {
      {Value(), "None"},
      {Value::boolean(false), "False"},
      {Value::integer(-7), "-7"},
      {Value::integer_from_decimal("123456789012345678901234567890"), "123456789012345678901234567890"},
      {Value::real(0.1), "0.1"},
      {Value::real(1.0), "1.0"},
      {Value::real(-0.0), "-0.0"},
      {Value::real(9e-05), "9e-05"},
      {Value::real(0.0001), "0.0001"},
      {Value::real(1e16), "1e+16"},
      {Value::real(1234567890123456.0), "1234567890123456.0"},
      {Value::real(std::numeric_limits<double>::infinity()), R"(float("inf"))"},
      {Value::real(-std::numeric_limits<double>::infinity()), R"(float("-inf"))"},
      {Value::real(std::nan("")), R"(float("nan"))"},
      {text(""), R"("")"},
      {text("tab\there\\ \b\f\r\x01\x1f\x7f ü €"), R"("tab\there\\ \b\f\r\u0001\u001f)"
                                                   "\x7f"
                                                   R"( ü €")"},
      {Value::date({2024, 1, 5}), R"("2024-01-05")"},
      {Value::bytes("a'b"), R"(b"a'b")"},
      {Value::set({Value::integer(2), Value::integer(1)}), "[2, 1]"},
  };
  for (const auto& [value, literal] : cases) EXPECT_EQ(stable_python_literal(value), literal);
}

// Integer 1 and text "1" give the same key. Both entries are written in their input order, so
// Python would keep the text one, which comes last.
TEST(PythonLiteral, KeysAreSortedTextFormsAndTiesKeepOrder) {
  const Value value = Value::map({
      {Value::boolean(true), text("bool")},
      {Value(), text("none")},
      {Value::integer(1), text("int")},
      {text("1"), text("text")},
      {Value::real(2.5), text("float")},
      {text("Z"), text("upper")},
  });
  EXPECT_EQ(stable_python_literal(value),
            R"({"1": "int", "1": "text", "2.5": "float", "None": "none", "True": "bool", "Z": "upper"})");
}

TEST(PythonLiteral, ContainersPastTheDepthLimitAreTruncated) {
  std::string json = "0";
  // Makes 66 nested lists. The default limit lets 64 of them open, and the 65th is replaced
  // together with all it holds.
  for (int i = 0; i < 66; ++i) json = "[" + json + "]";
  EXPECT_EQ(stable_python_literal(parse_json(json)), std::string(64, '[') + R"("<truncated>")" + std::string(64, ']'));

  // The last two arguments are the starting depth and the limit. The outer list is at depth 0 and
  // is written, the inner one at depth 1 is cut, and the scalar beside it stays.
  EXPECT_EQ(stable_python_literal(parse_json("[1, [2]]"), 0, 1), R"([1, "<truncated>"])");
  EXPECT_EQ(stable_python_literal(parse_json(R"({"a": {"b": 1}, "c": "deep"})"), 0, 1),
            R"({"a": "<truncated>", "c": "deep"})");
  // Starting at depth 1 with limit 2 still leaves room for one list.
  EXPECT_EQ(stable_python_literal(parse_json("[[1]]"), 1, 2), R"(["<truncated>"])");
  // Scalars ignore the limit, even at depth 99.
  EXPECT_EQ(stable_python_literal(text("scalar"), 99, 1), R"("scalar")");
}

TEST(PythonLiteral, NestedSecurityMapping) {
  EXPECT_EQ(stable_python_literal(parse_json(R"({"bearer": [{"bearerAuth": []}]})")),
            R"({"bearer": [{"bearerAuth": []}]})");
}

TEST(AuthTemplateContext, FourLiteralsInOrder) {
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"default_auth_mode_literal", R"("public")"},
      {"bearer_auth_mode_literal", R"("bearer")"},
      {"supported_auth_modes_literal", R"(("public", "bearer"))"},
      {"auth_security_by_mode_literal", R"({"bearer": [{"bearerAuth": []}]})"},
  };
  // The expected value is a vector of pairs, so the order of the names is checked along with their
  // texts.
  EXPECT_EQ(auth_template_context(), expected);
}

}  // namespace
}  // namespace tembro
