#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/models/contract.h"
#include "core/models/diagnostic.h"
#include "core/models/value.h"

namespace tembro {

/// One model file of the shared models directory.
struct SharedModelDef {
  std::string key;         // "{namespace}.{name}", or the bare name at the top of the directory
  std::string short_name;  // `name`, trimmed
  std::string location;    // path relative to the shared models directory, forward slashes
  Value schema;            // the `model` mapping as read
};

/// A local model as registered: its owner and its schema.
struct LocalModelDef {
  std::string operation_id;
  std::string contract_relpath;
  Value schema;
};

/// Every model of a project. Maps iterate in ascending key order (code point order).
struct NormalizedModelRegistry {
  std::map<std::string, SharedModelDef> shared_models;
  std::map<std::string, std::vector<std::string>> shared_by_short;  // keys ascending
  std::map<std::string, LocalModelDef> local_models;                // by local model node id
  std::map<std::string, std::set<std::string>> local_name_owners;   // name -> operation ids
  std::map<std::string, std::string> node_locations;                // model node id -> location
};

/// "local_model:{operation_id}.{local_name}".
std::string local_node_id(std::string_view operation_id, std::string_view local_name);

/// The key of a shared model: the document's directory with "/" turned into "." (outer dots
/// removed), a dot and the trimmed name; the bare name when the directory is empty.
std::string shared_model_key(std::string_view relpath, std::string_view name);

/// True when a document's mapping root declares `contract_type` shared_model (trimmed,
/// any letter case); a missing key means an operation contract.
bool declares_shared_model_contract(const Value& root);

/// The registry of the shared model documents and the operations' local models. Appends one
/// "SEMANTIC_DUPLICATE_SHARED_MODEL_NAME" finding per key defined by several documents (keys
/// ascending); the first document in input order is the one kept.
NormalizedModelRegistry build_normalized_model_registry(const std::vector<Operation>& operations,
                                                        const std::vector<ContractDocument>& shared_model_documents,
                                                        std::vector<ValidationDiagnostic>& diagnostics);

}  // namespace tembro
