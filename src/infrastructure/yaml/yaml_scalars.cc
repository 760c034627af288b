/*
 * Turns the text of a YAML scalar into a typed value in two separate steps. resolve_plain_scalar
 * picks a tag from the shape of the text alone, and construct_scalar converts a text under a given
 * tag. The constructors accept more spellings than the resolver recognises and check the text
 * again themselves, so they do not rely on the resolver having run first. Failures come back as
 * false plus an error text. Integers go through a small big-number type, so their size is bounded
 * by kMaxIntegerDigits and not by a machine word. No state is kept between calls.
 */
#include "infrastructure/yaml/yaml_scalars.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <vector>

namespace tembro {
namespace {

// Used by tag_from_text only; tag_text spells the same prefix out in each literal, so a change
// here has to be repeated there.
constexpr std::string_view kTagPrefix = "tag:yaml.org,2002:";

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_digit_or_underscore(char c) { return is_digit(c) || c == '_'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// White space as Python's int() and float() strip it (the ASCII part).
bool is_python_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || (c >= '\x1c' && c <= '\x1f');
}

// The result is a view into the caller's buffer, and it is empty when the text is nothing but
// white space.
std::string_view strip_python_space(std::string_view s) {
  while (!s.empty() && is_python_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_python_space(s.back())) s.remove_suffix(1);
  return s;
}

bool one_of(std::string_view s, std::string_view a, std::string_view b, std::string_view c) {
  return s == a || s == b || s == c;
}

// ---------------------------------------------------------------------------
// Implicit resolution: hand-written forms of the YAML 1.1 resolver patterns.

bool is_bool_word(std::string_view s) {
  // Only these exact spellings resolve to a boolean: "yEs" stays text, and so do the single
  // letters "y" and "n". construct_bool lower-cases its input first, so "yEs" is still accepted
  // there when the boolean tag is given.
  return one_of(s, "yes", "Yes", "YES") || one_of(s, "no", "No", "NO") || one_of(s, "true", "True", "TRUE") ||
         one_of(s, "false", "False", "FALSE") || one_of(s, "on", "On", "ON") || one_of(s, "off", "Off", "OFF");
}

// [eE][-+][0-9]+ at `i`, to the end of `s`.
bool exponent_to_end(std::string_view s, std::size_t i) {
  // No exponent at all is a match, which lets callers use this as the final check on a mantissa.
  // Once an e is present, both the sign and a digit are required: "1.5e+3" passes and "1.5e3" does
  // not.
  if (i == s.size()) return true;
  if (s[i] != 'e' && s[i] != 'E') return false;
  if (++i >= s.size() || (s[i] != '-' && s[i] != '+')) return false;
  if (++i >= s.size()) return false;
  for (; i < s.size(); ++i)
    if (!is_digit(s[i])) return false;
  return true;
}

// (?::[0-5]?[0-9])+ starting at `i`; returns the index after the groups, or npos.
std::size_t sexagesimal_groups(std::string_view s, std::size_t i) {
  bool any = false;
  while (i < s.size() && s[i] == ':') {
    ++i;
    // Two digits are tried before one, and the first of two must be 0 to 5. In "1:60" the group
    // takes only the 6 and the returned index stops before the 0, so a caller comparing it with
    // the end of the text sees no match.
    if (i + 1 < s.size() && s[i] >= '0' && s[i] <= '5' && is_digit(s[i + 1])) {
      i += 2;
    } else if (i < s.size() && is_digit(s[i])) {
      i += 1;
    } else {
      return std::string_view::npos;
    }
    any = true;
  }
  // A text with no colon at `i` gives npos, not `i`, because the pattern needs at least one group.
  return any ? i : std::string_view::npos;
}

// Needs a non-empty text, since the first character is read unchecked; resolve_exact returns early
// for an empty one. A match needs a dot somewhere: "1e+5" and "12" are not floats here, and
// base-60 text such as "1:30" is a float only when a fraction part follows, as in "1:30.5".
bool is_implicit_float(std::string_view s) {
  std::size_t i = 0;
  bool signed_form = false;
  if (s[0] == '-' || s[0] == '+') {
    signed_form = true;
    i = 1;
  }
  if (i < s.size() && s[i] == '.') {
    std::string_view rest = s.substr(i + 1);
    if (one_of(rest, "inf", "Inf", "INF")) return true;
    // A sign before a leading dot is allowed for infinity only, so "-.inf" is a float while "-.5"
    // and "-.nan" remain text.
    if (signed_form) return false;
    if (one_of(rest, "nan", "NaN", "NAN")) return true;
    if (rest.empty() || !is_digit(rest[0])) return false;
    std::size_t j = 1;
    while (j < rest.size() && is_digit_or_underscore(rest[j])) ++j;
    return exponent_to_end(rest, j);
  }
  if (i >= s.size() || !is_digit(s[i])) return false;
  ++i;
  while (i < s.size() && is_digit_or_underscore(s[i])) ++i;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit_or_underscore(s[i])) ++i;
    return exponent_to_end(s, i);
  }
  if (i < s.size() && s[i] == ':') {
    i = sexagesimal_groups(s, i);
    // The groups must be followed by a dot; without one the text is left for is_implicit_int,
    // which accepts "1:30" as an integer.
    if (i == std::string_view::npos || i >= s.size() || s[i] != '.') return false;
    for (++i; i < s.size(); ++i)
      if (!is_digit_or_underscore(s[i])) return false;
    return true;
  }
  return false;
}

