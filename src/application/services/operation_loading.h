#pragma once

#include <vector>

#include "core/models/contract.h"

namespace tembro {

/// The request fragments of each operation, taken from the document it was
/// loaded from (the same read, so the text is the one that was validated); all
/// three empty when the document did not parse or has no request mapping.
void fill_request_fragments(std::vector<Operation>& operations, const std::vector<ContractDocument>& documents);

/// Fails with "Duplicate operation_id: {id}" for each repeated id (in id
/// order), joined by "; " (InvalidValueError).
void check_unique_operation_ids(const std::vector<Operation>& operations);

}  // namespace tembro
