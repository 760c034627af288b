#include "core/rules/semantic/semantic_rules.h"

namespace tembro {

std::vector<ValidationDiagnostic> validate_operation_metadata_semantics(const Operation&) { return {}; }

std::vector<ValidationDiagnostic> validate_success_response_semantics(const Operation&) { return {}; }

std::vector<ValidationDiagnostic> validate_operation_semantics(const Operation& operation) {
  auto out = validate_operation_metadata_semantics(operation);
  auto response = validate_success_response_semantics(operation);
  out.insert(out.end(), response.begin(), response.end());
  return out;
}

std::vector<ValidationDiagnostic> validate_semantic_rules(const std::vector<Operation>& operations,
                                                          const std::vector<ContractDocument>*,
                                                          const std::vector<ContractDocument>*) {
  std::vector<ValidationDiagnostic> out;
  for (const auto& operation : operations) {
    auto found = validate_operation_semantics(operation);
    out.insert(out.end(), found.begin(), found.end());
  }
  return out;
}

}  // namespace tembro
