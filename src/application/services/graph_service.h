#pragma once

#include <filesystem>
#include <vector>

#include "core/models/contract.h"
#include "core/ports/config_loader.h"
#include "core/ports/contract_document_loader.h"
#include "core/rules/semantic/dependency_graph.h"

namespace tembro {

/// The graph of a project, built only when every contract is valid.
struct GraphResult {
  /// False when the schema or semantic stage found anything at all (warnings included);
  /// the graph is then empty and must not be shown.
  bool valid = false;
  DependencyGraph graph;
};

/// The operations that passed the gate, with the documents they were read from.
struct ValidatedOperations {
  bool valid = false;
  std::vector<Operation> operations;
  std::vector<ContractDocument> contract_documents;
  std::vector<ContractDocument> shared_model_documents;
};

/// Runs the validation pipeline as a gate, then builds the dependency graph from the same
/// documents (each directory is read once per run).
class GraphService {
 public:
  GraphService(const ContractDocumentLoaderPort& document_loader, const ConfigLoaderPort& config_loader)
      : document_loader_(document_loader), config_loader_(config_loader) {}

  /// `project_dir` is absolute. A configuration that cannot be loaded is thrown as the
  /// loader throws it.
  GraphResult run(const std::filesystem::path& project_dir) const;

  /// The gate alone: the validation service's findings decide `valid`.
  ValidatedOperations load_validated_operations(const std::filesystem::path& project_dir) const;

 private:
  const ContractDocumentLoaderPort& document_loader_;
  const ConfigLoaderPort& config_loader_;
};

}  // namespace tembro
