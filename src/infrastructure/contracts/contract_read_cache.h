#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/models/contract.h"
#include "core/ports/contract_document_loader.h"
#include "core/ports/contract_loader.h"

namespace tembro {

/// Reads each directory of contracts once and hands every later caller the
/// same documents, so that every stage of one run (the validation gate,
/// planning, the compatibility model) sees the text that was validated even
/// when a file changes on disk meanwhile. Lives for one run; not thread-safe.
class ContractReadCache : public ContractDocumentLoaderPort, public ContractLoaderPort {
 public:
  explicit ContractReadCache(const ContractDocumentLoaderPort& reader) : reader_(reader) {}

  /// The documents of the first read of `root`.
  std::vector<ContractDocument> load_documents(const std::filesystem::path& root) const override;
  /// The operations of those same documents, checked as the YAML loader checks them.
  std::vector<Operation> load(const std::filesystem::path& root) const override;
  /// Drops the documents of `root`; a later read reads the disk again.
  void release(const std::filesystem::path& root) const override;

 private:
  const std::vector<ContractDocument>& documents(const std::filesystem::path& root) const;

  const ContractDocumentLoaderPort& reader_;
  mutable std::map<std::string, std::vector<ContractDocument>> read_;
};

}  // namespace tembro
