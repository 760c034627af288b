#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <vector>

#include "core/models/contract.h"
#include "core/parallel/in_parallel.h"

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

  /// The same documents, each handed to `check` with its position in the list
  /// as soon as it is read, so a caller can work on a file, and drop what it
  /// no longer needs, while the tree is fresh. `prepare` learns the number of
  /// documents before the first `check`. Checks may run on several threads at
  /// once, each document exactly once; what `check` leaves in a document is
  /// what the list returns.
  /// Tells a loader that keeps what it read that the caller reads `root` no
  /// more this run, so it may let it go.
  virtual void release(const std::filesystem::path& root) const { (void)root; }

  virtual std::vector<ContractDocument> read_documents(
      const std::filesystem::path& root, const std::function<void(std::size_t count)>& prepare,
      const std::function<void(std::size_t index, ContractDocument& document)>& check) const {
    std::vector<ContractDocument> documents = load_documents(root);
    prepare(documents.size());
    in_parallel(documents.size(), [&](std::size_t i) { check(i, documents[i]); });
    return documents;
  }
};

}  // namespace tembro
