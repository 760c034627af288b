/*
 * Pins how Value follows Python's rules for equality, hashing, big integers, mappings and
 * timestamps. Equality crosses numeric kinds but not dates and timestamps, and mappings ignore
 * entry order when compared while still keeping it for reading.
 */
#include "core/models/value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tembro {
namespace {

TEST(Value, PythonEqualityAcrossNumericKinds) {
  EXPECT_EQ(Value::boolean(true), Value::integer(1));
  EXPECT_EQ(Value::integer(1), Value::real(1.0));
  EXPECT_FALSE(Value::real(1.5) == Value::integer(1));
  // 1e20 is exactly 10^20 as a double, and 10^20 + 1 would round to that same double. The pair of
  // checks therefore fails if the integer is converted to a double before comparing.
  EXPECT_EQ(Value::integer_from_decimal("100000000000000000000"), Value::real(1e20));
  EXPECT_FALSE(Value::integer_from_decimal("100000000000000000001") == Value::real(1e20));
  EXPECT_FALSE(Value::real(NAN) == Value::real(NAN));
  // Values that compare equal need equal hashes, or a hashed lookup would miss 7.0 stored under 7.
  EXPECT_EQ(Value::integer(7).hash(), Value::real(7.0).hash());
}

TEST(Value, BigIntegersKeepTheirDigits) {
  Value big = Value::integer_from_decimal("-123456789012345678901234567890");
  EXPECT_FALSE(big.int_fits_64());
  EXPECT_EQ(big.int_decimal(), "-123456789012345678901234567890");
  // This is -2^63, the lowest value 64 bits can hold, so it must still count as fitting.
  EXPECT_TRUE(Value::integer_from_decimal("-9223372036854775808").int_fits_64());
  EXPECT_LT(compare_integers(big, Value::integer(-5)), 0);
  EXPECT_GT(compare_integers(Value::integer_from_decimal("99999999999999999999"), Value::integer(5)), 0);
}

TEST(Value, MappingsCompareWithoutOrderAndFindTextKeys) {
  ValueEntries e;
  for (int i = 0; i < 40; ++i) e.emplace_back(Value::text("k" + std::to_string(i)), Value::integer(i));
  Value a = Value::map(e);
  std::reverse(e.begin(), e.end());
  Value b = Value::map(e);
  EXPECT_EQ(a, b);
  ASSERT_NE(a.find("k7"), nullptr);
  EXPECT_EQ(a.find("k7")->as_int(), 7);
  EXPECT_EQ(a.find("nope"), nullptr);
  // Equality ignored the order, but entries() still gives k0 first, as inserted.
  EXPECT_EQ(a.entries().front().first.as_text(), "k0");
  Value small = Value::map({{Value::integer(1), Value::text("x")}, {Value::text("a"), Value::null_value()}});
  EXPECT_EQ(small.find("a")->kind(), ValueKind::Null);
}

// Large mappings answer lookups from an index: every text key must be found
// at its own entry, and integer keys never answer a text lookup.
TEST(Value, LargeMappingsFindEveryTextKey) {
  ValueEntries e;
  for (int i = 0; i < 5000; ++i) {
    e.emplace_back(Value::text("key" + std::to_string(i)), Value::integer(i));
    // Integer keys sit between the text keys, so "key7" is entry 14, and an index that counted
    // text keys alone would return the wrong value.
    e.emplace_back(Value::integer(i), Value::integer(-i));
  }
  Value m = Value::map(std::move(e));
  for (int i = 0; i < 5000; ++i) {
    const Value* found = m.find("key" + std::to_string(i));
    ASSERT_NE(found, nullptr) << i;
    EXPECT_EQ(found->as_int(), i);
  }
  EXPECT_EQ(m.find("key5000"), nullptr);
  EXPECT_EQ(m.find("7"), nullptr);
  EXPECT_EQ(m.find(""), nullptr);
}

TEST(Value, TimestampsCompareAsPythonDatetimes) {
  Timestamp utc{{2024, 1, 1}, 10, 0, 0, 0, 0};
  // 11:00 at an offset of 3600 seconds is 10:00 UTC, the same instant as the first timestamp. The
  // third has no offset and so equals neither an aware timestamp nor a plain date.
  Timestamp plus_one{{2024, 1, 1}, 11, 0, 0, 0, 3600};
  Timestamp naive{{2024, 1, 1}, 10, 0, 0, 0, std::nullopt};
  EXPECT_EQ(Value::timestamp(utc), Value::timestamp(plus_one));
  EXPECT_FALSE(Value::timestamp(utc) == Value::timestamp(naive));
  EXPECT_FALSE(Value::date({2024, 1, 1}) == Value::timestamp(naive));
}

}  // namespace
}  // namespace tembro
