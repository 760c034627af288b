#pragma once

#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "core/models/diagnostic.h"
#include "core/models/value.h"
#include "core/rules/schema/building_blocks.h"
#include "core/rules/schema/schema_example.h"

namespace tembro {

inline constexpr std::array<std::string_view, 4> ERROR_ALLOWED_FIELDS = {"code", "http_status", "body", "example"};

/// Folds an error item's short `example` into its `body`: the item without
/// `example`, whose mapping body holds the short example unless it had its own.
/// Two different examples give a conflict finding and the body's own is kept.
Value fold_error_example(FindingSink& sink, const FieldPath& prefix, const Value& error_item);

/// Checks an `errors` list, appending findings; returns the normalised items
/// (mappings only, in list order).
std::vector<Value> check_error_section(FindingSink& sink, ExampleChecker& examples, const Value& errors);

/// True when every character of the text is upper-case (the Unicode Uppercase
/// property), a digit (numeric type decimal or digit) or an underscore.
bool is_upper_snake_case(std::string_view text);

// Stand-alone forms.
Value normalize_error_example(std::string_view relpath, std::string_view prefix, const Value& error_item,
                              std::vector<ValidationDiagnostic>& diagnostics);
std::pair<std::vector<Value>, std::vector<ValidationDiagnostic>> validate_error_section(std::string_view relpath,
                                                                                        const Value& errors);

}  // namespace tembro
