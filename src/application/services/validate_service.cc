#include "application/services/validate_service.h"

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "application/dto/resolved_paths.h"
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
  const std::vector<ContractDocument> contract_documents = document_loader_.load_documents(paths.contracts_dir);
  const std::vector<ContractDocument> shared_model_documents = document_loader_.load_documents(paths.shared_models_dir);

  ValidationResult result;
  for (const ContractDocument& document : contract_documents) {
    ContractSchemaResult schema = validate_contract_schema(document);
    append(result.diagnostics, std::move(schema.diagnostics));
    if (schema.contract) {
      const std::string relpath = document.contract_relpath.generic_string();
      result.operations.push_back(
          Operation{build_operation_id(relpath), std::move(*schema.contract), document.contract_relpath});
    }
  }
  // A contract file below the shared models directory is checked the same way,
  // but never becomes an operation.
  for (const ContractDocument& document : shared_model_documents) {
    append(result.diagnostics, validate_contract_schema(document).diagnostics);
  }
  append(result.diagnostics, validate_semantic_rules(result.operations, &contract_documents, &shared_model_documents));
  sort_validation_diagnostics(result.diagnostics);
  return result;
}

}  // namespace tembro
