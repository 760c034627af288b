#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/models/contract.h"

namespace tembro {

/// The operation id of a contract file: "{directory}_{stem}", or the stem alone
/// for a file at the root. Backslashes count as separators; nothing else is
/// changed (no case folding, no character mapping).
std::string build_operation_id(std::string_view contract_relpath);

/// "Duplicate operation_id: {id}" for each id held by more than one operation,
/// in the order each such id first occurs; empty when all ids are unique.
std::vector<std::string> ensure_unique_operation_ids(const std::vector<Operation>& operations);

}  // namespace tembro
