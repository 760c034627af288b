#pragma once

#include <optional>
#include <vector>

#include "core/models/contract.h"
#include "core/models/diagnostic.h"

namespace tembro {

/// The outcome of checking one contract file on its own. `contract` is present only when
/// the file is a valid operation contract (no error findings); warnings may accompany it.
struct ContractSchemaResult {
  std::optional<EndpointContract> contract;
  std::vector<ValidationDiagnostic> diagnostics;
};

/// Checks one contract document: its YAML, its shape, its vocabulary and its examples.
/// Never throws for any content of the document.
ContractSchemaResult validate_contract_schema(const ContractDocument& document);

}  // namespace tembro
