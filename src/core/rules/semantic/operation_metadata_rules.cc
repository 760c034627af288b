/*
 * Runs two metadata collectors over one operation's `intent` and `access_pattern` and wraps each
 * (field, message) pair they return in an error diagnostic. The location is the contract path plus
 * the field, so a finding on `intent` in `a/b.yaml` points at `a/b.yaml:intent`. Both loops share
 * the same two converted values.
 */
#include <optional>

#include "core/rules/contracts/operation_metadata.h"
#include "core/rules/semantic/semantic_rules.h"

namespace tembro {
namespace {

std::optional<Value> as_value(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return Value::text(*text);
}

// An absent field becomes nullptr for the collectors. The result points into `value`, so the
// optional has to outlive its use.
const Value* pointer(const std::optional<Value>& value) { return value ? &*value : nullptr; }

}  // namespace

std::vector<ValidationDiagnostic> validate_operation_metadata_semantics(const Operation& operation) {
  const std::string relpath = operation.contract_relpath.generic_string();
  const std::optional<Value> intent = as_value(operation.contract.intent);
  const std::optional<Value> access_pattern = as_value(operation.contract.access_pattern);

  std::vector<ValidationDiagnostic> out;
  for (auto& [field, message] :
       collect_operation_metadata_allowed_value_errors(pointer(intent), pointer(access_pattern))) {
    out.push_back(ValidationDiagnostic{std::string(SEMANTIC_INVALID_OPERATION_METADATA_VALUE), "error",
                                       std::move(message), relpath + ":" + field,
                                       std::string(RULE_OPERATION_METADATA_ALLOWED_VALUE), std::nullopt});
  }
  for (auto& [field, message] :
       collect_operation_metadata_compatibility_errors(pointer(intent), pointer(access_pattern))) {
    out.push_back(ValidationDiagnostic{std::string(SEMANTIC_INCOMPATIBLE_OPERATION_METADATA), "error",
                                       std::move(message), relpath + ":" + field,
                                       std::string(RULE_OPERATION_METADATA_COMPATIBILITY), std::nullopt});
  }
  return out;
}

}  // namespace tembro
