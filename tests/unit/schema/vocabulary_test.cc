/*
 * Pins down the wording shared by the schema checks: the type names in messages, the text of a
 * mapping key and the order in which unknown keys are listed. Values come either from YAML text,
 * to include what the reader makes of a scalar, or straight from Value factories. Names and key
 * texts follow Python's, such as NoneType, dict and b'hi', so small formatting details matter
 * here.
 */
#include <limits>

#include "core/rules/schema/building_blocks.h"
#include "core/rules/schema/mapping_keys.h"
#include "schema_test_support.h"

namespace tembro {
namespace {

using testing::lines;
using testing::Lines;
using testing::yaml;

// Each row holds a YAML scalar or collection and the type name expected for it. 1.0e+3 is a float
// but 1e3 is text, since the YAML 1.1 float form needs a dot.
TEST(SchemaVocabulary, KindNamesOfWhatTheReaderProduces) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"text", "str"},
      {"0x1F", "int"},
      {"1.0e+3", "float"},
      {"1e3", "str"},
      {"Off", "bool"},
      {"~", "NoneType"},
      {"[1]", "list"},
      {"!!omap [a: 1]", "list"},
      {"!!pairs [a: 1]", "list"},
      {"{a: 1}", "dict"},
      {"!!set {a: null}", "set"},
      {"2024-01-01", "date"},
      {"2024-01-01T10:00:00Z", "datetime"},
      {"!!binary aGVsbG8=", "bytes"},
  };
  for (auto [text, name] : cases) {
    // The text is wrapped as the value of a key v, then taken out again as the first entry's
    // value.
    Value v = yaml("v: " + std::string(text)).entries()[0].second;
    // Asking for an object makes every other kind fail, and the message then reveals its name. A
    // map passes and gives no line.
    EXPECT_EQ(lines(require_present_type("f.yaml", "field", v, ExpectedKind::object)),
              v.is_map() ? Lines{}
                         : Lines{"SCHEMA_INVALID_TYPE | field_type | f.yaml:field | Field 'field' must be of type "
                                 "object, got " +
                                 std::string(name) + "."})
        << text;
  }
}

TEST(SchemaVocabulary, RequireType) {
  // A boolean is accepted where an integer is wanted, but the reverse fails, as the flag check
  // below shows.
  EXPECT_EQ(lines(require_type("f.yaml", "status", Value::boolean(true), ExpectedKind::integer)), Lines{});
  // require_type lets null through; require_present_type, used for name below, reports it as
  // NoneType.
  EXPECT_EQ(lines(require_type("f.yaml", "status", Value(), ExpectedKind::integer)), Lines{});
  EXPECT_EQ(lines(require_type("f.yaml", "flag", Value::integer(1), ExpectedKind::boolean)),
            Lines{"SCHEMA_INVALID_TYPE | field_type | f.yaml:flag | Field 'flag' must be of type bool, got int."});
  EXPECT_EQ(lines(require_present_type("f.yaml", "name", Value(), ExpectedKind::str)),
            Lines{"SCHEMA_INVALID_TYPE | field_type | f.yaml:name | Field 'name' must be of type str, got NoneType."});
  EXPECT_EQ(lines(require_type("dir/f.yaml", "items", Value::map({}), ExpectedKind::array)),
            Lines{"SCHEMA_INVALID_TYPE | field_type | dir/f.yaml:items | Field 'items' must be of type array, got "
                  "dict."});
}

// The keys are written in scrambled order and must come out sorted, with the allowed key left out.
TEST(SchemaVocabulary, UnknownKeysOfEveryKindInOneFixedOrder) {
  constexpr std::array<std::string_view, 1> allowed = {"known"};
  Value mapping = yaml(R"(
zeta: 1
known: 1
alpha: 1
2024-01-01: 1
2024-01-01 10:00:00: 1
2024-01-01 10:00:00+02:00: 1
1.5: 1
~: 1
-3: 1
false: 1
!!binary aGk=: 1
.nan: 1
99999999999999999999: 1
)");
  // Null comes first. Numbers and booleans follow, compared by value with False as 0, so -3,
  // False, 1.5, and nan after the largest number. Then come text, bytes, dates, and timestamps
  // without and with an offset. The parentheses around Lines keep the commas in the braces from
  // splitting the macro's arguments.
  EXPECT_EQ(lines(report_unknown_fields("f.yaml", "request.body", mapping, allowed, "X")),
            (Lines{
                "X | unknown_field | f.yaml:request.body.None | Unknown field 'None' in request.body.",
                "X | unknown_field | f.yaml:request.body.-3 | Unknown field '-3' in request.body.",
                "X | unknown_field | f.yaml:request.body.False | Unknown field 'False' in request.body.",
                "X | unknown_field | f.yaml:request.body.1.5 | Unknown field '1.5' in request.body.",
                "X | unknown_field | f.yaml:request.body.99999999999999999999 | Unknown field '99999999999999999999' "
                "in request.body.",
                "X | unknown_field | f.yaml:request.body.nan | Unknown field 'nan' in request.body.",
                "X | unknown_field | f.yaml:request.body.alpha | Unknown field 'alpha' in request.body.",
                "X | unknown_field | f.yaml:request.body.zeta | Unknown field 'zeta' in request.body.",
                "X | unknown_field | f.yaml:request.body.b'hi' | Unknown field 'b'hi'' in request.body.",
                "X | unknown_field | f.yaml:request.body.2024-01-01 | Unknown field '2024-01-01' in request.body.",
                "X | unknown_field | f.yaml:request.body.2024-01-01 10:00:00 | Unknown field '2024-01-01 10:00:00' in "
                "request.body.",
                "X | unknown_field | f.yaml:request.body.2024-01-01 10:00:00+02:00 | Unknown field '2024-01-01 "
                "10:00:00+02:00' in request.body.",
            }));
}

TEST(SchemaVocabulary, KeyTextIsPythonStr) {
  // Reals switch to exponent form at 1e16 and below 0.0001, with at least two exponent digits. A
  // timestamp shows its fraction only when it is not zero, and an offset of -5 * 3600 seconds
  // becomes -05:00. Bytes that contain a single quote are put in double quotes.
  const std::pair<Value, std::string_view> cases[] = {
      {Value::real(1e16), "1e+16"},
      {Value::real(1e15), "1000000000000000.0"},
      {Value::real(0.0001), "0.0001"},
      {Value::real(0.00001), "1e-05"},
      {Value::real(-0.0), "-0.0"},
      {Value::real(2.5e-300), "2.5e-300"},
      {Value::real(-std::numeric_limits<double>::infinity()), "-inf"},
      {Value::timestamp({{2001, 12, 14}, 21, 59, 43, 100000, -5 * 3600}), "2001-12-14 21:59:43.100000-05:00"},
      {Value::timestamp({{2001, 12, 14}, 21, 59, 43, 0, 0}), "2001-12-14 21:59:43+00:00"},
      {Value::date({5, 1, 2}), "0005-01-02"},
      {Value::bytes("it's\n\xff"), "b\"it's\\n\\xff\""},
  };
  for (const auto& [key, text] : cases) EXPECT_EQ(python_str(key), text);
}

}  // namespace
}  // namespace tembro
