#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/models/value.h"

namespace tembro {

inline constexpr std::string_view OPERATION_INTENT_FIELD = "intent";
inline constexpr std::string_view OPERATION_ACCESS_PATTERN_FIELD = "access_pattern";

inline constexpr std::string_view OPERATION_INTENT_VALUES[] = {"read", "write"};
inline constexpr std::string_view ACCESS_PATTERN_VALUES[] = {"both", "none", "cached", "imperative"};

/// The access patterns an intent allows.
struct IntentAccessPatterns {
  std::string_view intent;
  std::span<const std::string_view> access_patterns;
};
inline constexpr std::string_view READ_ACCESS_PATTERNS[] = {"both", "none", "cached", "imperative"};
inline constexpr std::string_view WRITE_ACCESS_PATTERNS[] = {"imperative", "none"};
inline constexpr IntentAccessPatterns OPERATION_ACCESS_PATTERN_COMPATIBILITY[] = {
    {"read", READ_ACCESS_PATTERNS},
    {"write", WRITE_ACCESS_PATTERNS},
};

/// The access patterns allowed for a normalised intent; empty for an unknown intent.
std::span<const std::string_view> allowed_access_patterns(std::string_view intent);

/// (field name, message) pairs; the intent entry, when present, comes first.
using FieldMessages = std::vector<std::pair<std::string, std::string>>;

/// Text trimmed and lower-cased; absent for a missing value or one that is not text.
std::optional<std::string> normalize_operation_metadata_value(const Value* value);

/// "Field '{field}' must be non-empty when provided." for each text value that
/// is blank. Values that are missing (nullptr) or not text are skipped.
FieldMessages collect_operation_metadata_empty_value_errors(const Value* intent, const Value* access_pattern);

/// The empty-value message, or "Field '{field}' must be one of: {values}." for a
/// value outside its vocabulary (values sorted, joined by ", ").
FieldMessages collect_operation_metadata_allowed_value_errors(const Value* intent, const Value* access_pattern);

/// When both values are known and the access pattern is not allowed for the
/// intent: one `access_pattern` entry "Field 'access_pattern' is incompatible
/// with intent '{intent}'. Allowed values: {allowed}." (allowed sorted).
FieldMessages collect_operation_metadata_compatibility_errors(const Value* intent, const Value* access_pattern);

}  // namespace tembro
