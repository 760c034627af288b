/*
 * Checks the YAML reader from text to Value: null documents, repeated keys, timestamps, big
 * integers, shared aliases and the wording of errors. Inputs go through load, which expects
 * success, or error_of, which expects failure and returns the message. The later tests generate
 * large or deeply nested texts and check that the limits on depth, flow nesting and alias
 * expansion end in an error. Texts just inside a limit are loaded as well, so that a limit cannot
 * tighten unnoticed.
 */
#include "infrastructure/yaml/yaml_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "infrastructure/yaml/yaml_scalars.h"

namespace tembro {
namespace {

// A failed parse is recorded without stopping the test, and null is returned in place of the
// missing value.
Value load(std::string_view text) {
  auto result = parse_yaml_document(text);
  EXPECT_FALSE(result.error) << *result.error;
  return result.value.value_or(Value());
}

std::string error_of(std::string_view text) {
  auto result = parse_yaml_document(text);
  // The input is cut to 80 characters because some generated texts run to hundreds of thousands.
  EXPECT_FALSE(result.value) << "loaded without error: " << text.substr(0, 80);
  return result.error.value_or("");
}

TEST(YamlReader, EmptyStreamsAreNull) {
  for (const char* text : {"", "# only a comment\n", "---\n", "--- ~\n", "---\n...\n"}) {
    auto result = parse_yaml_document(text);
    // Null is a present value holding nothing; an absent value would mean an error.
    ASSERT_TRUE(result.value) << text;
    EXPECT_TRUE(result.value->is_null()) << text;
  }
}

TEST(YamlReader, RepeatedKeysKeepFirstPositionAndKeyAndTakeLastValue) {
  // The keys 1, 1.0 and true are equal, as in Python, so they share one entry that ends up as 1:
  // d.
  Value v = load("1: a\nb: x\n1.0: c\ntrue: d\nb: y\n");
  ASSERT_EQ(v.entries().size(), 2u);
  EXPECT_TRUE(v.entries()[0].first.is_int());  // the first key object stays
  EXPECT_EQ(v.entries()[0].second.as_text(), "d");
  EXPECT_EQ(v.entries()[1].second.as_text(), "y");
}

TEST(YamlReader, RepeatedKeysInLargeMappingsUseTheSameRules) {
  std::string text;
  for (int i = 0; i < 50; ++i) text += "k" + std::to_string(i) + ": " + std::to_string(i) + "\n";
  text += "k3: last\n3: int\n3.0: float\n";
  Value v = load(text);
  // Fifty k keys and the integer 3 make 51. The second k3 and the 3.0 replace values in place, and
  // the text "k3" stays distinct from the number 3.
  ASSERT_EQ(v.entries().size(), 51u);
  EXPECT_EQ(v.entries()[3].second.as_text(), "last");
  EXPECT_EQ(v.entries()[50].second.as_text(), "float");
  ASSERT_NE(v.find("k49"), nullptr);
}

TEST(YamlReader, TimestampsKeepTheirFieldsAndOffset) {
  Value v = load("a: 2001-12-14t21:59:43.10-05:30\nb: 2024-02-29 1:02:03\n");
  const Timestamp& a = v.find("a")->as_timestamp();
  EXPECT_EQ(a.date, (Date{2001, 12, 14}));
  EXPECT_EQ(a.hour, 21);
  // The fraction .10 is a tenth of a second, not 10 microseconds.
  EXPECT_EQ(a.microsecond, 100000u);
  // The sign covers hours and minutes alike: -05:30 is -(18000 + 1800) = -19800 seconds.
  EXPECT_EQ(a.utc_offset_seconds, -(5 * 3600 + 30 * 60));
  const Timestamp& b = v.find("b")->as_timestamp();
  EXPECT_EQ(b.hour, 1);
  // Without an offset in the text the field stays unset, which differs from an offset of zero.
  EXPECT_FALSE(b.utc_offset_seconds.has_value());
}

TEST(YamlReader, IntegersBeyond64BitsKeepEveryDigit) {
  // In order: 2^64 in hex with underscores, minus (2^64 - 1) in binary, a base 60 number, and the
  // largest signed 64-bit integer, which still fits.
  Value v = load(
      "- 0x1_0000_0000_0000_0000\n- -0b1111111111111111111111111111111111111111111111111111111111111111\n"
      "- 1:0:0:0:0:0:0:0:0:0:0:0\n- 9223372036854775807\n");
  EXPECT_EQ(v.items()[0].int_decimal(), "18446744073709551616");
  EXPECT_EQ(v.items()[1].int_decimal(), "-18446744073709551615");
  EXPECT_EQ(v.items()[2].int_decimal(), "36279705600000000000");  // 60^11
  EXPECT_TRUE(v.items()[3].int_fits_64());
}

TEST(YamlReader, IntegersWithTooManyDigitsAreRefused) {
  // A 1 followed by kMaxIntegerDigits zeros is one digit too long; with one zero fewer, below, it
  // has exactly the permitted length.
  EXPECT_NE(error_of("a: 1" + std::string(kMaxIntegerDigits, '0') + "\n").find("digits"), std::string::npos);
  // These 4000 hex digits stand for 4817 decimal ones.
  EXPECT_NE(error_of("a: 0x" + std::string(4000, 'f') + "\n").find("digits"), std::string::npos);
  EXPECT_EQ(load("a: 1" + std::string(kMaxIntegerDigits - 1, '0') + "\n").find("a")->int_decimal().size(),
            kMaxIntegerDigits);
}

TEST(YamlReader, AliasesShareOneValue) {
  Value v = load("a: &x {k: [1, 2]}\nb: *x\n");
  // Comparing the addresses shows that both keys use the same storage; equal copies would not
  // pass.
  EXPECT_EQ(v.find("a")->entries().data(), v.find("b")->entries().data());
}

TEST(YamlReader, ErrorsNameTheirPlace) {
  const std::pair<const char*, const char*> cases[] = {
      {"a: 1\nb: [1, 2\n", "line 3"},
      {"a: 1\n---\nb: 2\n", "single document"},
      {"a: *missing\n", "undefined alias 'missing' at line 1, column 4"},
      {"a: &x 1\nb: &x 2\n", "duplicate anchor 'x'"},
      {"a: !custom 1\n", "'!custom'"},
      {"a:\n  ? [1]\n  : 2\n", "unhashable key while constructing a mapping at line 2, column 5"},
      {"a: 2024-02-30\n", "line 1, column 4"},
      {"a: \xff\n", "byte 3"},
  };
  for (auto [text, part] : cases) {
    std::string error = error_of(text);
    EXPECT_NE(error.find(part), std::string::npos) << text << " -> " << error;
  }
}

// Hostile input ends with an error in bounded time and memory, never a crash.
TEST(YamlReader, SelfReferencingAnchorsAreErrors) {
  // The alias names an anchor whose own node is still being built, inside a list, a map value and
  // a merge key.
  for (const char* text : {"a: &x [1, *x]\n", "&x {k: *x}\n", "a: &x {<<: *x}\n"}) {
    EXPECT_NE(error_of(text).find("recursive alias"), std::string::npos) << text;
  }
}

TEST(YamlReader, DeepNestingIsAnError) {
  const std::size_t depth = 100000;
  // Three ways to nest are tried: flow brackets, dashes on a single line, and block mappings
  // indented one space further per line.
  std::string flow = std::string(depth, '[') + std::string(depth, ']');
  EXPECT_NE(error_of(flow).find("deeper than 1000"), std::string::npos);
  std::string dashes;
  for (std::size_t i = 0; i < depth; ++i) dashes += "- ";
  dashes += "x\n";
  EXPECT_NE(error_of(dashes).find("deeper than 1000"), std::string::npos);
  std::string mappings;
  for (std::size_t i = 0; i < 1500; ++i) mappings += std::string(i, ' ') + "k:\n";
  EXPECT_NE(error_of(mappings).find("deeper than 1000"), std::string::npos);
  // Within the limit a deep document loads.
  EXPECT_TRUE(load(std::string(999, '[') + std::string(999, ']')).is_list());
}

TEST(YamlReader, WideContentInsideDeepFlowCollectionsIsAnError) {
  // The scanner's cost per token grows with the open flow collections.
  std::string text = std::string(900, '[');
  for (int i = 0; i < 100000; ++i) text += "a, ";
  text += "a" + std::string(900, ']');
  EXPECT_NE(error_of(text).find("deeply nested flow collections"), std::string::npos);
  // Shallower, the same content loads.
  std::string shallow = std::string(10, '[');
  for (int i = 0; i < 100000; ++i) shallow += "a, ";
  shallow += "a" + std::string(10, ']');
  EXPECT_EQ(load(shallow).items()[0].size(), 1u);
}

TEST(YamlReader, AliasChainsDeeperThanTheLimitAreErrors) {
  // Every anchor sits at depth 2, but following the aliases nests 5000 levels.
  std::string text = "- &a0 [x]\n";
  for (int i = 1; i < 5000; ++i) text += "- &a" + std::to_string(i) + " [*a" + std::to_string(i - 1) + "]\n";
  EXPECT_NE(error_of(text).find("once aliases are followed"), std::string::npos);
}

TEST(YamlReader, AliasBombsAreErrors) {
  std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  // Ten aliases to the previous list multiply the leaves by ten per line: a has 10, b has 100, and
  // j would have 10^10.
  for (char c = 'b'; c <= 'j'; ++c) {
    std::string prev(1, static_cast<char>(c - 1));
    bomb += std::string(1, c) + ": &" + c + " [";
    for (int i = 0; i < 10; ++i) bomb += (i ? ", *" : "*") + prev;
    bomb += "]\n";
  }
  EXPECT_NE(error_of(bomb).find("expands to more than"), std::string::npos);

  // The same growth through merge keys.
  std::string merges = "m0: &m0 {a: 1, b: 2, c: 3, d: 4, e: 5, f: 6, g: 7, h: 8}\n";
  // Merged keys repeat, so a finished map would hold just eight, but copying every merge would
  // handle 8 * 10^11 pairs by m11.
  for (int i = 1; i < 12; ++i) {
    std::string prev = "*m" + std::to_string(i - 1);
    merges += "m" + std::to_string(i) + ": &m" + std::to_string(i) + " {<<: [" + prev;
    for (int j = 0; j < 9; ++j) merges += ", " + prev;
    merges += "]}\n";
  }
  EXPECT_NE(error_of(merges).find("expands to more than"), std::string::npos);
}

TEST(YamlReader, ManyAliasesBelowTheBoundLoadSharingStructure) {
  std::string text = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  for (char c = 'b'; c <= 'f'; ++c) {
    std::string prev(1, static_cast<char>(c - 1));
    text += std::string(1, c) + ": &" + c + " [";
    for (int i = 0; i < 10; ++i) text += (i ? ", *" : "*") + prev;
    text += "]\n";
  }
  Value v = load(text);  // 10^6 leaves once expanded
  // Each step goes back one anchor, from f through e, d, c and b to a, whose last item is the
  // leaf.
  EXPECT_EQ(v.find("f")->items()[9].items()[9].items()[9].items()[9].items()[9].items()[9].as_text(), "x");
}

}  // namespace
}  // namespace tembro