// Like is_implicit_float, this reads the first character unchecked and needs a non-empty text.
bool is_implicit_int(std::string_view s) {
  std::size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
  std::string_view r = s.substr(i);
  if (r.empty()) return false;
  auto all_of = [](std::string_view t, auto pred) {
    if (t.empty()) return false;
    for (char c : t)
      if (!pred(c)) return false;
    return true;
  };
  // A leading zero commits the text to binary, hexadecimal or octal, with no way back to decimal:
  // "010" matches as octal, while "089" fails here and ends up as text.
  if (r[0] == '0') {
    if (r.size() == 1) return true;
    if (r[1] == 'b') return all_of(r.substr(2), [](char c) { return c == '0' || c == '1' || c == '_'; });
    if (r[1] == 'x') return all_of(r.substr(2), [](char c) { return is_hex_digit(c) || c == '_'; });
    return all_of(r.substr(1), [](char c) { return (c >= '0' && c <= '7') || c == '_'; });
  }
  if (!is_digit(r[0])) return false;
  std::size_t j = 1;
  while (j < r.size() && is_digit_or_underscore(r[j])) ++j;
  if (j == r.size()) return true;
  // Base-60 integers match only if the groups run exactly to the end. A failed group gives npos,
  // which can never equal the size, so one comparison covers both cases.
  return sexagesimal_groups(r, j) == r.size();
}

// The pieces of a timestamp as the constructor's pattern reads them.
struct TimestampParts {
  int year = 0, month = 0, day = 0;
  // The digit counts are kept because the resolver is stricter than the constructor about bare
  // dates; see is_implicit_timestamp.
  int month_digits = 0, day_digits = 0;
  bool has_time = false;
  int hour = 0, minute = 0, second = 0;
  std::string_view fraction;
  // Set for either kind of zone, while tz_offset is set only for a signed one. "Z" therefore means
  // has_tz without tz_offset.
  bool has_tz = false;  // Z or an offset
  bool tz_offset = false;
  bool tz_negative = false;
  int tz_hour = 0, tz_minute = 0;
};

// Reads 1..max digits at `i` into `out`.
bool read_digits(std::string_view s, std::size_t& i, int min, int max, int& out, int* count = nullptr) {
  int n = 0, v = 0;
  while (n < max && i < s.size() && is_digit(s[i])) {
    v = v * 10 + (s[i] - '0');
    ++i;
    ++n;
  }
  // On failure `out` is untouched but `i` has already moved past the digits that were read, so
  // callers must give up and not try another form from there.
  if (n < min) return false;
  out = v;
  if (count) *count = n;
  return true;
}

