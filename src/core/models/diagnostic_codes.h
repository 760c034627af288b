#pragma once

#include <string>
#include <string_view>

#include "core/models/diagnostic.h"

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

}  // namespace tembro
