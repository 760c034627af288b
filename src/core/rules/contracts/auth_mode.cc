/*
 * Auth modes are compared in a single spelling: normalising trims and lower-cases, and
 * canonicalising then looks the result up in the supported list and throws when it is absent. The
 * Value overloads first turn the value into text and then hand it to the string_view overloads, so
 * both kinds of input follow the same path.
 */
#include "core/rules/contracts/auth_mode.h"

#include <algorithm>
#include <vector>

#include "core/models/errors.h"
#include "core/models/python_text.h"
#include "core/text/unicode.h"

namespace tembro {
namespace {

Value security_by_mode() {
  Value bearer_requirement = Value::map({{Value::text("bearerAuth"), Value::list({})}});
  return Value::map({{Value::text(std::string(AUTH_MODE_BEARER)), Value::list({bearer_requirement})}});
}

}  // namespace

const Value AUTH_SECURITY_BY_MODE = security_by_mode();

std::string supported_auth_modes_text() {
  // Sorts a copy, since the order of the constant itself matters to generated code.
  std::vector<std::string_view> modes(std::begin(SUPPORTED_AUTH_MODES), std::end(SUPPORTED_AUTH_MODES));
  std::sort(modes.begin(), modes.end());
  std::string out;
  for (std::size_t i = 0; i < modes.size(); ++i) {
    if (i) out += ", ";
    out += modes[i];
  }
  return out;
}

std::string normalize_auth_mode(std::string_view value) { return to_lower(trim(value)); }

std::string normalize_auth_mode(const Value& value) { return normalize_auth_mode(python_str(value)); }

std::string canonicalize_auth_mode(std::string_view value) {
  std::string mode = normalize_auth_mode(value);
  if (std::find(std::begin(SUPPORTED_AUTH_MODES), std::end(SUPPORTED_AUTH_MODES), mode) ==
      std::end(SUPPORTED_AUTH_MODES)) {
    // The message carries the normalised mode, so " Basic " is reported as "basic".
    throw InvalidValueError("Unsupported auth mode: " + mode);
  }
  return mode;
}

std::string canonicalize_auth_mode(const Value& value) { return canonicalize_auth_mode(python_str(value)); }

}  // namespace tembro
