/*
 * Gives mapping keys of mixed kinds one order, sorts the entries or keys of a mapping by it, and
 * looks keys up by equality. compare_keys first compares the ranks of the two kinds and calls a
 * comparison for one kind only when the ranks agree, so the helpers may rely on the kind of both
 * sides. Sorting moves pointers, not values, so the mapping must outlive the result.
 */
#include "core/rules/schema/mapping_keys.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>

namespace tembro {
namespace {

// compare_keys switches on these numbers, so the two must change together. Nulls (0) and the
// remaining kinds (6) have no comparison of their own and tie, which leaves them in document
// order.
int rank(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Null:
      return 0;
    case ValueKind::Bool:
    case ValueKind::Int:
    case ValueKind::Float:
      return 1;
    case ValueKind::Text:
      return 2;
    case ValueKind::Bytes:
      return 3;
    case ValueKind::Date:
      return 4;
    case ValueKind::Timestamp:
      return 5;
    default:
      return 6;
  }
}

template <typename T>
int three_way(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

Value as_integer(const Value& v) { return v.is_bool() ? Value::integer(v.as_bool() ? 1 : 0) : v; }

// Exact comparison of an integer of any size with a finite double.
int compare_int_float(const Value& i, double f) {
  // The integer is compared with the floor, and a tie is settled by the fraction left over. For 2
  // and 2.5 the floor is 2, the tie is broken by 2.5 > 2, and the result is -1; for -2 and -2.5
  // the floor is -3 and the result is 1. Turning the integer into a double instead could lose
  // digits.
  double fl = std::floor(f);
  Value fi;
  // The limit is 2^63: casting a larger double to int64 is undefined, so such values go through
  // decimal text.
  if (std::fabs(fl) < 9223372036854775808.0) {
    fi = Value::integer(static_cast<std::int64_t>(fl));
  } else {
    // The largest double has 309 digits before the point, so the text with its sign fits and the
    // conversion can't run out of room.
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, fl, std::chars_format::fixed, 0);
    fi = Value::integer_from_decimal(std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)));
  }
  int c = compare_integers(i, fi);
  if (c != 0) return c;
  return f > fl ? -1 : 0;
}

int compare_numbers(const Value& a, const Value& b) {
  bool a_float = a.is_float(), b_float = b.is_float();
  bool a_nan = a_float && std::isnan(a.as_float()), b_nan = b_float && std::isnan(b.as_float());
  // NaN compares false both ways and would tie with every number, which breaks the ordering that
  // sorting needs. Comparing the two flags puts it last and makes two NaNs equal.
  if (a_nan || b_nan) return three_way(a_nan, b_nan);
  if (!a_float && !b_float) return compare_integers(as_integer(a), as_integer(b));
  if (a_float && b_float) return three_way(a.as_float(), b.as_float());
  if (a_float) {
    double f = a.as_float();
    // compare_int_float needs a finite double, so infinities are settled before it is called.
    if (std::isinf(f)) return f > 0 ? 1 : -1;
    return -compare_int_float(as_integer(b), f);
  }
  double f = b.as_float();
  if (std::isinf(f)) return f > 0 ? -1 : 1;
  return compare_int_float(as_integer(a), f);
}

int compare_dates(const Date& a, const Date& b) {
  if (int c = three_way(a.year, b.year)) return c;
  if (int c = three_way(a.month, b.month)) return c;
  return three_way(a.day, b.day);
}

// Counts days from 1970-01-01 in the Gregorian calendar, with years that start in March so that
// the leap day comes last. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080;
// 4 * 146097 + 135080 - 719468 is 0.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  // Division rounds towards zero, so 399 is taken off negative years to get the floor: y = -1
  // gives era -1 and yoe 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

int compare_timestamps(const Timestamp& a, const Timestamp& b) {
  if (a.utc_offset_seconds.has_value() != b.utc_offset_seconds.has_value()) return a.utc_offset_seconds ? 1 : -1;
  auto seconds = [](const Timestamp& t) {
    std::int64_t s =
        days_from_civil(t.date.year, t.date.month, t.date.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
    return s - t.utc_offset_seconds.value_or(0);
  };
  if (int c = three_way(seconds(a), seconds(b))) return c;
  if (int c = three_way(a.microsecond, b.microsecond)) return c;
  // Equal instants written with different offsets still get an order: 10:00+00:00 comes before
  // 12:00+02:00.
  return three_way(a.utc_offset_seconds.value_or(0), b.utc_offset_seconds.value_or(0));
}

}  // namespace

int compare_keys(const Value& a, const Value& b) {
  int ra = rank(a), rb = rank(b);
  if (ra != rb) return three_way(ra, rb);
  switch (ra) {
    case 1:
      return compare_numbers(a, b);
    case 2:
      // Strings compare byte by byte as unsigned values, which for UTF-8 is the same as code point
      // order.
      return a.as_text().compare(b.as_text()) < 0 ? -1 : (a.as_text() == b.as_text() ? 0 : 1);
    case 3:
      return a.as_bytes().compare(b.as_bytes()) < 0 ? -1 : (a.as_bytes() == b.as_bytes() ? 0 : 1);
    case 4:
      return compare_dates(a.as_date(), b.as_date());
    case 5:
      return compare_timestamps(a.as_timestamp(), b.as_timestamp());
    default:
      return 0;
  }
}

std::vector<const ValueEntry*> sorted_entries(const Value& mapping) {
  std::vector<const ValueEntry*> out;
  out.reserve(mapping.entries().size());
  for (const auto& entry : mapping.entries()) out.push_back(&entry);
  std::stable_sort(out.begin(), out.end(),
                   [](const ValueEntry* x, const ValueEntry* y) { return compare_keys(x->first, y->first) < 0; });
  return out;
}

void sort_keys(std::vector<const Value*>& keys, std::size_t keep) {
  if (keep >= keys.size()) {
    std::stable_sort(keys.begin(), keys.end(), [](const Value* x, const Value* y) { return compare_keys(*x, *y) < 0; });
    return;
  }
  // Keys of one mapping lie in document order in memory, so their addresses break ties as a stable sort would.
  auto before = [](const Value* x, const Value* y) {
    int c = compare_keys(*x, *y);
    return c != 0 ? c < 0 : std::less<const Value*>()(x, y);
  };
  // partial_sort is not stable, so it needs the address tie-break in `before` to keep equal keys
  // in document order.
  std::partial_sort(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(keep), keys.end(), before);
  keys.resize(keep);
}

const Value* find_key(const Value& mapping, const Value& key) {
  if (key.is_text()) return mapping.find(key.as_text());
  // An unhashable value can't be a mapping key in Python, so it matches nothing.
  if (key.is_unhashable()) return nullptr;
  for (const auto& [k, v] : mapping.entries()) {
    if (!k.is_text() && k == key) return &v;
  }
  return nullptr;
}

}  // namespace tembro
