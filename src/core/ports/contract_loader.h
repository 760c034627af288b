#pragma once

#include <filesystem>
#include <vector>

#include "core/models/contract.h"

namespace tembro {

/// How generation reads the typed operations of a contracts directory.
class ContractLoaderPort {
 public:
  virtual ~ContractLoaderPort() = default;
  /// The valid operations below the root, in document order; shared model
  /// contracts are skipped. Throws `InvalidValueError` ("Invalid contract at
  /// {relpath}: {detail}") at the first contract that is not valid. A missing
  /// root gives an empty list.
  virtual std::vector<Operation> load(const std::filesystem::path& root) const = 0;
};

}  // namespace tembro