// Checks the layout only. Values such as month 13 or hour 25 get through and are refused later by
// construct_timestamp, so such a text still resolves to a timestamp and then fails, where it might
// have been expected to stay text.
std::optional<TimestampParts> parse_timestamp(std::string_view s) {
  // As the YAML 1.1 resolver patterns end in `$`, one final line break may follow.
  if (!s.empty() && s.back() == '\n') s.remove_suffix(1);
  TimestampParts p;
  std::size_t i = 0;
  if (!read_digits(s, i, 4, 4, p.year)) return std::nullopt;
  // The test and the step over the separator are one expression; the bounds check comes first so
  // that a text ending here is not read past its end.
  if (i >= s.size() || s[i++] != '-') return std::nullopt;
  if (!read_digits(s, i, 1, 2, p.month, &p.month_digits)) return std::nullopt;
  if (i >= s.size() || s[i++] != '-') return std::nullopt;
  if (!read_digits(s, i, 1, 2, p.day, &p.day_digits)) return std::nullopt;
  if (i == s.size()) return p;
  if (s[i] == 'T' || s[i] == 't') {
    ++i;
  } else if (s[i] == ' ' || s[i] == '\t') {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  } else {
    return std::nullopt;
  }
  p.has_time = true;
  if (!read_digits(s, i, 1, 2, p.hour)) return std::nullopt;
  if (i >= s.size() || s[i++] != ':') return std::nullopt;
  if (!read_digits(s, i, 2, 2, p.minute)) return std::nullopt;
  if (i >= s.size() || s[i++] != ':') return std::nullopt;
  if (!read_digits(s, i, 2, 2, p.second)) return std::nullopt;
  if (i < s.size() && s[i] == '.') {
    std::size_t start = ++i;
    while (i < s.size() && is_digit(s[i])) ++i;
    // The fraction may have no digits: "12:00:00." parses with an empty view, which later counts
    // as zero microseconds. The view points into the input text.
    p.fraction = s.substr(start, i - start);
  }
  // This return has to come before blanks are skipped. Blanks are allowed only in front of a zone,
  // so "12:00:00 " with nothing after the blank is refused just below.
  if (i == s.size()) return p;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  if (i >= s.size()) return std::nullopt;
  p.has_tz = true;
  if (s[i] == 'Z') {
    ++i;
  } else if (s[i] == '-' || s[i] == '+') {
    p.tz_offset = true;
    p.tz_negative = s[i] == '-';
    ++i;
    if (!read_digits(s, i, 1, 2, p.tz_hour)) return std::nullopt;
    // Offset minutes need a colon. "+5" and "+05:30" are accepted, but in "+0530" the hour takes
    // 05 and the remaining 30 fails the end-of-text check.
    if (i < s.size() && s[i] == ':') {
      ++i;
      if (!read_digits(s, i, 2, 2, p.tz_minute)) return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  return p;
}

bool is_implicit_timestamp(std::string_view s) {
  auto p = parse_timestamp(s);
  // A bare date needs two-digit month and day to be recognised without a tag: "2001-1-2" stays
  // text, though construct_timestamp accepts it. With a time part, single digits are enough.
  return p && (p->has_time || (p->month_digits == 2 && p->day_digits == 2));
}

// Dispatches on the first character so that most texts are tested against only the few patterns
// that can start that way. A new pattern has to be added under each character it can begin with,
// or it will never be tried.
YamlTag resolve_exact(std::string_view s) {
  // An empty scalar is null. This also protects the s[0] reads here and in the matchers below.
  if (s.empty()) return YamlTag::null;
  switch (s[0]) {
    case 'n':
    case 'N':
      if (one_of(s, "null", "Null", "NULL")) return YamlTag::null;
      // "no" and "No" share their first letter with the null words, so a text that is not null
      // must still reach the boolean test.
      [[fallthrough]];
    case 'y':
    case 'Y':
    case 't':
    case 'T':
    case 'f':
    case 'F':
    case 'o':
    case 'O':
      return is_bool_word(s) ? YamlTag::boolean : YamlTag::str;
    case '~':
      return s.size() == 1 ? YamlTag::null : YamlTag::str;
    case '<':
      return s == "<<" ? YamlTag::merge : YamlTag::str;
    case '=':
      return s.size() == 1 ? YamlTag::value : YamlTag::str;
    // These characters standing alone get a tag for which construct_scalar has no constructor, so
    // converting one through it is an error and does not yield text.
    case '!':
    case '&':
    case '*':
      return s.size() == 1 ? YamlTag::indicator : YamlTag::str;
    case '.':
      return is_implicit_float(s) ? YamlTag::floating : YamlTag::str;
    case '-':
    case '+':
      if (is_implicit_float(s)) return YamlTag::floating;
      return is_implicit_int(s) ? YamlTag::integer : YamlTag::str;
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      if (is_implicit_float(s)) return YamlTag::floating;
      if (is_implicit_int(s)) return YamlTag::integer;
      return is_implicit_timestamp(s) ? YamlTag::timestamp : YamlTag::str;
    default:
      return YamlTag::str;
  }
}

// ---------------------------------------------------------------------------
// Integers of any size.

// A non-negative integer in base 10^9 limbs, least significant first.
class Natural {
 public:
  // The largest power of ten that fits in 32 bits, so each limb holds exactly nine decimal digits
  // and conversion to decimal needs no division of the whole number.
  static constexpr std::uint32_t kBase = 1000000000;

  // Zero is the empty vector, and the top limb is never zero. compare, decimal_digits and decimal
  // all depend on this, so each operation must leave no zero limbs on top. For mul_add that means
  // `mul` must not be 0; the callers pass 2, 8, 10, 16 or 60.
  bool is_zero() const { return limbs_.empty(); }

  void mul_add(std::uint32_t mul, std::uint32_t add) {
    std::uint64_t carry = add;
    for (auto& limb : limbs_) {
      // The product is formed in 64 bits: a limb below 10^9 times a 32-bit factor, plus the carry,
      // cannot overflow.
      std::uint64_t cur = static_cast<std::uint64_t>(limb) * mul + carry;
      limb = static_cast<std::uint32_t>(cur % kBase);
      carry = cur / kBase;
    }
    while (carry) {
      limbs_.push_back(static_cast<std::uint32_t>(carry % kBase));
      carry /= kBase;
    }
  }

  void add(const Natural& other) {
    std::uint32_t carry = 0;
    if (limbs_.size() < other.limbs_.size()) limbs_.resize(other.limbs_.size(), 0);
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      // The largest possible sum is 999999999 + 999999999 + 1 = 1999999999, which fits in 32 bits,
      // so the carry is at most 1.
      std::uint32_t cur = limbs_[i] + carry + (i < other.limbs_.size() ? other.limbs_[i] : 0);
      carry = cur >= kBase;
      limbs_[i] = carry ? cur - kBase : cur;
    }
    if (carry) limbs_.push_back(1);
  }

  // this - other, with this >= other.
  void subtract(const Natural& other) {
    // Signed 64-bit arithmetic lets a limb go below zero before the base is added back. Top limbs
    // that become zero are dropped at the end to restore the invariant; equal operands leave the
    // empty vector, which is zero.
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      std::int64_t cur =
          static_cast<std::int64_t>(limbs_[i]) - borrow - (i < other.limbs_.size() ? other.limbs_[i] : 0);
      borrow = cur < 0;
      limbs_[i] = static_cast<std::uint32_t>(borrow ? cur + kBase : cur);
    }
    while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
  }

  int compare(const Natural& other) const {
    // With no zero limbs on top, the longer number is the larger one. Only equal lengths need
    // comparing limb by limb, from the most significant down.
    if (limbs_.size() != other.limbs_.size()) return limbs_.size() < other.limbs_.size() ? -1 : 1;
    for (std::size_t i = limbs_.size(); i-- > 0;) {
      if (limbs_[i] != other.limbs_[i]) return limbs_[i] < other.limbs_[i] ? -1 : 1;
    }
    return 0;
  }

  std::size_t decimal_digits() const {
    if (limbs_.empty()) return 1;
    // Every limb below the top stands for nine digits, even when its value is small. Limbs {5, 12}
    // give 9 + 2 = 11 digits, for the number 12000000005.
    std::size_t n = (limbs_.size() - 1) * 9;
    for (std::uint32_t top = limbs_.back(); top; top /= 10) ++n;
    return n;
  }

  std::string decimal() const {
    if (limbs_.empty()) return "0";
    std::string out = std::to_string(limbs_.back());
    for (std::size_t i = limbs_.size() - 1; i-- > 0;) {
      std::string part = std::to_string(limbs_[i]);
      // Lower limbs are padded to nine digits, or their inner zeros would be lost: limbs {5, 12}
      // must print as 12000000005 and not as 125.
      out.append(9 - part.size(), '0');
      out += part;
    }
    return out;
  }

 private:
  std::vector<std::uint32_t> limbs_;
};

