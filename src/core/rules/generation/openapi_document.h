#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/models/contract.h"
#include "core/models/value.h"
#include "core/rules/generation/transport.h"

namespace tembro {

/// What the OpenAPI document of the generated API is built from: the same
/// records the generated documentation module is rendered from.
struct OpenApiDocumentInput {
  /// The selected operations, ordered by operation id.
  const std::vector<Operation>* operations = nullptr;
  const DeprecatedOperations* deprecated_operations = nullptr;
  const TransportSegmentIndex* segment_index = nullptr;
  /// Each operation's contract fingerprint when the caller has them; computed otherwise.
  const std::vector<std::string>* fingerprints = nullptr;
  /// The result of build_openapi_components: component name -> model.
  Value shared_components = Value::map({});
  /// Adds the x-tembro-* members to the document and to every operation.
  bool include_extensions = true;
};

/// An operation's one-line summary: the first sentence of the first line of
/// its description, trimmed, or the operation id when that leaves nothing.
std::string openapi_summary(std::string_view description, std::string_view operation_id);

/// The OpenAPI 3.0.3 document the generated application serves at
/// /openapi.json, in the key order it is served: paths in operation id order,
/// shared components by name, then each operation's local models (a local
/// model never replaces a component of the same name), and every schema,
/// example and security requirement as the generated module reads it back from
/// its own source text. Every operation has a summary and a security list
/// (empty when it needs no token), and one server stands for wherever the
/// application is mounted, so linters and client generators take the document
/// as it is.
Value build_openapi_document(const OpenApiDocumentInput& input);

/// The document as openapi.json holds it in the generated tree and as
/// `export openapi` prints it in JSON: one line of compact JSON and a line break.
std::string openapi_document_text(const Value& document);

/// The same text built from the input an operation at a time, never holding
/// the whole document as a value.
std::string openapi_document_text(const OpenApiDocumentInput& input);

}  // namespace tembro
