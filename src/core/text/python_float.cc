/*
 * Formats a double the way Python prints it, by taking the shortest scientific digits from
 * to_chars and placing the decimal point by hand.
 */
#include "core/text/python_float.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace tembro {

std::string python_float_repr(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";

  // Shortest round-trip digits, then laid out as repr does: positional while
  // the decimal exponent lies in [-4, 16), scientific otherwise.
  char buf[64];
  auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(result.ptr - buf));
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  std::size_t e = sci.find('e');
  std::string digits;
  // Dropping the dot turns 1.5e+01 into digits 15 and exponent 1.
  for (char ch : sci.substr(0, e)) {
    if (ch != '.') digits += ch;
  }
  int exponent = 0;
  // from_chars rejects a leading plus, so it is stepped over.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
  if (digits == "0") exponent = 0;

  if (exponent < -4 || exponent >= 16) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    int magnitude = std::abs(exponent);
    // Python writes at least two exponent digits: 9e-05.
    if (magnitude < 10) out += '0';
    out += std::to_string(magnitude);
    return out;
  }
  if (exponent < 0) {
    out += "0.";
    // For 0.00015 the exponent is -4, so three zeros precede 15.
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
    return out;
  }
  // Counts the digits before the point: 1500 has digits 15 and exponent 3, so two zeros are added,
  // then .0.
  const std::size_t point = static_cast<std::size_t>(exponent) + 1;
  if (digits.size() <= point) {
    out += digits;
    out.append(point - digits.size(), '0');
    out += ".0";
  } else {
    out += digits.substr(0, point);
    out += '.';
    out += digits.substr(point);
  }
  return out;
}

}  // namespace tembro
