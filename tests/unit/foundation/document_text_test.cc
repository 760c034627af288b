/*
 * Compares the exact text of the two document writers, compact JSON and block YAML. Both receive
 * the same kind of Value tree, but JSON keeps non-ASCII characters as they are while YAML escapes
 * them.
 */
#include "core/text/document_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace tembro {
namespace {

Value text(const char* value) { return Value::text(value); }

TEST(DocumentText, CompactJsonKeepsKeyOrderAndWritesNoBlanks) {
  // The keys z, a, e are unsorted so that any reordering would show.
  const Value document = Value::map({
      {text("z"), Value::list({Value::integer(1), Value::real(2.5), Value::real(1e16), Value()})},
      {text("a"), Value::map({{text("\xc3\xa9t\xc3\xa9"), Value::boolean(true)}, {text("q\"\n"), Value::map({})}})},
      {text("e"), Value::list({})},
  });
  EXPECT_EQ(to_compact_json(document),
            "{\"z\":[1,2.5,1e+16,null],\"a\":{\"\xc3\xa9t\xc3\xa9\":true,\"q\\\"\\n\":{}},\"e\":[]}");
}

TEST(DocumentText, YamlQuotesEveryTextAndNestsBlocks) {
  // A nested non-empty list or map starts on the line after its dash, indented two further blanks,
  // while empty ones stay inline as [] or {}.
  const Value document = Value::map({
      {text("tags"), Value::list({text("shop"), Value::list({text("x"), Value::integer(-3)})})},
      {text("items"), Value::list({Value::map({{text("a"), Value::integer(1)}, {text("b"), Value::map({})}})})},
      {text("empty"), Value::list({})},
      {text("none"), Value()},
      {text("yes"), Value::boolean(false)},
  });
  EXPECT_EQ(to_block_yaml(document),
            "\"tags\":\n"
            "  - \"shop\"\n"
            "  -\n"
            "    - \"x\"\n"
            "    - -3\n"
            "\"items\":\n"
            "  -\n"
            "    \"a\": 1\n"
            "    \"b\": {}\n"
            "\"empty\": []\n"
            "\"none\": null\n"
            "\"yes\": false\n");
}

TEST(DocumentText, YamlScalarsAReaderCannotMistake) {
  // YAML 1.1 readers need a decimal point to see a float, hence 1.0e+16 and not 1e+16. Quotes keep
  // the text true from being read as a boolean.
  const std::pair<Value, const char*> cases[] = {
      {Value::real(1e16), "1.0e+16\n"},
      {Value::real(5e-05), "5.0e-05\n"},
      {Value::real(2.0), "2.0\n"},
      {Value::real(INFINITY), ".inf\n"},
      {Value::real(-INFINITY), "-.inf\n"},
      {Value::real(NAN), ".nan\n"},
      {text("a\"b\\c"), "\"a\\\"b\\\\c\"\n"},
      // Controls, NEL, the line separator and characters beyond the BMP are escaped whole.
      {text("\t\xc2\x85\xe2\x80\xa8\xc3\xa9\xf0\x9f\x98\x80"), "\"\\x09\\x85\\u2028\\xE9\\U0001F600\"\n"},
      {text("true"), "\"true\"\n"},
      {Value::map({}), "{}\n"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(to_block_yaml(value), expected) << expected;
}

TEST(DocumentText, YamlWritesLongKeysExplicitly) {
  // YAML limits a simple key to 1024 characters, so a key of 1200 needs the explicit ? form.
  const std::string key(1200, 'k');
  EXPECT_EQ(to_block_yaml(Value::map({{Value::text(key), Value::integer(1)}})), "? \"" + key + "\"\n: 1\n");
}

}  // namespace
}  // namespace tembro
