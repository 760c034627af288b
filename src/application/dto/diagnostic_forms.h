#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/models/diagnostic.h"
#include "core/models/diagnostic_codes.h"  // the code forms, for the callers of the JSON forms
#include "core/models/value.h"

namespace tembro {

/// Keys as text in ascending code-point order, entries whose value is null
/// dropped, values unchanged. Absent, empty or non-mapping input gives an empty mapping.
Value canonical_context(const std::optional<Value>& context);

/// A generation diagnostic whose context is already canonical.
GenerationDiagnostic make_generation_diagnostic(std::string code, std::string location, std::string detail = {},
                                                std::string message = {},
                                                const std::optional<Value>& context = std::nullopt);

/// The unified JSON form: code, severity, location, message, category, source,
/// rule, then context only when the record has a non-empty one.
Value unified_diagnostic(const ValidationDiagnostic& diagnostic, std::string_view source = "validate-service");

/// The unified JSON form: code, severity ("error"), location, message, category,
/// source, then detail and context only when not empty.
Value unified_diagnostic(const GenerationDiagnostic& diagnostic, std::string_view source = "generate-service");

/// The unified JSON form: code, severity (from the category), location, message,
/// category ("compatibility"), source, then detail only when not empty.
Value unified_diagnostic(const CompatibilityDiagnostic& diagnostic, std::string_view source);

}  // namespace tembro
