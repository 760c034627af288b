#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/models/diagnostic.h"
#include "core/models/value.h"

namespace tembro {

/// Namespaces a diagnostic code may carry in front of its first ".".
inline constexpr std::string_view KNOWN_CODE_NAMESPACES[] = {"config", "runtime", "generation", "validation",
                                                             "compatibility"};

/// Trimmed, every "_" and blank turned into "-", lower-cased.
std::string kebab_case(std::string_view text);

/// The code as JSON output writes it: "{namespace}.{kebab suffix}" when the code
/// starts with a known namespace and a non-blank suffix, otherwise
/// "{default_namespace}.{kebab code}".
std::string normalize_code(std::string_view raw_code, std::string_view default_namespace);

/// The validation code normalised with the default namespace "validation".
std::string normalized_code(const ValidationDiagnostic& diagnostic);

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
