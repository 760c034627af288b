#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/models/contract.h"
#include "core/models/value.h"

namespace tembro {

// The records the templates turn into generated sources, one operation at a
// time. Every function is pure; the keys of the returned mappings are the
// names the templates read, in the order they are documented here.

inline constexpr std::string_view MODEL_KIND_REQUEST = "request";
inline constexpr std::string_view MODEL_KIND_RESPONSE = "response";
inline constexpr std::string_view MODEL_KIND_ERROR = "error";
/// In this order: one generated schema module per kind.
inline constexpr std::string_view MODEL_KINDS[] = {MODEL_KIND_REQUEST, MODEL_KIND_RESPONSE, MODEL_KIND_ERROR};

inline constexpr std::string_view RESPONSE_BODY_MODE_KEY = "response_body_mode";
inline constexpr std::string_view RESPONSE_BODY_MODE_JSON = "json";
inline constexpr std::string_view RESPONSE_BODY_MODE_BINARY = "binary";

inline constexpr std::string_view DEPRECATION_STATUS_ACTIVE = "active";
inline constexpr std::string_view DEPRECATION_STATUS_DEPRECATED = "deprecated";

/// Operation id -> the release number since which it is deprecated, as kept
/// in the release state; empty when the release state could not be read.
using DeprecatedOperations = std::map<std::string, std::int64_t>;

/// (domain segment, operation segment): where an operation's generated files go.
using TransportSegments = std::pair<std::string, std::string>;
/// Operation id -> its segments; one entry per indexed operation.
using TransportSegmentIndex = std::map<std::string, TransportSegments>;

/// The segments of a contract at "<domain>/<operation>.yaml" below the
/// contracts directory; any other depth throws `InvalidValueError`
/// "Invalid contract path layout '...': expected single-level path '<domain>/<operation>.yaml'."
TransportSegments transport_path_segments(const Operation& operation);

/// The segments of every operation, built once per run. Two contracts with
/// the same segments throw `InvalidValueError` "Normalized transport path
/// collision detected: ..." naming every colliding group.
TransportSegmentIndex build_transport_segment_index(const std::vector<Operation>& operations);

/// "json" for exactly "application/json", "binary" for any other media type.
std::string response_body_mode(const Operation& operation);

/// {"status": "active"|"deprecated", "deprecated_since_release": int or null}.
Value build_deprecation_metadata(std::string_view operation_id, const DeprecatedOperations& deprecated);

/// {"code", "http_status"} per error entry (mappings only), sorted by code
/// then status, ties in contract order.
ValueList build_error_details(const Operation& operation);

/// The error entries (mappings only) in contract order, each with its
/// short-form "example" folded into its body.
ValueList normalized_error_items(const Operation& operation);

/// One error entry at `position` in the contract's error list with its
/// short-form example folded into its body; a body example that differs
/// throws `InvalidValueError` "Conflicting error examples at errors[{i}]: ...".
Value normalize_error_item(const Value& entry, std::size_t position);

/// {"code", "http_status", "body", "example"} per normalised error item,
/// sorted by code then status, ties in contract order.
ValueList build_error_schemas(const Operation& operation);

/// The contract's schema for one model kind ("request", "response", "error");
/// an empty mapping for any other kind.
Value model_schema_fragment(const Operation& operation, std::string_view kind);

/// Everything the operation map and the documentation module need about one
/// operation. The operation must be in the index.
Value build_registry_entry(const Operation& operation, const DeprecatedOperations& deprecated,
                           const TransportSegmentIndex& index);

/// Where the generated router of one operation finds its classes. The
/// operation must be in the index.
Value build_bridge_contract(const Operation& operation, const DeprecatedOperations& deprecated,
                            const TransportSegmentIndex& index);

/// The record of one generated schema module.
Value build_transport_model(const Operation& operation, std::string_view kind, const DeprecatedOperations& deprecated);

/// The same three records with the operation's contract fingerprint given, so
/// that a run computes it once per operation rather than once per record.
Value registry_entry_with_fingerprint(const Operation& operation, const DeprecatedOperations& deprecated,
                                      const TransportSegmentIndex& index, const std::string& fingerprint);
/// The registry entry without its "*_literal" texts, for readers of its values.
Value registry_entry_without_literals(const Operation& operation, const DeprecatedOperations& deprecated,
                                      const TransportSegmentIndex& index, const std::string& fingerprint);
Value bridge_contract_with_fingerprint(const Operation& operation, const DeprecatedOperations& deprecated,
                                       const TransportSegmentIndex& index, const std::string& fingerprint);
Value transport_model_with_fingerprint(const Operation& operation, std::string_view kind,
                                       const DeprecatedOperations& deprecated, const std::string& fingerprint);

}  // namespace tembro
