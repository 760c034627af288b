#pragma once

#include <string>
#include <string_view>

#include "core/models/value.h"

namespace tembro {

// Codes of the schema stage. The first six are shown as written on the console
// and normalised to kebab case in JSON; the request codes are already namespaced.
inline constexpr std::string_view SCHEMA_INVALID_YAML = "SCHEMA_INVALID_YAML";
inline constexpr std::string_view SCHEMA_ROOT_NOT_MAPPING = "SCHEMA_ROOT_NOT_MAPPING";
inline constexpr std::string_view SCHEMA_MISSING_FIELD = "SCHEMA_MISSING_FIELD";
inline constexpr std::string_view SCHEMA_INVALID_TYPE = "SCHEMA_INVALID_TYPE";
inline constexpr std::string_view SCHEMA_INVALID_VALUE = "SCHEMA_INVALID_VALUE";
inline constexpr std::string_view SCHEMA_UNKNOWN_FIELD = "SCHEMA_UNKNOWN_FIELD";
inline constexpr std::string_view REQUEST_UNKNOWN_FIELD = "validation.request-unknown-field";
inline constexpr std::string_view REQUEST_PATH_MISMATCH = "validation.request-path-mismatch";
inline constexpr std::string_view MISSING_REQUEST_PATH = "validation.missing-request-path";
inline constexpr std::string_view DUPLICATE_PATH_PLACEHOLDER = "validation.duplicate-path-placeholder";

// Rule ids of the schema stage.
inline constexpr std::string_view RULE_PARSE = "schema.yaml.parse";
inline constexpr std::string_view RULE_ROOT_SHAPE = "schema.contract.root";
inline constexpr std::string_view RULE_REQUIRED_FIELD = "schema.contract.required_field";
inline constexpr std::string_view RULE_FIELD_TYPE = "schema.contract.field_type";
inline constexpr std::string_view RULE_FIELD_VALUE = "schema.contract.field_value";
inline constexpr std::string_view RULE_FIELD_UNKNOWN = "schema.contract.unknown_field";

inline constexpr std::string_view SEVERITY_ERROR = "error";

/// The kinds a contract field may be required to have.
enum class ExpectedKind { object, array, str, integer, boolean };

/// The name of an expected kind in messages: "object", "array", "str", "int", "bool".
std::string_view type_name(ExpectedKind kind);

/// The name of the kind of a value as read from YAML: "str", "int", "float", "bool",
/// "NoneType", "list", "dict", "set", "date", "datetime", "bytes".
std::string_view found_type_name(const Value& value);

/// True when the value has the kind; for `integer`, booleans count as integers.
bool has_kind(const Value& value, ExpectedKind kind);

/// The forward-slash form of a relative path.
std::string location(std::string_view relpath);

}  // namespace tembro
