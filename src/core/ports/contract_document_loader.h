#pragma once

#include <filesystem>
#include <vector>

#include "core/models/contract.h"

namespace tembro {

/// How services read raw contract files.
class ContractDocumentLoaderPort {
 public:
  virtual ~ContractDocumentLoaderPort() = default;
  /// Every `.yaml` file below the root, at any depth, as one document each, in
  /// a stable order (paths compared component by component, by code point).
  /// A YAML error is kept on its document, never raised; a missing root gives
  /// an empty list.
  virtual std::vector<ContractDocument> load_documents(const std::filesystem::path& root) const = 0;
};

}  // namespace tembro
