#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "application/dto/validation_result.h"
#include "core/models/contract.h"
#include "core/models/value.h"
#include "core/ports/config_loader.h"
#include "core/ports/contract_document_loader.h"
#include "core/ports/contract_loader.h"

namespace tembro {

/// The OpenAPI document of a project, built only when its contracts pass the gate.
struct OpenApiExportResult {
  /// The validation service's findings; any error leaves `document` absent.
  std::vector<ValidationDiagnostic> diagnostics;
  std::optional<Value> document;
  /// What the document was built from, for whoever serves the contracts:
  /// the operations by operation id and the shared models by component name.
  std::vector<Operation> operations;
  Value shared_components = Value::map({});
};

/// Builds the document the generated application would serve, from the
/// contracts on disk, without rendering or writing anything. Reads every
/// operation and shared model as `gen` does, so the two agree.
class OpenApiExportService {
 public:
  /// With a ContractReadCache for both loaders, each file is read once and
  /// the document is built from the text that was validated.
  OpenApiExportService(const ContractLoaderPort& contract_loader, const ContractDocumentLoaderPort& document_loader,
                       const ConfigLoaderPort& config_loader)
      : contract_loader_(contract_loader), document_loader_(document_loader), config_loader_(config_loader) {}

  /// `project_dir` is absolute. A configuration, shared model or contract
  /// layout that stops generation is thrown as InvalidValueError.
  OpenApiExportResult run(const std::filesystem::path& project_dir) const;

 private:
  const ContractLoaderPort& contract_loader_;
  const ContractDocumentLoaderPort& document_loader_;
  const ConfigLoaderPort& config_loader_;
};

}  // namespace tembro