// Sign and magnitude. Zero is kept non-negative throughout, so it has one form and is never
// printed as "-0".
struct Integer {
  bool negative = false;
  Natural magnitude;

  void negate() { negative = !negative && !magnitude.is_zero(); }

  // this = this * mul + other (signed).
  void mul_add(std::uint32_t mul, const Integer& other) {
    magnitude.mul_add(mul, 0);
    if (magnitude.is_zero()) negative = false;
    if (other.magnitude.is_zero()) return;
    // Equal signs add their magnitudes. A zero left side has no sign of its own and takes that of
    // the other operand.
    if (magnitude.is_zero() || negative == other.negative) {
      if (magnitude.is_zero()) negative = other.negative;
      magnitude.add(other.magnitude);
      return;
    }
    // Opposite signs subtract the smaller magnitude from the larger, as Natural::subtract
    // requires, and the larger one decides the sign. Base-60 text "1:-70" reaches the second
    // branch: 60 against 70 leaves 10 with the negative sign, so the result is -10.
    if (magnitude.compare(other.magnitude) >= 0) {
      magnitude.subtract(other.magnitude);
      if (magnitude.is_zero()) negative = false;
    } else {
      Natural rest = other.magnitude;
      rest.subtract(magnitude);
      magnitude = rest;
      negative = other.negative;
    }
  }
};

int digit_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // Larger than any base in use, so a character that is neither a digit nor a letter fails the
  // same comparison as a digit too big for the base.
  return 99;
}

