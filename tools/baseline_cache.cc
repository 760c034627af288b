// baseline-cache PROJECT_DIR
// Prints the baseline cache document for the project's current contracts:
// {"operations": {operation id: compatibility fingerprint, ...}}. Save it as
// .tembro/cache/baseline/{ref}.json to serve as the baseline for that ref
// without asking git.
#include <filesystem>
#include <iostream>
#include <map>

#include "application/dto/resolved_paths.h"
#include "core/rules/generation/fingerprints.h"
#include "infrastructure/config/toml_config_loader.h"
#include "infrastructure/contracts/yaml_contract_loader.h"
#include "infrastructure/filesystem/local_file_system.h"
#include "infrastructure/output/json_writer.h"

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
    std::map<std::string, std::string> fingerprints;
    for (const auto& operation : static_cast<const tembro::ContractLoaderPort&>(loader).load(paths.contracts_dir)) {
      fingerprints[operation.operation_id] = tembro::compatibility_contract_fingerprint(operation);
    }
    tembro::ValueEntries entries;
    for (const auto& [id, fingerprint] : fingerprints) {
      entries.emplace_back(tembro::Value::text(id), tembro::Value::text(fingerprint));
    }
    const auto document =
        tembro::Value::map({{tembro::Value::text("operations"), tembro::Value::map(std::move(entries))}});
    std::cout << tembro::to_json(document, tembro::JsonStyle::output) << "\n";
  } catch (const std::exception& error) {
    std::cerr << "Error: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
