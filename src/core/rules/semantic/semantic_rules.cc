/*
 * Runs the semantic checks in a fixed sequence and joins their findings into one list. Checks of a
 * single operation go first, in parallel, followed by those comparing operations with each other
 * and last by those that need the source documents.
 */
#include "core/rules/semantic/semantic_rules.h"

#include <iterator>

#include "core/parallel/in_parallel.h"
#include "core/rules/semantic/semantic_steps.h"

namespace tembro {
namespace {

void append(std::vector<ValidationDiagnostic>& out, std::vector<ValidationDiagnostic> more) {
  out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

}  // namespace

std::vector<ValidationDiagnostic> validate_operation_semantics(const Operation& operation) {
  auto out = validate_operation_metadata_semantics(operation);
  append(out, validate_success_response_semantics(operation));
  return out;
}

std::vector<ValidationDiagnostic> validate_semantic_rules(const std::vector<Operation>& operations,
                                                          const std::vector<ContractDocument>* operation_documents,
                                                          const std::vector<ContractDocument>* shared_model_documents) {
  // The checks of one operation run on every core; their findings are taken in operation order.
  std::vector<std::vector<ValidationDiagnostic>> per_operation(operations.size());
  // Each task writes only slot i of a vector sized beforehand, so the slots need no lock.
  in_parallel(operations.size(), [&](std::size_t i) {
    per_operation[i] = validate_operation_semantics(operations[i]);
    // The id check is added here and not in `validate_operation_semantics`, so direct callers of
    // that function do not get it.
    if (auto invalid = check_operation_id_format(operations[i])) per_operation[i].push_back(std::move(*invalid));
  });
  std::vector<ValidationDiagnostic> out;
  for (auto& findings : per_operation) append(out, std::move(findings));
  append(out, collect_duplicate_operation_diagnostics(operations));
  append(out, collect_duplicate_endpoint_diagnostics(operations));
  // An empty list still counts as given; a single nullptr skips the whole group.
  if (operation_documents != nullptr && shared_model_documents != nullptr) {
    append_shared_model_semantics(operations, *operation_documents, *shared_model_documents, out);
  }
  return out;
}

}  // namespace tembro