// Python's int(text, base) for bases 2, 8, 10 and 16 (ASCII forms).
bool python_int(std::string_view text, std::uint32_t base, Integer& out, std::string& error) {
  std::string_view s = strip_python_space(text);
  out = Integer{};
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (base != 10 && s.size() >= 2 && s[0] == '0') {
    // Setting bit 0x20 lower-cases an ASCII letter, so "0X" and "0x" are treated alike.
    char p = static_cast<char>(s[1] | 0x20);
    if ((base == 2 && p == 'b') || (base == 8 && p == 'o') || (base == 16 && p == 'x')) {
      s.remove_prefix(2);
      if (!s.empty() && s[0] == '_') s.remove_prefix(1);
    }
  }
  if (s.empty()) {
    error = "invalid literal for an integer";
    return false;
  }
  // Decimal text longer than the limit is refused up front; in the power-of-two
  // bases the size of the result is checked before converting it.
  if (base == 10 && s.size() > kMaxIntegerDigits) {
    error = "integer has more than " + std::to_string(kMaxIntegerDigits) + " digits";
    return false;
  }
  std::size_t significant = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    // An underscore is accepted only singly and between other characters. A leading, trailing or
    // doubled one falls through to digit_value, which gives 99 and so an error.
    if (c == '_' && i > 0 && i + 1 < s.size() && s[i - 1] != '_') continue;
    int d = digit_value(c);
    if (d >= static_cast<int>(base)) {
      error = "invalid literal for an integer";
      return false;
    }
    // Leading zeros are not counted, so padding does not push a small number over the size
    // estimate below.
    if (significant || d) ++significant;
  }
  double bits_per_digit = base == 2 ? 1 : base == 8 ? 3 : 4;
  // 0.30103 is about log10(2), which turns a bit count into decimal digits: 1000 hexadecimal
  // digits give about 1204. The estimate comes before the loop because each mul_add walks all
  // limbs, making the work quadratic in the length. The extra 1 leaves borderline sizes to the
  // exact count in integer_value.
  if (base != 10 && significant * bits_per_digit * 0.30103 > kMaxIntegerDigits + 1) {
    error = "integer has more than " + std::to_string(kMaxIntegerDigits) + " digits";
    return false;
  }
  for (char c : s) {
    if (c == '_') continue;
    out.magnitude.mul_add(base, static_cast<std::uint32_t>(digit_value(c)));
  }
  out.negative = negative && !out.magnitude.is_zero();
  return true;
}

Value integer_value(const Integer& n, std::string& error, bool& ok) {
  ok = true;
  // This exact count is the final word on the limit; the checks in python_int only keep oversized
  // text from being converted first.
  if (n.magnitude.decimal_digits() > kMaxIntegerDigits) {
    error = "integer has more than " + std::to_string(kMaxIntegerDigits) + " digits";
    ok = false;
    return Value();
  }
  std::string text = n.magnitude.decimal();
  if (n.negative) text.insert(text.begin(), '-');
  return Value::integer_from_decimal(text);
}

