#pragma once

#include <string_view>

namespace tembro {

/// Where a key of a contract file stands.
enum class ContractSection {
  kOperation,        ///< the top level of an operation contract
  kRequest,          ///< `request`
  kResponse,         ///< `response`
  kResponseContent,  ///< `response.content`
  kErrorItem,        ///< one element of `errors`
  kSchemaNode,       ///< any schema node
  kSharedModel,      ///< the top level of a shared model contract
};

/// What a key means to the user, in one or two sentences; empty for a key the
/// section does not hold. Editors show it on hover and the user guide lists it.
std::string_view contract_key_description(ContractSection section, std::string_view key);

}  // namespace tembro
