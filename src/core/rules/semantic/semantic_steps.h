#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/models/contract.h"
#include "core/models/diagnostic.h"
#include "core/models/value.h"

namespace tembro {

/// True when the schema's `type` is exactly "string" and its `format` exactly "binary".
bool is_binary_schema(const Value& schema);

/// True when the id matches ^[a-z][a-z0-9_]*$ as a whole.
bool matches_operation_id_pattern(std::string_view id);

/// "SEMANTIC_INVALID_OPERATION_ID" at the contract's relative path, when the id is malformed.
std::optional<ValidationDiagnostic> check_operation_id_format(const Operation& operation);

/// One finding per operation id held by two or more operations, ids ascending.
std::vector<ValidationDiagnostic> collect_duplicate_operation_diagnostics(const std::vector<Operation>& operations);

/// One finding per (method, path) held by two or more operations, ascending.
std::vector<ValidationDiagnostic> collect_duplicate_endpoint_diagnostics(const std::vector<Operation>& operations);

/// Documents whose `contract_type` does not belong in the directory they were read from;
/// unreadable documents and non-mapping roots are skipped.
std::vector<ValidationDiagnostic> validate_contract_type_locations(
    const std::vector<ContractDocument>& operation_documents,
    const std::vector<ContractDocument>& shared_model_documents);

/// Contract-type locations, duplicate shared model keys, unresolved references and reference
/// cycles, in that order.
std::vector<ValidationDiagnostic> validate_shared_model_semantics(
    const std::vector<Operation>& operations, const std::vector<ContractDocument>& operation_documents,
    const std::vector<ContractDocument>& shared_model_documents);

/// The same findings appended to `out`, so a project's many findings are moved once less.
void append_shared_model_semantics(const std::vector<Operation>& operations,
                                   const std::vector<ContractDocument>& operation_documents,
                                   const std::vector<ContractDocument>& shared_model_documents,
                                   std::vector<ValidationDiagnostic>& out);

}  // namespace tembro
