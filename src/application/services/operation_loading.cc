/*
 * Completes loaded operations before they are used: request fragments are copied in from parsed
 * contract documents, matched by relative path, and repeated operation ids are refused with one
 * combined error.
 */
#include "application/services/operation_loading.h"

#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/models/errors.h"

namespace tembro {
namespace {

// A copy of the mapping under `key`; a missing key or a value of another kind, such as a list,
// gives an empty map.
Value request_fragment(const Value& request, std::string_view key) {
  const Value* fragment = request.find(key);
  return fragment != nullptr && fragment->is_map() ? *fragment : Value::map({});
}

}  // namespace

void fill_request_fragments(std::vector<Operation>& operations, const std::vector<ContractDocument>& documents) {
  std::unordered_map<std::string, const ContractDocument*> by_relpath;
  by_relpath.reserve(documents.size());
  // When two documents share a path, emplace keeps the first.
  for (const auto& document : documents) by_relpath.emplace(document.contract_relpath.generic_string(), &document);
  for (auto& operation : operations) {
    EndpointContract& contract = operation.contract;
    // Cleared before the lookup, so that each early `continue` below leaves empty maps and not
    // earlier contents.
    contract.request_path = Value::map({});
    contract.request_query = Value::map({});
    contract.request_body = Value::map({});
    const auto found = by_relpath.find(operation.contract_relpath.generic_string());
    if (found == by_relpath.end()) continue;
    const std::optional<Value>& data = found->second->data;
    if (!data || !data->is_map()) continue;
    const Value* request = data->find("request");
    if (request == nullptr || !request->is_map()) continue;
    contract.request_path = request_fragment(*request, "path");
    contract.request_query = request_fragment(*request, "query");
    contract.request_body = request_fragment(*request, "body");
  }
}

void check_unique_operation_ids(const std::vector<Operation>& operations) {
  // An ordered map fixes the message order: ids b, a, b, a report a, then b.
  std::map<std::string, std::size_t> counts;
  for (const auto& operation : operations) ++counts[operation.operation_id];
  std::string message;
  for (const auto& [operation_id, count] : counts) {
    if (count < 2) continue;
    if (!message.empty()) message += "; ";
    message += "Duplicate operation_id: " + operation_id;
  }
  if (!message.empty()) throw InvalidValueError(message);
}

}  // namespace tembro
