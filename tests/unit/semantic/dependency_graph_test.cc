/*
 * Builds dependency graphs from in-memory operations and shared models and checks the nodes, edges
 * and unresolved references. Operations point at local or shared models, and shared models can
 * point at each other. The helpers turn each record into one line, so a whole graph is compared as
 * sorted lists of text. The last test checks the same graph as a payload value, including its key
 * order.
 */
#include "core/rules/semantic/dependency_graph.h"

#include <gtest/gtest.h>

#include "unit/semantic/semantic_fixtures.h"

namespace tembro {
namespace {

using testing::make_operation;
using testing::shared_model;
using testing::V;

// Lists nodes in graph order, without sorting, so that the graph's own order is under test.
std::vector<std::string> node_lines(const DependencyGraph& graph) {
  std::vector<std::string> out;
  for (const auto& n : graph.nodes) {
    // A dash stands for a node without an owner; in these tests only local models have one.
    out.push_back(n.id + " | " + n.kind + " | " + n.location + " | " + n.owner_operation_id.value_or("-"));
  }
  return out;
}
std::vector<std::string> edge_lines(const DependencyGraph& graph) {
  std::vector<std::string> out;
  for (const auto& e : graph.edges) out.push_back(e.source + " -> " + e.target + " | " + e.ref + " | " + e.location);
  return out;
}
std::vector<std::string> unresolved_lines(const DependencyGraph& graph) {
  std::vector<std::string> out;
  for (const auto& u : graph.unresolved)
    out.push_back(u.source + " | " + u.reason + " | " + u.ref + " | " + u.location);
  return out;
}

// One graph that covers each node kind and each reason a reference can fail.
TEST(DependencyGraph, NodesEdgesAndUnresolvedSorted) {
  Operation get = make_operation("billing/get_invoice.yaml", "billing_get_invoice");
  get.contract.response_body = V(R"({"properties": {"invoice": "$Invoice", "lines": {"items": "$Line"}}})");
  // The local model Line refers on to a shared model, so an edge can also start at a local model.
  get.contract.local_models = V(R"({"Line": {"$ref": "$Money"}})");
  Operation ping = make_operation("ping.yaml", "ping");
  Operation bad = make_operation("z/bad.yaml", "z_bad");
  // Three references that fail in different ways: Nothing is not defined, Line is local to the
  // other operation, and Dup matches more than one shared key.
  bad.contract.response_body = V(R"({"properties": {"a": "$Nothing", "b": "$Line", "c": "$Dup"}})");
  // The key is made of directory and name, so the two files under y both give y.Dup and end up as
  // one node, placed at the first file. x.Dup is a separate key, which leaves the short name Dup
  // with two candidates.
  const std::vector<ContractDocument> shared = {
      shared_model("billing/invoice.yaml", "Invoice", R"({"properties": {"total": "$Money"}})"),
      shared_model("money.yaml", "Money", R"({"type": "object"})"),
      shared_model("x/dup.yaml", "Dup", "{}"),
      shared_model("y/dup.yaml", "Dup", "{}"),
      shared_model("y/dup2.yaml", "Dup", "{}"),
  };
  const DependencyGraph graph = build_dependency_graph({get, ping, bad}, nullptr, &shared);

  // Ids are sorted with capitals before lower case, so shared_model:Money precedes
  // shared_model:billing.Invoice. ping has no references and still gets a node.
  const std::vector<std::string> nodes = {
      "local_model:billing_get_invoice.Line | local_model | billing/get_invoice.yaml | billing_get_invoice",
      "operation:billing_get_invoice | operation | billing/get_invoice.yaml | -",
      "operation:ping | operation | ping.yaml | -",
      "operation:z_bad | operation | z/bad.yaml | -",
      "shared_model:Money | shared_model | money.yaml | -",
      "shared_model:billing.Invoice | shared_model | billing/invoice.yaml | -",
      "shared_model:x.Dup | shared_model | x/dup.yaml | -",
      "shared_model:y.Dup | shared_model | y/dup.yaml | -",
  };
  EXPECT_EQ(node_lines(graph), nodes);
  // The third column keeps a $ref value as written, $Money, but drops the dollar from the string
  // shorthand, so "$Invoice" is listed as Invoice.
  const std::vector<std::string> edges = {
      "local_model:billing_get_invoice.Line -> shared_model:Money | $Money | "
      "billing/get_invoice.yaml:local_models.Line.$ref",
      "operation:billing_get_invoice -> local_model:billing_get_invoice.Line | Line | "
      "billing/get_invoice.yaml:response.body.properties.lines.items",
      "operation:billing_get_invoice -> shared_model:billing.Invoice | Invoice | "
      "billing/get_invoice.yaml:response.body.properties.invoice",
      "shared_model:billing.Invoice -> shared_model:Money | Money | billing/invoice.yaml:model.properties.total",
  };
  EXPECT_EQ(edge_lines(graph), edges);
  // For the same source the reason sorts ahead of the location: properties c, a, b come out in
  // that order.
  const std::vector<std::string> unresolved = {
      "operation:z_bad | ambiguous | Dup | z/bad.yaml:response.body.properties.c",
      "operation:z_bad | missing | Nothing | z/bad.yaml:response.body.properties.a",
      "operation:z_bad | scope_leak | Line | z/bad.yaml:response.body.properties.b",
  };
  EXPECT_EQ(unresolved_lines(graph), unresolved);
}

TEST(DependencyGraph, RepeatedOperationIdKeepsTheLastLocation) {
  // Both operations have the id billing_get, so they share one node, and the later one in the list
  // sets its location. The shared models may be passed as null.
  const DependencyGraph graph = build_dependency_graph(
      {make_operation("a/billing/get.yaml", "billing_get"), make_operation("b/billing/get.yaml", "billing_get")},
      nullptr, nullptr);
  EXPECT_EQ(node_lines(graph),
            (std::vector<std::string>{"operation:billing_get | operation | b/billing/get.yaml | -"}));
  EXPECT_TRUE(graph.edges.empty());
  EXPECT_TRUE(graph.unresolved.empty());
}

TEST(DependencyGraph, PayloadKeepsFieldOrder) {
  // The smallest graph with an edge: one local model and a response that refers to it by bare
  // name.
  Operation op = make_operation("o.yaml", "o");
  op.contract.local_models = V(R"({"L": {}})");
  op.contract.response_body = V(R"({"$ref": "L"})");
  const Value payload = dependency_graph_payload(build_dependency_graph({op}, nullptr, nullptr));
  // The owner_operation_id key is left out for the operation node instead of being written as
  // null.
  const Value expected = V(R"({
    "nodes": [{"id": "local_model:o.L", "kind": "local_model", "location": "o.yaml", "owner_operation_id": "o"},
              {"id": "operation:o", "kind": "operation", "location": "o.yaml"}],
    "edges": [{"source": "operation:o", "target": "local_model:o.L", "ref": "L", "location": "o.yaml:response.body.$ref"}],
    "unresolved": []})");
  EXPECT_EQ(payload, expected);
  // Value equality ignores key order; the writer does not, so check it too.
  std::vector<std::string> keys;
  // Collects top-level keys, then those of the first node and the first edge, into one list. The
  // first node is the local model, the one that has an owner, so all four node keys appear.
  for (const auto& [key, value] : payload.entries()) keys.push_back(key.as_text());
  for (const auto& [key, value] : payload.find("nodes")->items()[0].entries()) keys.push_back(key.as_text());
  for (const auto& [key, value] : payload.find("edges")->items()[0].entries()) keys.push_back(key.as_text());
  EXPECT_EQ(keys, (std::vector<std::string>{"nodes", "edges", "unresolved", "id", "kind", "location",
                                            "owner_operation_id", "source", "target", "ref", "location"}));
}

}  // namespace
}  // namespace tembro
