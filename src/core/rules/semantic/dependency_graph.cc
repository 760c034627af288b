#include "core/rules/semantic/dependency_graph.h"

#include "core/rules/semantic/model_registry.h"

namespace tembro {

std::map<std::string, GraphNode> build_graph_nodes(const std::vector<Operation>& operations,
                                                   const NormalizedModelRegistry&) {
  std::map<std::string, GraphNode> nodes;
  for (const auto& operation : operations) {
    std::string id = "operation:" + operation.operation_id;
    nodes[id] = GraphNode{id, "operation", operation.contract_relpath.generic_string(), std::nullopt};
  }
  return nodes;
}

DependencyGraph build_dependency_graph(const std::vector<Operation>& operations, const std::vector<ContractDocument>*,
                                       const std::vector<ContractDocument>*) {
  DependencyGraph graph;
  for (auto& [id, node] : build_graph_nodes(operations, NormalizedModelRegistry{})) graph.nodes.push_back(node);
  return graph;
}

Value dependency_graph_payload(const DependencyGraph&) {
  return Value::map({{Value::text("nodes"), Value::list({})},
                     {Value::text("edges"), Value::list({})},
                     {Value::text("unresolved"), Value::list({})}});
}

std::vector<ValidationDiagnostic> detect_reference_cycles(const ModelGraph&,
                                                          const std::map<std::string, std::string>&) {
  return {};
}

}  // namespace tembro
