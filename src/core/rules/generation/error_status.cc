/*
 * Reads the code and HTTP status of an error entry whose fields may be missing or of an unexpected
 * kind. Neither reader reports a problem: a missing code becomes empty text and an unreadable
 * status becomes the default. The status is not held to the HTTP range, so values such as 0 or -5
 * come through.
 */
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/models/python_text.h"
#include "core/rules/generation/naming.h"
#include "core/text/unicode.h"

namespace tembro {

namespace {

constexpr std::int64_t DEFAULT_ERROR_HTTP_STATUS = 500;

// An optionally signed run of decimal digits and nothing else.
std::int64_t status_from_text(std::string_view text) {
  text = trim(text);
  if (text.empty()) return DEFAULT_ERROR_HTTP_STATUS;
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // One sign has been taken off by now, so a lone "+" or a doubled sign as in "--5" reads as the
  // default.
  if (text.empty() || text.front() == '+' || text.front() == '-') return DEFAULT_ERROR_HTTP_STATUS;
  std::uint64_t magnitude = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  // from_chars stops at the first character that is not a digit, so the end is checked too;
  // otherwise "404x" would read as 404.
  if (error != std::errc() || end != text.data() + text.size()) return DEFAULT_ERROR_HTTP_STATUS;
  // Checked before the cast, so that neither the conversion nor the negation can overflow.
  if (magnitude > static_cast<std::uint64_t>(INT64_MAX)) return DEFAULT_ERROR_HTTP_STATUS;
  const auto value = static_cast<std::int64_t>(magnitude);
  return negative ? -value : value;
}

}  // namespace

std::string error_code(const Value& entry) {
  const Value* code = entry.find("code");
  if (code == nullptr) return {};
  // A code that is not text is converted, so the integer 42 reads as "42".
  const std::string text = python_str(*code);
  return std::string(trim(text));
}

// Statuses too large for 64 bits, and non-finite floats, have no integer
// form here and read as the default like any other unreadable status.
std::int64_t http_status(const Value& entry) {
  const Value* status = entry.find("http_status");
  if (status == nullptr) return DEFAULT_ERROR_HTTP_STATUS;
  switch (status->kind()) {
    case ValueKind::Bool:
      return status->as_bool() ? 1 : 0;
    case ValueKind::Int:
      return status->int_fits_64() ? status->as_int() : DEFAULT_ERROR_HTTP_STATUS;
    case ValueKind::Float: {
      // Drops the fraction towards zero: 404.9 reads as 404.
      const double truncated = std::trunc(status->as_float());
      // The bounds are 2^63 and -2^63. The upper one does not fit in 64 signed bits and the lower
      // one does, hence >= and <. Casting a double outside that range is undefined behaviour.
      if (!std::isfinite(truncated) || truncated >= 9.2233720368547758e18 || truncated < -9.2233720368547758e18) {
        return DEFAULT_ERROR_HTTP_STATUS;
      }
      return static_cast<std::int64_t>(truncated);
    }
    case ValueKind::Text:
      return status_from_text(status->as_text());
    default:
      return DEFAULT_ERROR_HTTP_STATUS;
  }
}

}  // namespace tembro
