/*
 * Validates a project and builds its dependency graph only if validation reports nothing. A
 * caching loader stands between the validation service and the real loader: validation fills it,
 * then the contract and shared model documents are taken from it by directory. Validation
 * therefore has to run before the documents are taken, or they would be read separately from what
 * was checked.
 */
#include "application/services/graph_service.h"

#include <map>
#include <utility>

#include "application/dto/resolved_paths.h"
#include "application/services/validate_service.h"

namespace tembro {
namespace {

// Hands each root's documents to the validation service and keeps them, so the graph is
// built from exactly what was validated without reading the files twice.
class RememberingDocumentLoader : public ContractDocumentLoaderPort {
 public:
  explicit RememberingDocumentLoader(const ContractDocumentLoaderPort& inner) : inner_(inner) {}

  // The cache key is the path as passed, so another spelling of one directory is loaded again. If
  // the inner loader throws, nothing is stored and the next call retries. The map changes inside a
  // const method without a lock, so an instance must not be shared between threads.
  std::vector<ContractDocument> load_documents(const std::filesystem::path& root) const override {
    auto found = loaded_.find(root);
    if (found == loaded_.end()) found = loaded_.emplace(root, inner_.load_documents(root)).first;
    return found->second;
  }

  // Returns a copy and leaves the cache as it was. A root that validation never asked for is read
  // directly from the inner loader and not stored.
  std::vector<ContractDocument> take(const std::filesystem::path& root) const {
    auto found = loaded_.find(root);
    return found != loaded_.end() ? found->second : inner_.load_documents(root);
  }

 private:
  const ContractDocumentLoaderPort& inner_;
  mutable std::map<std::filesystem::path, std::vector<ContractDocument>> loaded_;
};

}  // namespace

ValidatedOperations GraphService::load_validated_operations(const std::filesystem::path& project_dir) const {
  const RememberingDocumentLoader loader(document_loader_);
  ValidationResult validation = ValidateService(loader, config_loader_).run(project_dir);
  const ResolvedPaths paths = resolve_paths(project_dir, config_loader_.load(project_dir));

  ValidatedOperations out;
  // Must be empty, not merely free of errors: a single warning also closes the gate.
  out.valid = validation.diagnostics.empty();
  out.operations = std::move(validation.operations);
  out.contract_documents = loader.take(paths.contracts_dir);
  out.shared_model_documents = loader.take(paths.shared_models_dir);
  return out;
}

GraphResult GraphService::run(const std::filesystem::path& project_dir) const {
  const ValidatedOperations validated = load_validated_operations(project_dir);
  GraphResult result;
  result.valid = validated.valid;
  // When the gate is closed, the graph keeps its default empty state.
  if (result.valid) {
    result.graph =
        build_dependency_graph(validated.operations, &validated.contract_documents, &validated.shared_model_documents);
  }
  return result;
}

}  // namespace tembro
