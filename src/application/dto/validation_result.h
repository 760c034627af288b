#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/models/contract.h"
#include "core/models/diagnostic.h"

namespace tembro {

/// What one validation run found: the operations that passed the schema stage
/// and every diagnostic, sorted by location and normalised code.
struct ValidationResult {
  std::vector<Operation> operations;
  std::vector<ValidationDiagnostic> diagnostics;
  /// Every file checked, relative to the contracts directory and to the shared
  /// models directory, with forward slashes, in reading order.
  std::vector<std::string> contract_files;
  std::vector<std::string> model_files;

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
