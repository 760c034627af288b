#pragma once

#include <cstddef>
#include <vector>

#include "core/models/contract.h"
#include "core/models/diagnostic.h"

namespace tembro {

/// What one validation run found: the operations that passed the schema stage
/// and every diagnostic, sorted by location and normalised code.
struct ValidationResult {
  std::vector<Operation> operations;
  std::vector<ValidationDiagnostic> diagnostics;

  /// Diagnostics whose severity is exactly "error".
  std::size_t error_count() const;
  /// Diagnostics whose severity is exactly "warning".
  std::size_t warning_count() const;
  bool has_errors() const { return error_count() > 0; }
};

/// Stable sort by location, then normalised code, both by code point; equal keys
/// keep the order in which the stages produced them.
void sort_validation_diagnostics(std::vector<ValidationDiagnostic>& diagnostics);

}  // namespace tembro
