#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/models/value.h"

namespace tembro {

/// One finding about the contracts. `context`, when present, is a mapping with text keys.
struct ValidationDiagnostic {
  std::string code;
  std::string severity;  // "error" or "warning"
  std::string message;
  std::string location;
  std::string rule;
  std::optional<Value> context;
};

/// One finding about planned or applied changes. `context` is canonicalised when the record is made.
struct GenerationDiagnostic {
  std::string code;
  std::string location;
  std::string detail;
  std::string message;
  Value context = Value::map({});
};

/// One finding of the compatibility classification.
struct CompatibilityDiagnostic {
  std::string category;
  std::string code;
  std::string location;
  std::string detail;
};

}  // namespace tembro
