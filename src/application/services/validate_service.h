#pragma once

#include <filesystem>

#include "application/dto/validation_result.h"
#include "core/ports/config_loader.h"
#include "core/ports/contract_document_loader.h"

namespace tembro {

/// Runs the whole validation pipeline of one project: configuration, contract
/// and shared model documents, the schema stage per document, operation ids
/// and the semantic stage. Findings never stop the run; a configuration that
/// cannot be loaded is thrown as the loader throws it.
class ValidateService {
 public:
  ValidateService(const ContractDocumentLoaderPort& document_loader, const ConfigLoaderPort& config_loader)
      : document_loader_(document_loader), config_loader_(config_loader) {}

  /// `project_dir` is absolute. The diagnostics come sorted by location, then
  /// normalised code; equal keys keep the order the stages produced them in.
  ValidationResult run(const std::filesystem::path& project_dir) const;

 private:
  const ContractDocumentLoaderPort& document_loader_;
  const ConfigLoaderPort& config_loader_;
};

}  // namespace tembro
