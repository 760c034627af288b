/*
 * Writes scalar values as text in Python's style. A float is first printed in scientific form,
 * then split into sign, digits and exponent, and laid out again from those parts, so no step after
 * the first rounds anything.
 */
#include "core/rules/contracts/text_form.h"

#include <charconv>
#include <cmath>

namespace tembro {

std::string float_text_form(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  char buf[64];
  // Without a precision argument, to_chars gives the fewest digits that read back as the same
  // double. That is at most 17 digits, so the buffer always has room.
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::string out;
  if (sci[0] == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  // For 1.5 the text "1.5e+00" gives digits "15" and exponent 0.
  std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  int exponent = 0;
  std::string_view exponent_text = sci.substr(e + 1);
  // from_chars accepts a minus sign but not a plus, so the plus has to go first.
  if (exponent_text[0] == '+') exponent_text.remove_prefix(1);
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
  const int ndigits = static_cast<int>(digits.size());
  if (exponent >= -4 && exponent < 16) {
    const int point = exponent + 1;  // digits before the decimal point
    if (point <= 0) {
      // For 0.0001 the exponent is -4 and point is -3, so three zeros go before the digit "1".
      out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (point >= ndigits) {
      // For 100.0 the digits are "1" and point is 3: two zeros are added, then ".0", giving
      // "100.0".
      out += digits + std::string(static_cast<std::size_t>(point - ndigits), '0') + ".0";
    } else {
      out += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    }
    return out;
  }
  out += digits[0];
  if (ndigits > 1) out += "." + digits.substr(1);
  out += exponent < 0 ? "e-" : "e+";
  const int magnitude = exponent < 0 ? -exponent : exponent;
  // The exponent has at least two digits, as in "1e-05".
  if (magnitude < 10) out += '0';
  out += std::to_string(magnitude);
  return out;
}

std::string value_text_form(const Value& value) {
  switch (value.kind()) {
    case ValueKind::Null:
      return "None";
    case ValueKind::Bool:
      return value.as_bool() ? "True" : "False";
    case ValueKind::Int:
      return value.int_decimal();
    case ValueKind::Float:
      return float_text_form(value.as_float());
    case ValueKind::Text:
      return value.as_text();
    default:
      return std::string(value_kind_name(value.kind()));
  }
}

}  // namespace tembro
