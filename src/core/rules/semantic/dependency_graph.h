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

struct NormalizedModelRegistry;

/// One operation or model of the graph.
struct GraphNode {
  std::string id;
  std::string kind;  // "operation", "shared_model" or "local_model"
  std::string location;
  std::optional<std::string> owner_operation_id;  // local models only
};

/// One reference that resolved to a node.
struct GraphEdge {
  std::string source;
  std::string target;
  std::string ref;  // as written
  std::string location;
};

/// One reference that did not resolve, with the reason.
struct GraphUnresolved {
  std::string source;
  std::string ref;
  std::string location;
  std::string reason;  // "missing", "ambiguous" or "scope_leak"
};

/// All operations, models and references of a project. Nodes are sorted by id, edges by
/// (source, target, location, ref), unresolved references by (source, reason, location, ref).
struct DependencyGraph {
  std::vector<GraphNode> nodes;
  std::vector<GraphEdge> edges;
  std::vector<GraphUnresolved> unresolved;
};

/// Model node id to the model node ids it refers to; operations are never part of it.
using ModelGraph = std::map<std::string, std::set<std::string>>;

/// The graph of the operations and shared model documents. The graph reports no problems:
/// duplicate shared model keys keep their first definition only. `operation_documents` is
/// accepted for symmetry with the semantic rules and not read.
DependencyGraph build_dependency_graph(const std::vector<Operation>& operations,
                                       const std::vector<ContractDocument>* operation_documents,
                                       const std::vector<ContractDocument>* shared_model_documents);

/// Node records keyed by id: operations in input order (a repeated id keeps the last), then
/// shared models, then local models.
std::map<std::string, GraphNode> build_graph_nodes(const std::vector<Operation>& operations,
                                                   const NormalizedModelRegistry& registry);

/// The payload as a value tree: "nodes", "edges" and "unresolved", records with their
/// fields in output order, every value a text.
Value dependency_graph_payload(const DependencyGraph& graph);

/// One diagnostic per edge that closes a cycle during a depth-first search started from the
/// nodes in ascending order, targets taken in ascending order. Iterative: a chain of any
/// length is searched without growing the call stack.
std::vector<ValidationDiagnostic> detect_reference_cycles(const ModelGraph& model_graph,
                                                          const std::map<std::string, std::string>& node_locations);

}  // namespace tembro
