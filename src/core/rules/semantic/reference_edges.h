#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/models/contract.h"
#include "core/models/value.h"
#include "core/rules/semantic/model_registry.h"

namespace tembro {

/// The local model names of one operation. Copies share one immutable set, so every
/// reference found in an operation can carry the names without the operation's edges
/// costing (references x local models).
class LocalModelNames {
 public:
  LocalModelNames() = default;
  LocalModelNames(std::set<std::string> names)  // implicit: callers hand over a plain set
      : names_(names.empty() ? nullptr : std::make_shared<const std::set<std::string>>(std::move(names))) {}

  std::size_t count(const std::string& name) const { return names_ ? names_->count(name) : 0; }
  bool empty() const { return !names_; }
  std::size_t size() const { return names_ ? names_->size() : 0; }
  std::set<std::string>::const_iterator begin() const { return names_ ? names_->begin() : none().begin(); }
  std::set<std::string>::const_iterator end() const { return names_ ? names_->end() : none().end(); }

 private:
  static const std::set<std::string>& none() {
    static const std::set<std::string> empty;
    return empty;
  }
  std::shared_ptr<const std::set<std::string>> names_;
};

/// One model reference written in a schema.
struct RefEdge {
  std::string source_node;
  std::string source_location;  // the schema holding the reference
  std::string ref_raw;          // as written ($ref value unchanged; shorthand without its "$")
  std::string ref_location;
  std::string context_kind;  // "operation", "local_model" or "shared_model"
  std::optional<std::string> owner_operation_id;
  LocalModelNames owner_local_models;
};

/// How a reference resolved: kind "resolved" with the target node id, or "missing",
/// "ambiguous" or "scope_leak" with an empty target.
struct RefResolution {
  std::string kind;
  std::string target;
  friend bool operator==(const RefResolution&, const RefResolution&) = default;
};

/// Receives references one at a time, in the order the walks find them.
using RefEdgeSink = std::function<void(RefEdge&&)>;

/// Appends the references of one schema: `$ref` texts, shorthand "$Name" property values and
/// `items`, searched through `properties` and `items` only.
void collect_refs_from_schema(const Value& schema, const std::string& location_prefix, const std::string& source_node,
                              std::vector<RefEdge>& edges, const std::string& context_kind,
                              const std::optional<std::string>& owner_operation_id,
                              const LocalModelNames& owner_local_models);

/// The references of every operation: request path, query, body, success response, error
/// bodies, then local models by ascending name.
std::vector<RefEdge> collect_operation_reference_edges(const std::vector<Operation>& operations);

/// The references of every shared model, by ascending key.
std::vector<RefEdge> collect_shared_model_reference_edges(const NormalizedModelRegistry& registry);

/// The edges of the two collections above, in the same order, handed over one at a time
/// instead of kept: a caller that resolves each edge at once never holds them all.
void visit_operation_reference_edges(const std::vector<Operation>& operations, const RefEdgeSink& sink);
void visit_shared_model_reference_edges(const NormalizedModelRegistry& registry, const RefEdgeSink& sink);

/// The edges of one operation, and of one shared model, as the walks above find them.
void visit_operation_reference_edges(const Operation& operation, const RefEdgeSink& sink);
void visit_shared_model_reference_edges(const SharedModelDef& model, const RefEdgeSink& sink);

/// Resolves one edge; a local model hides a shared model of the same short name in its own
/// operation, and a qualified name (with a dot) is only ever a shared model key.
RefResolution resolve_ref_edge(const RefEdge& edge, const NormalizedModelRegistry& registry);

/// Resolves a reference text outside a schema walk, as if written at "manual:resolver".
RefResolution resolve_model_reference(const std::string& ref_raw, const std::string& context_kind,
                                      const std::optional<std::string>& owner_operation_id,
                                      const LocalModelNames& owner_local_models,
                                      const NormalizedModelRegistry& registry);

}  // namespace tembro
