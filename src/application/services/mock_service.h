#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "application/dto/validation_result.h"
#include "application/services/mock_responder.h"
#include "core/ports/config_loader.h"
#include "core/ports/contract_document_loader.h"
#include "core/ports/contract_loader.h"

namespace tembro {

/// One read of a project's contracts for the mock server.
struct MockLoadResult {
  /// The validation service's findings; any error leaves `responder` empty.
  std::vector<ValidationDiagnostic> diagnostics;
  std::shared_ptr<const MockResponder> responder;
};

/// Reads the contracts as `export openapi` does (the same gate, the same
/// document) and makes the responder that serves them.
class MockService {
 public:
  MockService(const ContractLoaderPort& contract_loader, const ContractDocumentLoaderPort& document_loader,
              const ConfigLoaderPort& config_loader)
      : contract_loader_(contract_loader), document_loader_(document_loader), config_loader_(config_loader) {}

  /// `project_dir` is absolute. A configuration or contract layout that stops
  /// generation is thrown as InvalidValueError.
  MockLoadResult load(const std::filesystem::path& project_dir) const;

 private:
  const ContractLoaderPort& contract_loader_;
  const ContractDocumentLoaderPort& document_loader_;
  const ConfigLoaderPort& config_loader_;
};

}  // namespace tembro
