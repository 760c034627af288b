/*
 * Turns a project's contracts into one OpenAPI document. Validation runs first, and any error ends
 * the run with diagnostics alone; otherwise the operations are loaded, completed from the contract
 * documents, sorted and handed to the document builder with the shared components. Operations and
 * components are returned beside the document, so a caller can work from the same data.
 */
#include "application/services/openapi_export.h"

#include <algorithm>
#include <utility>

#include "application/dto/resolved_paths.h"
#include "application/services/generated_artifacts.h"
#include "application/services/operation_loading.h"
#include "application/services/validate_service.h"
#include "core/models/errors.h"
#include "core/rules/generation/openapi_document.h"

namespace tembro {

OpenApiExportResult OpenApiExportService::run(const std::filesystem::path& project_dir) const {
  OpenApiExportResult result;
  {
    ValidationResult validation = ValidateService(document_loader_, config_loader_).run(project_dir);
    const bool failed = validation.has_errors();
    result.diagnostics = std::move(validation.diagnostics);
    // Findings that are not errors stay in the result and do not stop the export.
    if (failed) return result;
  }

  const TembroConfig config = config_loader_.load(project_dir);
  const ResolvedPaths paths = resolve_paths(project_dir, config);
  std::vector<Operation> operations = contract_loader_.load(paths.contracts_dir);
  fill_request_fragments(operations, document_loader_.load_documents(paths.contracts_dir));
  const Value components = build_openapi_components(document_loader_.load_documents(paths.shared_models_dir));
  check_unique_operation_ids(operations);
  std::sort(operations.begin(), operations.end(),
            [](const Operation& a, const Operation& b) { return a.operation_id < b.operation_id; });
  const TransportSegmentIndex segment_index = build_transport_segment_index(operations);

  // As in generation, a release state that cannot be read deprecates nothing.
  DeprecatedOperations deprecated;
  try {
    // Only InvalidValueError is absorbed, which leaves `deprecated` empty; other exceptions reach
    // the caller.
    deprecated = config_loader_.load_release_state(project_dir, config).deprecated_operations;
  } catch (const InvalidValueError&) {
  }

  OpenApiDocumentInput input;
  // The input points at local objects, so `operations` may be moved into the result only after the
  // document is built.
  input.operations = &operations;
  input.deprecated_operations = &deprecated;
  input.segment_index = &segment_index;
  input.shared_components = components;
  input.include_extensions = config.openapi.include_extensions;
  result.document = build_openapi_document(input);
  result.operations = std::move(operations);
  result.shared_components = components;
  return result;
}

}  // namespace tembro
