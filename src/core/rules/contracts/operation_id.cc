/*
 * Derives operation ids from contract paths and finds ids that several operations hold. An id
 * keeps just the last directory and the file stem, so files in different branches of a tree can
 * end up with the same one.
 */
#include "core/rules/contracts/operation_id.h"

#include <unordered_map>

namespace tembro {

std::string build_operation_id(std::string_view contract_relpath) {
  std::string path(contract_relpath);
  for (char& c : path)
    if (c == '\\') c = '/';
  std::string_view view = path;
  std::size_t last_slash = view.rfind('/');
  std::string_view file = last_slash == std::string_view::npos ? view : view.substr(last_slash + 1);
  // The last dot alone ends the stem: "list.v1.yaml" gives "list.v1".
  std::size_t dot = file.rfind('.');
  std::string_view stem = dot == std::string_view::npos ? file : file.substr(0, dot);
  if (last_slash == std::string_view::npos) return std::string(stem);
  std::string_view parent = view.substr(0, last_slash);
  // For "api/users/list.yaml" the parent is "api/users", the domain "users" and the id
  // "users_list".
  std::size_t parent_slash = parent.rfind('/');
  std::string_view domain = parent_slash == std::string_view::npos ? parent : parent.substr(parent_slash + 1);
  std::string id;
  id.reserve(domain.size() + 1 + stem.size());
  id.append(domain).append("_").append(stem);
  return id;
}

std::vector<std::string> ensure_unique_operation_ids(const std::vector<Operation>& operations) {
  // The keys are views into the operations' own strings, so the operations must stay unchanged
  // while the map is in use.
  std::unordered_map<std::string_view, std::size_t> counts;
  for (const Operation& operation : operations) ++counts[operation.operation_id];
  std::vector<std::string> messages;
  for (const Operation& operation : operations) {
    auto it = counts.find(operation.operation_id);
    if (it->second > 1) {
      messages.push_back("Duplicate operation_id: " + operation.operation_id);
      it->second = 0;  // report each id once, where it first occurs
    }
  }
  return messages;
}

}  // namespace tembro
