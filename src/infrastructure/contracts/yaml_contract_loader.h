#pragma once

#include <filesystem>
#include <vector>

#include "core/models/contract.h"
#include "core/ports/contract_document_loader.h"
#include "core/ports/contract_loader.h"

namespace tembro {

/// Reads contract files from disk with the YAML reader; keeps no state.
class YamlContractLoader : public ContractDocumentLoaderPort, public ContractLoaderPort {
 public:
  /// Every file below the root whose name ends in ".yaml" (hidden ones
  /// included, symbolic links to directories not followed), sorted by path
  /// component by component in code-point order. An empty document reads as
  /// an empty mapping; a file that is not UTF-8 or not valid YAML keeps its
  /// error in `parse_error`.
  std::vector<ContractDocument> load_documents(const std::filesystem::path& root) const override;

  /// Each document is checked in the task that read it, on every core.
  std::vector<ContractDocument> read_documents(
      const std::filesystem::path& root, const std::function<void(std::size_t count)>& prepare,
      const std::function<void(std::size_t index, ContractDocument& document)>& check) const override;

  /// The operations of the operation contracts below the root, each checked
  /// by the schema stage and the per-operation semantic rules.
  std::vector<Operation> load(const std::filesystem::path& root) const override;
};

/// The operations of already read contract documents, checked as
/// `YamlContractLoader::load` checks them (the same errors, in the same order).
std::vector<Operation> operations_of_documents(const std::vector<ContractDocument>& documents);

/// One contract file, read with a single read and parsed as `load_documents`
/// does; `source_path` is `root / contract_relpath`. Throws
/// `std::filesystem::filesystem_error` when the file cannot be read.
ContractDocument read_contract_document(const std::filesystem::path& root,
                                        const std::filesystem::path& contract_relpath);

}  // namespace tembro
