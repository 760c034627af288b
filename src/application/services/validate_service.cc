#include "application/services/validate_service.h"

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "application/dto/resolved_paths.h"
#include "core/parallel/in_parallel.h"
#include "core/rules/contracts/operation_id.h"
#include "core/rules/schema/contract_schema.h"
#include "core/rules/semantic/semantic_rules.h"

namespace tembro {

namespace {

void append(std::vector<ValidationDiagnostic>& into, std::vector<ValidationDiagnostic>&& from) {
  into.insert(into.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

}  // namespace

ValidationResult ValidateService::run(const std::filesystem::path& project_dir) const {
  const ResolvedPaths paths = resolve_paths(project_dir, config_loader_.load(project_dir));
  // Each file is checked by itself as soon as it is read, on every core, and
  // its operation built in its own slot; findings and operations are then
  // taken in file order. A contract file below the shared models directory
  // is checked the same way, but never becomes an operation.
  ValidationResult result;
  std::vector<std::vector<ValidationDiagnostic>> findings;
  std::vector<char> valid;
  const auto check = [&](std::size_t i, ContractDocument& document, bool operation_directory) {
    ContractSchemaResult schema = validate_contract_schema(document);
    findings[i] = std::move(schema.diagnostics);
    if (operation_directory && schema.contract) {
      Operation& operation = result.operations[i];
      operation.operation_id = build_operation_id(document.contract_relpath.generic_string());
      operation.contract = std::move(*schema.contract);
      operation.contract_relpath = document.contract_relpath;
      valid[i] = 1;
      // The operation keeps the parts of the tree it needs; the rest (the
      // root, the request and response sections, examples) goes now, on
      // this core. Of an operation's document the semantic stage reads only
      // that it is no shared model, which an empty mapping says as well.
      document.data = Value::map({});
    }
    // The contract holds its own copy; the semantic stage reads only the
    // relative path and the tree.
    document.source_path = std::filesystem::path();
  };
  std::vector<ContractDocument> contract_documents = document_loader_.read_documents(
      paths.contracts_dir,
      [&](std::size_t count) {
        findings.resize(count);
        valid.assign(count, 0);
        result.operations.resize(count);
      },
      [&](std::size_t i, ContractDocument& document) { check(i, document, true); });
  const std::size_t contract_count = contract_documents.size();
  std::vector<ContractDocument> shared_model_documents = document_loader_.read_documents(
      paths.shared_models_dir, [&](std::size_t count) { findings.resize(contract_count + count); },
      [&](std::size_t i, ContractDocument& document) { check(contract_count + i, document, false); });

  std::size_t kept = 0;
  for (std::size_t i = 0; i < contract_count; ++i) {
    if (!valid[i]) continue;
    if (kept != i) result.operations[kept] = std::move(result.operations[i]);
    ++kept;
  }
  result.operations.resize(kept);
  result.contract_files.reserve(contract_documents.size());
  for (const ContractDocument& document : contract_documents) {
    result.contract_files.push_back(document.contract_relpath.generic_string());
  }
  result.model_files.reserve(shared_model_documents.size());
  for (const ContractDocument& document : shared_model_documents) {
    result.model_files.push_back(document.contract_relpath.generic_string());
  }
  std::size_t finding_count = 0;
  for (const auto& list : findings) finding_count += list.size();
  result.diagnostics.reserve(finding_count);
  for (auto& list : findings) append(result.diagnostics, std::move(list));
  std::vector<std::vector<ValidationDiagnostic>>().swap(findings);

  append(result.diagnostics, validate_semantic_rules(result.operations, &contract_documents, &shared_model_documents));
  sort_validation_diagnostics(result.diagnostics);
  return result;
}

}  // namespace tembro
