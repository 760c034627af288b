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
  const std::vector<ContractDocument> contract_documents = document_loader_.load_documents(paths.contracts_dir);
  const std::vector<ContractDocument> shared_model_documents = document_loader_.load_documents(paths.shared_models_dir);

  // Each file is checked by itself, on every core; findings and operations are
  // then taken in file order.
  std::vector<ContractSchemaResult> schemas(contract_documents.size());
  in_parallel(contract_documents.size(),
              [&](std::size_t i) { schemas[i] = validate_contract_schema(contract_documents[i]); });
  std::vector<ContractSchemaResult> model_schemas(shared_model_documents.size());
  in_parallel(shared_model_documents.size(),
              [&](std::size_t i) { model_schemas[i] = validate_contract_schema(shared_model_documents[i]); });

  ValidationResult result;
  for (std::size_t i = 0; i < contract_documents.size(); ++i) {
    const ContractDocument& document = contract_documents[i];
    ContractSchemaResult& schema = schemas[i];
    append(result.diagnostics, std::move(schema.diagnostics));
    if (schema.contract) {
      const std::string relpath = document.contract_relpath.generic_string();
      result.operations.push_back(
          Operation{build_operation_id(relpath), std::move(*schema.contract), document.contract_relpath});
    }
  }
  result.contract_files.reserve(contract_documents.size());
  for (const ContractDocument& document : contract_documents) {
    result.contract_files.push_back(document.contract_relpath.generic_string());
  }
  result.model_files.reserve(shared_model_documents.size());
  for (const ContractDocument& document : shared_model_documents) {
    result.model_files.push_back(document.contract_relpath.generic_string());
  }
  // A contract file below the shared models directory is checked the same way,
  // but never becomes an operation.
  for (ContractSchemaResult& schema : model_schemas) append(result.diagnostics, std::move(schema.diagnostics));
  append(result.diagnostics, validate_semantic_rules(result.operations, &contract_documents, &shared_model_documents));
  sort_validation_diagnostics(result.diagnostics);
  return result;
}

}  // namespace tembro
