#pragma once

#include <string_view>
#include <vector>

#include "core/models/contract.h"
#include "core/models/diagnostic.h"

namespace tembro {

inline constexpr std::string_view SEMANTIC_INVALID_OPERATION_METADATA_VALUE =
    "SEMANTIC_INVALID_OPERATION_METADATA_VALUE";
inline constexpr std::string_view SEMANTIC_INCOMPATIBLE_OPERATION_METADATA = "SEMANTIC_INCOMPATIBLE_OPERATION_METADATA";
inline constexpr std::string_view SEMANTIC_AMBIGUOUS_SUCCESS_RESPONSE = "SEMANTIC_AMBIGUOUS_SUCCESS_RESPONSE";
inline constexpr std::string_view SEMANTIC_INCOMPATIBLE_SUCCESS_RESPONSE = "SEMANTIC_INCOMPATIBLE_SUCCESS_RESPONSE";
inline constexpr std::string_view SEMANTIC_INVALID_OPERATION_ID = "SEMANTIC_INVALID_OPERATION_ID";
inline constexpr std::string_view SEMANTIC_DUPLICATE_OPERATION_ID = "SEMANTIC_DUPLICATE_OPERATION_ID";
inline constexpr std::string_view SEMANTIC_DUPLICATE_ENDPOINT_SIGNATURE = "SEMANTIC_DUPLICATE_ENDPOINT_SIGNATURE";
inline constexpr std::string_view SEMANTIC_CONTRACT_TYPE_LOCATION_MISMATCH = "SEMANTIC_CONTRACT_TYPE_LOCATION_MISMATCH";
inline constexpr std::string_view SEMANTIC_DUPLICATE_SHARED_MODEL_NAME = "SEMANTIC_DUPLICATE_SHARED_MODEL_NAME";
inline constexpr std::string_view SEMANTIC_MISSING_MODEL_REFERENCE = "SEMANTIC_MISSING_MODEL_REFERENCE";
inline constexpr std::string_view SEMANTIC_AMBIGUOUS_MODEL_REFERENCE = "SEMANTIC_AMBIGUOUS_MODEL_REFERENCE";
inline constexpr std::string_view SEMANTIC_SCOPE_LEAK = "SEMANTIC_SCOPE_LEAK";
inline constexpr std::string_view SEMANTIC_CONTRACT_REFERENCE_CYCLE = "validation.CONTRACT_REFERENCE_CYCLE";

inline constexpr std::string_view RULE_OPERATION_METADATA_ALLOWED_VALUE = "semantic.operation_metadata.allowed_value";
inline constexpr std::string_view RULE_OPERATION_METADATA_COMPATIBILITY = "semantic.operation_metadata.compatibility";
inline constexpr std::string_view RULE_SUCCESS_RESPONSE_SHAPE = "semantic.success_response.shape";
inline constexpr std::string_view RULE_SUCCESS_RESPONSE_COMPATIBILITY = "semantic.success_response.compatibility";
inline constexpr std::string_view RULE_OPERATION_ID_FORMAT = "semantic.operation_id.format";
inline constexpr std::string_view RULE_OPERATION_ID_UNIQUE = "semantic.operation_id.unique";
inline constexpr std::string_view RULE_ENDPOINT_SIGNATURE_UNIQUE = "semantic.endpoint_signature.unique";
inline constexpr std::string_view RULE_CONTRACT_TYPE_LOCATION = "semantic.contract_type.location";
inline constexpr std::string_view RULE_SHARED_MODEL_UNIQUE = "semantic.shared_model.unique";
inline constexpr std::string_view RULE_MODEL_REF_RESOLUTION = "semantic.model_ref.resolution";
inline constexpr std::string_view RULE_SCOPE_BOUNDARY = "semantic.model_ref.scope";
inline constexpr std::string_view RULE_MODEL_GRAPH_ACYCLIC = "semantic.model_graph.acyclic";

/// The findings that only show across fields or files: per-operation metadata and response
/// checks, operation id form and uniqueness, unique endpoint signatures and, when both
/// document lists are given (nullptr = absent), contract-type locations, shared model keys,
/// reference resolution and reference cycles. Every finding has severity "error"; the list
/// keeps emission order, which callers use to break ties when they sort. Never throws.
std::vector<ValidationDiagnostic> validate_semantic_rules(const std::vector<Operation>& operations,
                                                          const std::vector<ContractDocument>* operation_documents,
                                                          const std::vector<ContractDocument>* shared_model_documents);

/// The checks that need one operation only: metadata values, their combination, then the
/// success response shape. The typed contract loader refuses an operation with any of these.
std::vector<ValidationDiagnostic> validate_operation_semantics(const Operation& operation);

/// `intent` then `access_pattern` value findings, then the combination finding.
std::vector<ValidationDiagnostic> validate_operation_metadata_semantics(const Operation& operation);

/// At most one finding about the success response's shape or media type.
std::vector<ValidationDiagnostic> validate_success_response_semantics(const Operation& operation);

}  // namespace tembro