// Plain decimal digits that fit in 63 bits, the common case.
bool small_decimal(std::string_view s, std::int64_t& out) {
  // Eighteen digits give at most 999999999999999999, well below 2^63, so the loop cannot overflow.
  // Nineteen digits might, and take the slower path.
  if (s.empty() || s.size() > 18) return false;
  std::int64_t v = 0;
  for (char c : s) {
    if (!is_digit(c)) return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

std::string without_underscores(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != '_') out += c;
  return out;
}

// Removes the underscores, takes off the sign, then picks the base from the prefix. The sign is
// applied to the finished number, so "-1:30" is -(60 + 30) = -90.
bool construct_int(std::string_view raw, Value& out, std::string& error) {
  std::string owned;
  std::string_view v = raw;
  if (raw.find('_') != std::string_view::npos) {
    owned = without_underscores(raw);
    v = owned;
  }
  if (v.empty()) {
    error = "an integer cannot be empty";
    return false;
  }
  bool negative = v[0] == '-';
  if (v[0] == '-' || v[0] == '+') v.remove_prefix(1);
  std::int64_t small = 0;
  // A multi-digit text starting with 0 must not take this shortcut because it is octal: "010" is
  // 8, not 10.
  if (small_decimal(v, small) && (v.size() == 1 || v[0] != '0')) {
    out = Value::integer(negative ? -small : small);
    return true;
  }
  if (v.empty()) {
    error = "an integer needs digits after its sign";
    return false;
  }
  Integer n;
  if (v == "0") {
    n = Integer{};
  } else if (v.substr(0, 2) == "0b") {
    if (!python_int(v.substr(2), 2, n, error)) return false;
  } else if (v.substr(0, 2) == "0x") {
    if (!python_int(v.substr(2), 16, n, error)) return false;
  } else if (v[0] == '0') {
    // The whole text is passed on, including its leading zero, so python_int also accepts the
    // "0o17" form and gives 15. The resolver does not recognise that form, so it needs an explicit
    // integer tag.
    if (!python_int(v, 8, n, error)) return false;
  } else if (v.find(':') != std::string_view::npos) {
    // Base 60: each part is a decimal integer; the first is the most significant.
    std::size_t start = 0;
    while (true) {
      std::size_t colon = v.find(':', start);
      std::string_view part = v.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
      Integer digit;
      if (!python_int(part, 10, digit, error)) return false;
      // Each round shifts the total by one base-60 place: "1:30:15" goes 1, then 1 * 60 + 30 = 90,
      // then 90 * 60 + 15 = 5415.
      n.mul_add(60, digit);
      // Checked on every round, not once at the end, because the number of parts is not limited
      // and the total would otherwise keep growing with each one.
      if (n.magnitude.decimal_digits() > kMaxIntegerDigits) {
        error = "integer has more than " + std::to_string(kMaxIntegerDigits) + " digits";
        return false;
      }
      if (colon == std::string_view::npos) break;
      start = colon + 1;
    }
  } else {
    if (!python_int(v, 10, n, error)) return false;
  }
  if (negative) n.negate();
  bool ok = false;
  out = integer_value(n, error, ok);
  return ok;
}

// ---------------------------------------------------------------------------
// Floats.

// Python's float(text) for ASCII text that is already lower-case.
bool python_float(std::string_view text, double& out) {
  std::string_view s = strip_python_space(text);
  bool negative = false;
  std::string_view body = s;
  if (!body.empty() && (body[0] == '-' || body[0] == '+')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  // These words are matched in lower case only; construct_float lower-cases the text before
  // calling.
  if (body == "inf" || body == "infinity") {
    out = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return true;
  }
  if (body == "nan") {
    out = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  // digits [. digits] [e [sign] digits], with at least one mantissa digit.
  std::size_t i = 0, mantissa_digits = 0;
  while (i < body.size() && is_digit(body[i])) ++i, ++mantissa_digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && is_digit(body[i])) ++i, ++mantissa_digits;
  }
  // Rejects a lone "." as well as empty text, so an empty base-60 part such as the one in "1::2"
  // is an error.
  if (mantissa_digits == 0) return false;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '-' || body[i] == '+')) ++i;
    std::size_t exponent_start = i;
    while (i < body.size() && is_digit(body[i])) ++i;
    if (i == exponent_start) return false;
  }
  if (i != body.size()) return false;
  double value = 0;
  // from_chars takes no leading plus sign and may stop early at a character it cannot use. That is
  // why the sign was removed and the full syntax checked beforehand, and why the end pointer is
  // compared below.
  auto res = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  if (res.ec == std::errc::result_out_of_range) {
    // Overflow gives infinity and underflow zero, as strtod rounds them.
    std::string copy(body);
    // strtod needs a terminating null, which the view does not guarantee, hence the copy.
    value = std::strtod(copy.c_str(), nullptr);
  } else if (res.ec != std::errc() || res.ptr != body.data() + body.size()) {
    return false;
  }
  out = negative ? -value : value;
  return true;
}

bool construct_float(std::string_view raw, Value& out, std::string& error) {
  std::string v;
  v.reserve(raw.size());
  // Underscores are dropped wherever they stand, and lower-casing lets ".INF", ".NaN" and "1E+3"
  // share the comparisons that follow.
  for (char c : raw) {
    if (c == '_') continue;
    v += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  }
  if (v.empty()) {
    error = "a float cannot be empty";
    return false;
  }
  bool negative = v[0] == '-';
  std::string_view s = v;
  if (s[0] == '-' || s[0] == '+') s.remove_prefix(1);
  double result = 0;
  if (s == ".inf") {
    result = std::numeric_limits<double>::infinity();
  } else if (s == ".nan") {
    out = Value::real(std::numeric_limits<double>::quiet_NaN());
    return true;
  } else if (s.find(':') != std::string_view::npos) {
    std::vector<double> parts;
    std::size_t start = 0;
    while (true) {
      std::size_t colon = s.find(':', start);
      double part = 0;
      if (!python_float(s.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start),
                        part)) {
        error = "could not convert the text to a float";
        return false;
      }
      parts.push_back(part);
      if (colon == std::string_view::npos) break;
      start = colon + 1;
    }
    double base = 1;
    // Runs from the last part to the first, with the weight growing by 60 each time: "1:30.5"
    // gives 30.5 * 1 + 1 * 60 = 90.5.
    for (std::size_t i = parts.size(); i-- > 0;) {
      result += parts[i] * base;
      base *= 60;
    }
  } else if (!python_float(s, result)) {
    error = "could not convert the text to a float";
    return false;
  }
  out = Value::real(negative ? -result : result);
  return true;
}

