#pragma once

#include <string>
#include <string_view>

#include "core/models/value.h"

namespace tembro {

inline constexpr std::string_view AUTH_MODE_PUBLIC = "public";
inline constexpr std::string_view AUTH_MODE_BEARER = "bearer";
/// In this order; generated code relies on it.
inline constexpr std::string_view SUPPORTED_AUTH_MODES[] = {AUTH_MODE_PUBLIC, AUTH_MODE_BEARER};
inline constexpr std::string_view DEFAULT_AUTH_MODE = AUTH_MODE_PUBLIC;

/// The supported modes sorted and joined by ", ": "bearer, public".
std::string supported_auth_modes_text();

/// The OpenAPI security requirement per mode: `bearer` maps to
/// [{"bearerAuth": []}]; `public` has no entry.
extern const Value AUTH_SECURITY_BY_MODE;

/// The text form of the value (as Python's str() writes scalars), trimmed and lower-cased.
std::string normalize_auth_mode(const Value& value);
std::string normalize_auth_mode(std::string_view value);

/// The normalised mode when it is supported; otherwise throws
/// `InvalidValueError` "Unsupported auth mode: {normalised}".
std::string canonicalize_auth_mode(const Value& value);
std::string canonicalize_auth_mode(std::string_view value);

}  // namespace tembro
