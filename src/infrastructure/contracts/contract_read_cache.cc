/*
 * Keeps the documents of a contracts directory after its first read, so that load_documents and
 * load work from one stored list until release drops it.
 */
#include "infrastructure/contracts/contract_read_cache.h"

#include "infrastructure/contracts/yaml_contract_loader.h"

namespace tembro {

const std::vector<ContractDocument>& ContractReadCache::documents(const std::filesystem::path& root) const {
  // "a/./b" and "a/b" share this key, but links are not resolved. release must build its key the
  // same way.
  const std::string key = root.lexically_normal().string();
  auto found = read_.find(key);
  // A read that throws stores nothing, so the next call tries again. The returned reference
  // survives later insertions, but not the release of its root.
  if (found == read_.end()) found = read_.emplace(key, reader_.load_documents(root)).first;
  return found->second;
}

std::vector<ContractDocument> ContractReadCache::load_documents(const std::filesystem::path& root) const {
  // Copies share the parsed trees, so handing out the list again is cheap.
  return documents(root);
}

std::vector<Operation> ContractReadCache::load(const std::filesystem::path& root) const {
  return operations_of_documents(documents(root));
}

void ContractReadCache::release(const std::filesystem::path& root) const {
  read_.erase(root.lexically_normal().string());
}

}  // namespace tembro
