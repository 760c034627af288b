/*
 * Checks how operations are identified: the spelling of an id, ids used more than once, and method
 * and path pairs used more than once. The format check looks at one operation at a time, while the
 * two duplicate checks group the whole list in an ordered map and report each group of two or more
 * once. Their findings therefore come out in ascending key order, whatever the input order.
 */
#include <algorithm>
#include <map>
#include <utility>

#include "core/rules/semantic/semantic_rules.h"
#include "core/rules/semantic/semantic_steps.h"

namespace tembro {
namespace {

// Sorting makes the joined text the same for a group however its operations were ordered.
std::string joined_sorted_relpaths(const std::vector<const Operation*>& group) {
  std::vector<std::string> paths;
  paths.reserve(group.size());
  for (const Operation* operation : group) paths.push_back(operation->contract_relpath.generic_string());
  std::sort(paths.begin(), paths.end());
  std::string out;
  for (const auto& path : paths) {
    if (!out.empty()) out += ',';
    out += path;
  }
  return out;
}

}  // namespace

// The emptiness test guards `front`. "get_user2" passes, while "2get", "_get" and "getUser" fail;
// the explicit ranges also reject non-ASCII letters regardless of locale.
bool matches_operation_id_pattern(std::string_view id) {
  if (id.empty() || id.front() < 'a' || id.front() > 'z') return false;
  return std::all_of(id.begin(), id.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

std::optional<ValidationDiagnostic> check_operation_id_format(const Operation& operation) {
  if (matches_operation_id_pattern(operation.operation_id)) return std::nullopt;
  return ValidationDiagnostic{
      std::string(SEMANTIC_INVALID_OPERATION_ID),
      "error",
      "Invalid operation_id '" + operation.operation_id + "'. Use lower_snake_case with leading letter.",
      operation.contract_relpath.generic_string(),
      std::string(RULE_OPERATION_ID_FORMAT),
      std::nullopt};
}

std::vector<ValidationDiagnostic> collect_duplicate_operation_diagnostics(const std::vector<Operation>& operations) {
  // The groups hold pointers into `operations`, so the list must not change while they are in use;
  // they end with this function.
  std::map<std::string, std::vector<const Operation*>> by_id;
  for (const auto& operation : operations) by_id[operation.operation_id].push_back(&operation);
  std::vector<ValidationDiagnostic> out;
  for (const auto& [id, group] : by_id) {
    if (group.size() < 2) continue;
    out.push_back(ValidationDiagnostic{std::string(SEMANTIC_DUPLICATE_OPERATION_ID), "error",
                                       "Duplicate operation_id '" + id + "'.", joined_sorted_relpaths(group),
                                       std::string(RULE_OPERATION_ID_UNIQUE), std::nullopt});
  }
  return out;
}

std::vector<ValidationDiagnostic> collect_duplicate_endpoint_diagnostics(const std::vector<Operation>& operations) {
  // Method and path are compared exactly as the contract holds them, so "/users/{id}" and
  // "/users/{user_id}" are two different signatures.
  std::map<std::pair<std::string, std::string>, std::vector<const Operation*>> by_signature;
  for (const auto& operation : operations) {
    by_signature[{operation.contract.method, operation.contract.path}].push_back(&operation);
  }
  std::vector<ValidationDiagnostic> out;
  for (const auto& [signature, group] : by_signature) {
    if (group.size() < 2) continue;
    // Three operations on one signature give one finding with three paths, not one finding per
    // pair.
    out.push_back(
        ValidationDiagnostic{std::string(SEMANTIC_DUPLICATE_ENDPOINT_SIGNATURE), "error",
                             "Duplicate endpoint signature '" + signature.first + " " + signature.second + "'.",
                             joined_sorted_relpaths(group), std::string(RULE_ENDPOINT_SIGNATURE_UNIQUE), std::nullopt});
  }
  return out;
}

}  // namespace tembro
