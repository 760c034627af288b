/*
 * Turns operations and shared model documents into a graph of nodes and references, and that graph
 * into a value tree for output. The model registry is built first because both the node list and
 * the resolution of references read it. References are then visited, split into resolved edges and
 * unresolved records, and sorted so that the result does not depend on the order of the visit.
 */
#include "core/rules/semantic/dependency_graph.h"

#include <algorithm>
#include <tuple>

#include "core/rules/semantic/model_registry.h"
#include "core/rules/semantic/reference_edges.h"

namespace tembro {

std::map<std::string, GraphNode> build_graph_nodes(const std::vector<Operation>& operations,
                                                   const NormalizedModelRegistry& registry) {
  std::map<std::string, GraphNode> nodes;
  for (const auto& operation : operations) {
    // The prefix keeps the id spaces apart: an operation and a shared model both called "user"
    // become "operation:user" and "shared_model:user" instead of overwriting each other in the
    // map.
    std::string id = "operation:" + operation.operation_id;
    // Two operations with the same id share one node, which shows the location of the later one.
    nodes.insert_or_assign(id, GraphNode{id, "operation", operation.contract_relpath.generic_string(), std::nullopt});
  }
  for (const auto& [key, def] : registry.shared_models) {
    std::string id = "shared_model:" + key;
    nodes.insert_or_assign(id, GraphNode{id, "shared_model", def.location, std::nullopt});
  }
  // These keys come from `local_node_id` and already carry their "local_model:" prefix, so they
  // serve as node ids unchanged.
  for (const auto& [id, def] : registry.local_models) {
    nodes.insert_or_assign(id, GraphNode{id, "local_model", def.contract_relpath, def.operation_id});
  }
  return nodes;
}

DependencyGraph build_dependency_graph(const std::vector<Operation>& operations, const std::vector<ContractDocument>*,
                                       const std::vector<ContractDocument>* shared_model_documents) {
  // The graph never reports: duplicate keys are the semantic rules' business.
  std::vector<ValidationDiagnostic> dropped;
  // A named empty vector lets the conditional below bind to an existing object on both branches; a
  // temporary there would force a copy of the documents.
  const std::vector<ContractDocument> no_documents;
  const NormalizedModelRegistry registry = build_normalized_model_registry(
      operations, shared_model_documents != nullptr ? *shared_model_documents : no_documents, dropped);

  DependencyGraph graph;
  // The map iterates in ascending id order, so the nodes need no sort of their own. Moving the
  // records out is fine because the map is a temporary that ends with the loop.
  for (auto& [id, node] : build_graph_nodes(operations, registry)) graph.nodes.push_back(std::move(node));

  // Operation edges, then shared model edges, each resolved as it is found.
  const RefEdgeSink resolve = [&](RefEdge&& edge) {
    // Resolution has to come before the moves below, which empty the strings of the edge.
    RefResolution resolution = resolve_ref_edge(edge, registry);
    // Any other kind is kept as the reason of the unresolved record, so a reference always lands
    // in exactly one of the two lists.
    if (resolution.kind == "resolved") {
      graph.edges.push_back(GraphEdge{std::move(edge.source_node), std::move(resolution.target),
                                      std::move(edge.ref_raw), std::move(edge.ref_location)});
    } else {
      graph.unresolved.push_back(GraphUnresolved{std::move(edge.source_node), std::move(edge.ref_raw),
                                                 std::move(edge.ref_location), std::move(resolution.kind)});
    }
  };
  visit_operation_reference_edges(operations, resolve);
  visit_shared_model_reference_edges(registry, resolve);
  // The comparison covers all four fields of an edge. Edges that tie are therefore identical, and
  // the unstable sort still gives one fixed output; a field added to the struct belongs in this
  // key too.
  std::sort(graph.edges.begin(), graph.edges.end(), [](const GraphEdge& a, const GraphEdge& b) {
    return std::tie(a.source, a.target, a.location, a.ref) < std::tie(b.source, b.target, b.location, b.ref);
  });
  // Here the reason ranks before the location, which groups the failures of one source by cause.
  std::sort(graph.unresolved.begin(), graph.unresolved.end(), [](const GraphUnresolved& a, const GraphUnresolved& b) {
    return std::tie(a.source, a.reason, a.location, a.ref) < std::tie(b.source, b.reason, b.location, b.ref);
  });
  return graph;
}

Value dependency_graph_payload(const DependencyGraph& graph) {
  auto text = [](const std::string& s) { return Value::text(s); };
  ValueList nodes;
  nodes.reserve(graph.nodes.size());
  for (const auto& node : graph.nodes) {
    ValueEntries entries{
        {text("id"), text(node.id)}, {text("kind"), text(node.kind)}, {text("location"), text(node.location)}};
    // The key is left out when there is no owner, rather than written as null, so readers must
    // expect it to be absent for operations and shared models.
    if (node.owner_operation_id) entries.emplace_back(text("owner_operation_id"), text(*node.owner_operation_id));
    nodes.push_back(Value::map(std::move(entries)));
  }
  ValueList edges;
  edges.reserve(graph.edges.size());
  for (const auto& edge : graph.edges) {
    edges.push_back(Value::map({{text("source"), text(edge.source)},
                                {text("target"), text(edge.target)},
                                {text("ref"), text(edge.ref)},
                                {text("location"), text(edge.location)}}));
  }
  ValueList unresolved;
  unresolved.reserve(graph.unresolved.size());
  for (const auto& item : graph.unresolved) {
    unresolved.push_back(Value::map({{text("source"), text(item.source)},
                                     {text("ref"), text(item.ref)},
                                     {text("location"), text(item.location)},
                                     {text("reason"), text(item.reason)}}));
  }
  // All three keys are written even when their lists are empty.
  return Value::map({{text("nodes"), Value::list(std::move(nodes))},
                     {text("edges"), Value::list(std::move(edges))},
                     {text("unresolved"), Value::list(std::move(unresolved))}});
}

}  // namespace tembro
