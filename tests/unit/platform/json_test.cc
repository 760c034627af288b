/*
 * Pins the exact text the JSON writer gives in its three styles, the float spelling underneath it,
 * and what the reader keeps or refuses. One sample value goes through every style, so the expected
 * strings differ only by style. Float spelling is checked against a short table and then against a
 * fixture of recorded bit patterns. The reader tests look at the parsed values directly and also
 * send one document through both directions.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "core/text/json_reader.h"
#include "core/text/json_writer.h"

namespace tembro {
namespace {

Value text(const char* s) { return Value::text(s); }

// {"b": [1, true, null], "a": "x\"y\n\t\u0001\u007f", "é": 1.5, "10": 0.1,
//  "z": {"y": 1e16, "x": -0.0, "w": 9e-05}, "😀": "😀é"}
Value sample() {
  // The keys are deliberately out of order at both levels, so a style that sorts can be told from
  // one that keeps the order of entries.
  return Value::map({
      {text("b"), Value::list({Value::integer(1), Value::boolean(true), Value()})},
      {text("a"), text("x\"y\n\t\x01\x7f")},
      {text("\u00e9"), Value::real(1.5)},
      {text("10"), Value::real(0.1)},
      {text("z"),
       Value::map({{text("y"), Value::real(1e16)}, {text("x"), Value::real(-0.0)}, {text("w"), Value::real(9e-05)}})},
      {text("\U0001F600"), text("\U0001F600\u00e9")},
  });
}

TEST(JsonWriter, ThreeStylesMatchPythonDumps) {
  // This style keeps entry order, puts a space after each comma and colon, and leaves DEL and
  // non-ASCII characters raw. Only the quote and the control characters below 0x20 are escaped
  // here.
  EXPECT_EQ(to_json(sample(), JsonStyle::output),
            "{\"b\": [1, true, null], \"a\": \"x\\\"y\\n\\t\\u0001\x7f\", \"\u00e9\": 1.5, \"10\": 0.1, "
            "\"z\": {\"y\": 1e+16, \"x\": -0.0, \"w\": 9e-05}, \"\U0001F600\": \"\U0001F600\u00e9\"}");
  // Sorting reaches nested maps as well: the entries of z come out as w, x, y. The separators
  // carry no spaces.
  EXPECT_EQ(to_json(sample(), JsonStyle::compact_sorted),
            "{\"10\":0.1,\"a\":\"x\\\"y\\n\\t\\u0001\x7f\",\"b\":[1,true,null],\"z\":{\"w\":9e-05,\"x\":-0.0,"
            "\"y\":1e+16},\"\u00e9\":1.5,\"\U0001F600\":\"\U0001F600\u00e9\"}");
  // Entry order is kept, but DEL and everything beyond ASCII is escaped. U+1F600 lies above
  // U+FFFF, so it takes a surrogate pair: 0x1F600 - 0x10000 = 0xF600, whose upper ten bits give
  // d83d and lower ten bits de00.
  EXPECT_EQ(to_json(sample(), JsonStyle::release_state),
            "{\"b\": [1, true, null], \"a\": \"x\\\"y\\n\\t\\u0001\\u007f\", \"\\u00e9\": 1.5, \"10\": 0.1, "
            "\"z\": {\"y\": 1e+16, \"x\": -0.0, \"w\": 9e-05}, \"\\ud83d\\ude00\": \"\\ud83d\\ude00\\u00e9\"}");
}

TEST(JsonWriter, ScalarsAndKeysOfOtherKinds) {
  Value keys = Value::map({
      {Value::integer(1), Value::integer(3)},
      {Value::real(2.5), Value::integer(2)},
      {Value::boolean(false), Value::integer(5)},
      {Value(), Value::integer(4)},
      {Value::real(NAN), Value::real(INFINITY)},
  });
  // Keys that aren't text are written as the quoted form of their JSON spelling.
  EXPECT_EQ(to_json(keys, JsonStyle::output), "{\"1\": 3, \"2.5\": 2, \"false\": 5, \"null\": 4, \"NaN\": Infinity}");
  // Sorting goes by the spelled key, not by the kind of value: NaN comes before false because an
  // upper-case N has a lower code than f.
  EXPECT_EQ(to_json(keys, JsonStyle::compact_sorted), "{\"1\":3,\"2.5\":2,\"NaN\":Infinity,\"false\":5,\"null\":4}");

  // Integers too big for 64 bits keep every digit. A timestamp offset is in seconds, so -5 * 3600
  // prints as -05:00; no offset prints nothing, while an offset of 0 prints +00:00. A fraction of
  // 100000 microseconds prints as six digits and a fraction of 0 is left out. Bytes become padded
  // Base64, and a set becomes a list in the order it was given.
  const std::pair<Value, const char*> cases[] = {
      {Value::integer_from_decimal("-123456789012345678901234567890"), "-123456789012345678901234567890"},
      {Value::real(-INFINITY), "-Infinity"},
      {Value::list({}), "[]"},
      {Value::map({}), "{}"},
      {Value::date(Date{2024, 1, 5}), "\"2024-01-05\""},
      {Value::timestamp(Timestamp{Date{2001, 12, 14}, 21, 59, 43, 100000, -5 * 3600}),
       "\"2001-12-14T21:59:43.100000-05:00\""},
      {Value::timestamp(Timestamp{Date{2001, 12, 15}, 2, 59, 43, 0, std::nullopt}), "\"2001-12-15T02:59:43\""},
      {Value::timestamp(Timestamp{Date{2001, 12, 15}, 2, 59, 43, 0, 0}), "\"2001-12-15T02:59:43+00:00\""},
      {Value::bytes("GIF89a"), "\"R0lGODlh\""},
      {Value::bytes("ab"), "\"YWI=\""},
      {Value::set({Value::integer(2), Value::integer(1)}), "[2, 1]"},
  };
  for (const auto& [value, want] : cases) EXPECT_EQ(to_json(value, JsonStyle::output), want);
}

TEST(JsonWriter, SortingIsByCodePointAndStable) {
  // U+FF21 sorts after U+00E9 and after every ASCII key; equal key texts keep their order.
  Value m = Value::map({{text("\uff21"), Value::integer(1)},
                        {text("\u00e9"), Value::integer(2)},
                        {text("Z"), Value::integer(3)},
                        {Value::integer(1), text("int")},
                        {text("1"), text("text")}});
  // The integer 1 and the text "1" are different keys in the map but have the same spelling, so
  // both are written, with the integer first as in the map.
  EXPECT_EQ(to_json(m, JsonStyle::compact_sorted), "{\"1\":\"int\",\"1\":\"text\",\"Z\":3,\"\u00e9\":2,\"\uff21\":1}");
}

TEST(PythonFloatRepr, SpecialValuesAndLayout) {
  // The table brackets the switch between plain and exponent layout: 1e15 is still written out in
  // full and 1e16 is not, 0.0001 is plain and 9e-05 is not. The exponent has a sign and at least
  // two digits. The special values are spelled nan and inf here, unlike the NaN and Infinity of
  // the JSON writer.
  const std::pair<double, const char*> cases[] = {
      {1.0, "1.0"},
      {0.1, "0.1"},
      {-0.0, "-0.0"},
      {9e-05, "9e-05"},
      {1e16, "1e+16"},
      {0.0001, "0.0001"},
      {1e15, "1000000000000000.0"},
      {1.5e300, "1.5e+300"},
      {NAN, "nan"},
      {INFINITY, "inf"},
      {-INFINITY, "-inf"},
      {5e-324, "5e-324"},
      {123.456, "123.456"},
  };
  for (auto [value, want] : cases) EXPECT_EQ(python_float_repr(value), want) << want;
}

// Random bit patterns and decade boundaries, with the text Python's repr gave for each.
TEST(PythonFloatRepr, AgreesWithPythonOnRecordedValues) {
  std::ifstream in(TEMBRO_SOURCE_DIR "/tests/fixtures/platform/float_repr.txt");
  ASSERT_TRUE(in) << "missing fixture";
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    // Blank lines and lines starting with # carry no case and don't count towards the total.
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string bits_hex, want;
    fields >> bits_hex >> want;
    // The fixture gives each double as the hexadecimal form of its 64 bits, so the input is exact
    // and doesn't depend on how a decimal number would be parsed.
    double value = std::bit_cast<double>(static_cast<std::uint64_t>(std::stoull(bits_hex, nullptr, 16)));
    EXPECT_EQ(python_float_repr(value), want) << bits_hex;
    ++checked;
  }
  // Without a lower bound, an empty or cut-off fixture would pass with nothing compared.
  EXPECT_GT(checked, 600);
}

TEST(JsonReader, KeepsOrderDigitsAndKinds) {
  Value v = parse_json(
      R"({"z": 1, "a": [true, null, 1.0, -5, 18446744073709551615, 123456789012345678901234567890, -0, 2e3],
          "s": "\u00e9\ud83d\ude00\n", "z": 2})");
  ASSERT_TRUE(v.is_map());
  // Four members are written but z appears twice, which leaves three entries.
  ASSERT_EQ(v.entries().size(), 3u);
  EXPECT_EQ(v.entries()[0].first.as_text(), "z");  // repeated key: first position, last value
  EXPECT_EQ(v.entries()[0].second.as_int(), 2);
  EXPECT_EQ(v.entries()[1].first.as_text(), "a");
  const ValueItems a = v.find("a")->items();
  ASSERT_EQ(a.size(), 8u);
  EXPECT_TRUE(a[0].is_bool());
  EXPECT_TRUE(a[1].is_null());
  EXPECT_TRUE(a[2].is_float());
  EXPECT_EQ(a[3].as_int(), -5);
  // This is 2^64 - 1, beyond the signed 64-bit range, so it is compared as decimal text instead of
  // through as_int.
  EXPECT_EQ(a[4].int_decimal(), "18446744073709551615");
  EXPECT_TRUE(a[5].is_int());
  EXPECT_EQ(a[5].int_decimal(), "123456789012345678901234567890");
  // A minus sign before zero doesn't turn the number into a float: -0 has no fraction or exponent,
  // so it is the integer 0.
  EXPECT_TRUE(a[6].is_int());
  EXPECT_EQ(a[6].as_int(), 0);
  // The exponent alone makes 2e3 a float, although its value is whole.
  EXPECT_TRUE(a[7].is_float());
  EXPECT_EQ(v.find("s")->as_text(), "\u00e9\U0001F600\n");
  // Writing it back gives the same text in the output form.
  EXPECT_EQ(to_json(parse_json(R"({"k": [1, 2.5, "x"], "n": {}})"), JsonStyle::output),
            R"({"k": [1, 2.5, "x"], "n": {}})");
}

TEST(JsonReader, BadInputThrowsWithPosition) {
  // In order: no document, an unclosed object, a missing colon, a trailing comma, a second
  // document, a byte that is not UTF-8, a cut-off literal, single quotes, and a byte order mark
  // before a valid object.
  const char* bad[] = {"", "{", "{\"a\" 1}", "[1,]", "{} {}", "\"\xff\"", "tru", "{'a': 1}", "\xef\xbb\xbf{}"};
  for (const char* text : bad) EXPECT_THROW(parse_json(text), JsonParseError) << text;
  try {
    parse_json("{\n  \"a\": x}");
    FAIL();
  } catch (const JsonParseError& e) {
    EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
    // Messages of the nlohmann/json library carry this marker; it must not show in the reader's
    // own text.
    EXPECT_EQ(std::string(e.what()).find("json.exception"), std::string::npos) << e.what();
  }
  // The brackets balance, so this is valid JSON, and only its depth of 20000 can be the reason for
  // refusing it.
  EXPECT_THROW(parse_json(std::string(20000, '[') + std::string(20000, ']')), JsonParseError);
}

}  // namespace
}  // namespace tembro
