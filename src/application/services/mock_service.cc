/*
 * Runs the OpenAPI export on a project and, when it yields a document, moves the operations,
 * components and document into one shared, immutable responder.
 */
#include "application/services/mock_service.h"

#include <utility>

#include "application/services/openapi_export.h"

namespace tembro {

MockLoadResult MockService::load(const std::filesystem::path& project_dir) const {
  OpenApiExportResult exported =
      OpenApiExportService(contract_loader_, document_loader_, config_loader_).run(project_dir);
  MockLoadResult result;
  result.diagnostics = std::move(exported.diagnostics);
  // Without a document the responder stays null and the diagnostics alone are returned.
  if (!exported.document) return result;
  MockContracts contracts;
  contracts.operations = std::move(exported.operations);
  contracts.shared_components = std::move(exported.shared_components);
  contracts.document = std::move(*exported.document);
  result.responder = std::make_shared<const MockResponder>(std::move(contracts));
  return result;
}

}  // namespace tembro