// ---------------------------------------------------------------------------
// Timestamps.

bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// `m` must be 1 to 12, as it indexes the table directly.
int days_in_month(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return (m == 2 && is_leap(y)) ? 29 : kDays[m - 1];
}

bool construct_timestamp(std::string_view text, Value& out, std::string& error) {
  auto p = parse_timestamp(text);
  if (!p) {
    error = "the text is not a timestamp";
    return false;
  }
  // The month is tested before days_in_month is called, and the short-circuit keeps a bad month
  // from indexing outside its table.
  if (p->year < 1 || p->month < 1 || p->month > 12 || p->day < 1 || p->day > days_in_month(p->year, p->month)) {
    error = "the date is out of range";
    return false;
  }
  Date date{p->year, static_cast<std::uint8_t>(p->month), static_cast<std::uint8_t>(p->day)};
  if (!p->has_time) {
    out = Value::date(date);
    return true;
  }
  if (p->hour > 23 || p->minute > 59 || p->second > 59) {
    error = "the time of day is out of range";
    return false;
  }
  Timestamp t;
  t.date = date;
  t.hour = static_cast<std::uint8_t>(p->hour);
  t.minute = static_cast<std::uint8_t>(p->minute);
  t.second = static_cast<std::uint8_t>(p->second);
  std::uint32_t micro = 0;
  // Always reads six places, filling missing ones with zero and cutting off extra ones without
  // rounding: "5" becomes 500000 and "1234567" becomes 123456.
  for (std::size_t i = 0; i < 6; ++i) micro = micro * 10 + (i < p->fraction.size() ? p->fraction[i] - '0' : 0);
  t.microsecond = micro;
  if (p->tz_offset) {
    std::int32_t seconds = p->tz_hour * 3600 + p->tz_minute * 60;
    // The offset must stay under one day: "+23:59" is 86340 seconds and passes, "+24" is 86400 and
    // is refused.
    if (seconds >= 86400) {
      error = "the UTC offset is out of range";
      return false;
    }
    t.utc_offset_seconds = p->tz_negative ? -seconds : seconds;
  } else if (p->has_tz) {
    t.utc_offset_seconds = 0;
  }
  out = Value::timestamp(t);
  return true;
}

// ---------------------------------------------------------------------------
// Binary: lenient base64, as safe loaders decode it (characters outside
// the alphabet are skipped, decoding stops at complete padding).

int base64_digit(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool construct_binary(std::string_view text, Value& out, std::string& error) {
  std::string bytes;
  bytes.reserve(text.size() * 3 / 4);
  int quad = 0, pads = 0;
  unsigned left = 0;
  // The whole text is checked before decoding starts. Decoding can return early at the padding,
  // and a non-ASCII character after that point would otherwise go unnoticed.
  for (unsigned char c : text) {
    if (c >= 0x80) {
      error = "binary data must be ASCII text";
      return false;
    }
  }
  for (unsigned char c : text) {
    if (c == '=') {
      // Padding counts only once a group has two digits, since fewer hold no full byte; pads is
      // not even incremented before that. In "TQ==" the group stands at 2, so the first sign makes
      // 3 and the second makes 4, which ends decoding. Anything after that is ignored.
      if (quad >= 2 && quad + ++pads >= 4) {
        out = Value::bytes(std::move(bytes));
        return true;
      }
      continue;
    }
    int d = base64_digit(c);
    if (d < 0) continue;
    // A digit after an incomplete run of padding resumes the group, and the signs seen so far no
    // longer count.
    pads = 0;
    // quad is the number of digits seen in the current group of four, and left holds the low bits
    // not yet written. "TWFu" has digits 19, 22, 5 and 46: 19 << 2 | 1 = 77, then 6 << 4 | 1 = 97,
    // then 1 << 6 | 46 = 110, which are the bytes of "Man".
    switch (quad) {
      case 0:
        quad = 1;
        left = static_cast<unsigned>(d);
        break;
      case 1:
        quad = 2;
        bytes += static_cast<char>((left << 2) | (static_cast<unsigned>(d) >> 4));
        left = static_cast<unsigned>(d) & 0x0f;
        break;
      case 2:
        quad = 3;
        bytes += static_cast<char>((left << 4) | (static_cast<unsigned>(d) >> 2));
        left = static_cast<unsigned>(d) & 0x03;
        break;
      default:
        quad = 0;
        bytes += static_cast<char>((left << 6) | static_cast<unsigned>(d));
        left = 0;
        break;
    }
  }
  // The text ended inside a group without enough padding. Empty text, or text with no alphabet
  // characters, never starts a group and gives empty bytes.
  if (quad != 0) {
    error = "binary data is not valid base64 (incorrect padding)";
    return false;
  }
  out = Value::bytes(std::move(bytes));
  return true;
}

bool construct_bool(std::string_view text, Value& out, std::string& error) {
  std::string lower;
  lower.reserve(text.size());
  for (char c : text) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  if (lower == "yes" || lower == "true" || lower == "on") {
    out = Value::boolean(true);
  } else if (lower == "no" || lower == "false" || lower == "off") {
    out = Value::boolean(false);
  } else {
    error = "the text is not a boolean";
    return false;
  }
  return true;
}

}  // namespace

