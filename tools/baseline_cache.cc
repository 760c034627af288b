// baseline-cache PROJECT_DIR
// Prints the baseline cache document for the project's current contracts, in
// the form `tembro baseline save` writes: "operations" (operation id to
// compatibility fingerprint), "contracts" and "models" (path to document).
// Save it as .tembro/cache/baseline/{ref}.json to serve as the baseline for
// that ref without asking git.
#include <filesystem>
#include <iostream>

#include "application/dto/resolved_paths.h"
#include "core/models/baseline_snapshot.h"
#include "core/rules/generation/fingerprints.h"
#include "infrastructure/baseline/cache_baseline_source.h"
#include "infrastructure/config/toml_config_loader.h"
#include "infrastructure/contracts/yaml_contract_loader.h"
#include "infrastructure/filesystem/local_file_system.h"

namespace {

/// The documents that were read, by path relative to their directory.
std::vector<std::pair<std::string, tembro::Value>> by_path(const std::vector<tembro::ContractDocument>& documents) {
  std::vector<std::pair<std::string, tembro::Value>> files;
  for (const auto& document : documents) {
    if (document.data) files.emplace_back(document.contract_relpath.generic_string(), *document.data);
  }
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: baseline-cache PROJECT_DIR\n";
    return 2;
  }
  try {
    const auto project_dir = std::filesystem::absolute(argv[1]);
    const tembro::LocalFileSystem fs;
    const tembro::TomlConfigLoader config_loader(fs);
    const auto paths = tembro::resolve_paths(project_dir, config_loader.load(project_dir));
    const tembro::YamlContractLoader loader;
    tembro::NormalizedModel fingerprints;
    for (const auto& operation : static_cast<const tembro::ContractLoaderPort&>(loader).load(paths.contracts_dir)) {
      fingerprints[operation.operation_id] = tembro::compatibility_contract_fingerprint(operation);
    }
    const auto& documents = static_cast<const tembro::ContractDocumentLoaderPort&>(loader);
    const tembro::BaselineDocuments files{by_path(documents.load_documents(paths.contracts_dir)),
                                          by_path(documents.load_documents(paths.shared_models_dir))};
    std::cout << tembro::baseline_cache_text(fingerprints, files);
  } catch (const std::exception& error) {
    std::cerr << "Error: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
