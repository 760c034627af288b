#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "core/models/diagnostic.h"
#include "core/models/value.h"
#include "core/rules/schema/building_blocks.h"

namespace tembro {

/// The keys a schema node may hold.
inline constexpr std::array<std::string_view, 10> SCHEMA_ALLOWED_FIELDS = {
    "type", "properties", "items", "required", "nullable", "enum", "format", "description", "example", "$ref"};
/// The seven node types, exact and case-sensitive.
inline constexpr std::array<std::string_view, 7> JSON_SCHEMA_TYPES = {"array",  "boolean", "integer", "null",
                                                                      "number", "object",  "string"};
/// Keys a `$ref` node must not hold, in the order they are reported.
inline constexpr std::array<std::string_view, 5> REF_FORBIDDEN_INLINE_FIELDS = {"type", "properties", "items", "enum",
                                                                                "example"};

class ExampleChecker;

/// Checks one schema node (a mapping) found at `field`, appending findings in order.
/// Unknown keys of this node use `unknown_field_code`; nested nodes always use
/// SCHEMA_UNKNOWN_FIELD.
void check_body_schema(FindingSink& sink, ExampleChecker& examples, const FieldPath& field, const Value& node,
                       std::string_view unknown_field_code = SCHEMA_UNKNOWN_FIELD);
/// The reference checks of a node that holds `$ref`.
void check_ref_schema_node(FindingSink& sink, const FieldPath& field, const Value& node);
/// Shorthand reference text: "$" followed by a model name.
void check_shorthand_ref(FindingSink& sink, const FieldPath& field, const Value& text);

/// True when the node has the strict reference shape: keys among `$ref`, `required`
/// and `description`; `$ref` text; `required` absent, null, boolean or a lenient
/// boolean (0, 1, or in any case 0, 1, f, t, n, y, no, yes, off, on, false, true);
/// `description` absent, null or text.
bool has_strict_ref_shape(const Value& node);

// The same checks as stand-alone rules returning their findings.
std::vector<ValidationDiagnostic> validate_body_schema(std::string_view relpath, std::string_view field,
                                                       const Value& node,
                                                       std::string_view unknown_field_code = SCHEMA_UNKNOWN_FIELD);
std::vector<ValidationDiagnostic> validate_ref_schema_node(std::string_view relpath, std::string_view field,
                                                           const Value& node);
std::vector<ValidationDiagnostic> validate_shorthand_ref(std::string_view relpath, std::string_view field,
                                                         const Value& text);

}  // namespace tembro