YamlTag tag_from_text(std::string_view tag) {
  // substr shortens its count to what is there, so a tag shorter than the prefix compares unequal
  // and does not throw.
  if (tag.substr(0, kTagPrefix.size()) != kTagPrefix) return YamlTag::unknown;
  std::string_view name = tag.substr(kTagPrefix.size());
  if (name == "str") return YamlTag::str;
  if (name == "map") return YamlTag::map;
  if (name == "seq") return YamlTag::seq;
  if (name == "int") return YamlTag::integer;
  if (name == "float") return YamlTag::floating;
  if (name == "bool") return YamlTag::boolean;
  if (name == "null") return YamlTag::null;
  if (name == "timestamp") return YamlTag::timestamp;
  if (name == "binary") return YamlTag::binary;
  if (name == "omap") return YamlTag::omap;
  if (name == "pairs") return YamlTag::pairs;
  if (name == "set") return YamlTag::set;
  if (name == "merge") return YamlTag::merge;
  if (name == "value") return YamlTag::value;
  return YamlTag::unknown;
}

// The views refer to string literals and stay valid for the life of the program. The switch has no
// default, and unknown leaves it to reach the last return.
std::string_view tag_text(YamlTag tag) {
  switch (tag) {
    case YamlTag::null:
      return "tag:yaml.org,2002:null";
    case YamlTag::boolean:
      return "tag:yaml.org,2002:bool";
    case YamlTag::integer:
      return "tag:yaml.org,2002:int";
    case YamlTag::floating:
      return "tag:yaml.org,2002:float";
    case YamlTag::timestamp:
      return "tag:yaml.org,2002:timestamp";
    case YamlTag::binary:
      return "tag:yaml.org,2002:binary";
    case YamlTag::str:
      return "tag:yaml.org,2002:str";
    case YamlTag::seq:
      return "tag:yaml.org,2002:seq";
    case YamlTag::map:
      return "tag:yaml.org,2002:map";
    case YamlTag::omap:
      return "tag:yaml.org,2002:omap";
    case YamlTag::pairs:
      return "tag:yaml.org,2002:pairs";
    case YamlTag::set:
      return "tag:yaml.org,2002:set";
    case YamlTag::merge:
      return "tag:yaml.org,2002:merge";
    case YamlTag::value:
      return "tag:yaml.org,2002:value";
    case YamlTag::indicator:
      return "tag:yaml.org,2002:yaml";
    case YamlTag::unknown:
      break;
  }
  return "unknown";
}

// A text that is only a line break fails the size test and stays text; cutting it down to nothing
// would turn it into null.
YamlTag resolve_plain_scalar(std::string_view text) {
  YamlTag tag = resolve_exact(text);
  // A final line break (possible only in a quoted scalar tagged "!") is
  // ignored; the first character, and so the candidate tags, stay the same.
  if (tag == YamlTag::str && text.size() > 1 && text.back() == '\n')
    return resolve_exact(text.substr(0, text.size() - 1));
  return tag;
}

// `out` is meaningful only when this returns true, and `error` is written only on failure. The
// null tag ignores the text entirely, whatever it holds. Collection tags, and the merge, value and
// indicator tags, have no conversion here and end in the default error.
bool construct_scalar(YamlTag tag, std::string_view text, Value& out, std::string& error) {
  switch (tag) {
    case YamlTag::null:
      out = Value();
      return true;
    case YamlTag::boolean:
      return construct_bool(text, out, error);
    case YamlTag::integer:
      return construct_int(text, out, error);
    case YamlTag::floating:
      return construct_float(text, out, error);
    case YamlTag::timestamp:
      return construct_timestamp(text, out, error);
    case YamlTag::binary:
      return construct_binary(text, out, error);
    case YamlTag::str:
      out = Value::text(std::string(text));
      return true;
    default:
      error = "no scalar constructor for the tag";
      return false;
  }
}

}  // namespace tembro
