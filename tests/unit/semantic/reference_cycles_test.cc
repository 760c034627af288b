/*
 * Checks cycle detection on hand-written graphs that map a node id to the ids it refers to. Small
 * cases compare location and message as text, one test looks at the full diagnostic record, and
 * the last runs a chain of 100000 nodes. Together they fix where a path starts, which node
 * supplies the location and how overlapping cycles are reported.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "core/rules/semantic/dependency_graph.h"

namespace tembro {
namespace {

// "{location} | {message}" per diagnostic.
std::vector<std::string> lines(const std::vector<ValidationDiagnostic>& diagnostics) {
  std::vector<std::string> out;
  for (const auto& d : diagnostics) out.push_back(d.location + " | " + d.message);
  return out;
}

TEST(ReferenceCycles, PathsAndLocations) {
  const std::map<std::string, std::string> locations = {
      {"shared_model:A", "a.yaml:model"},  {"shared_model:B", "b.yaml:model"},  {"shared_model:C", "c.yaml:model"},
      {"local_model:op.X", "ops/op.yaml"}, {"local_model:op.Y", "ops/op.yaml"},
  };
  struct Case {
    const char* name;
    ModelGraph graph;
    std::vector<std::string> expected;
  };
  // Starts are taken in id order, so the pair reads A, B, A though B is listed first, and the
  // location is that of the last node before the repeat. In the overlapping case the walk from A
  // reaches B, whose edge to A closes the first cycle; at C the edges to A and to B close the
  // other two. In the last case the lead-in from A is cut from the path, and the later start at B
  // adds nothing because C and D were already searched.
  const Case cases[] = {
      {"self reference",
       {{"shared_model:A", {"shared_model:A"}}},
       {"a.yaml:model | Reference cycle detected: shared_model:A -> shared_model:A."}},
      {"pair, located where the cycle closes",
       {{"shared_model:B", {"shared_model:A"}}, {"shared_model:A", {"shared_model:B"}}},
       {"b.yaml:model | Reference cycle detected: shared_model:A -> shared_model:B -> shared_model:A."}},
      {"local models of one operation",
       {{"local_model:op.X", {"local_model:op.Y"}}, {"local_model:op.Y", {"local_model:op.X"}}},
       {"ops/op.yaml | Reference cycle detected: local_model:op.X -> local_model:op.Y -> local_model:op.X."}},
      {"overlapping cycles give the segments met",
       {{"shared_model:A", {"shared_model:B"}},
        {"shared_model:B", {"shared_model:A", "shared_model:C"}},
        {"shared_model:C", {"shared_model:A", "shared_model:B"}}},
       {"b.yaml:model | Reference cycle detected: shared_model:A -> shared_model:B -> shared_model:A.",
        "c.yaml:model | Reference cycle detected: shared_model:A -> shared_model:B -> shared_model:C -> "
        "shared_model:A.",
        "c.yaml:model | Reference cycle detected: shared_model:B -> shared_model:C -> shared_model:B."}},
      {"a node without a location is named by its id",
       {{"shared_model:Z", {"shared_model:Z"}}},
       {"shared_model:Z | Reference cycle detected: shared_model:Z -> shared_model:Z."}},
      {"diamond without a cycle",
       {{"shared_model:A", {"shared_model:B", "shared_model:C"}},
        {"shared_model:B", {"shared_model:C"}},
        {"shared_model:C", {}}},
       {}},
      {"a cycle reached from an earlier node is reported once",
       {{"shared_model:A", {"shared_model:C"}},
        {"shared_model:B", {"shared_model:C"}},
        {"shared_model:C", {"shared_model:D"}},
        {"shared_model:D", {"shared_model:C"}}},
       {"shared_model:D | Reference cycle detected: shared_model:C -> shared_model:D -> shared_model:C."}},
  };
  for (const auto& c : cases) EXPECT_EQ(lines(detect_reference_cycles(c.graph, locations)), c.expected) << c.name;
}

TEST(ReferenceCycles, DiagnosticRecord) {
  // A has no location here, and none is needed, as the cycle closes at B.
  const auto found =
      detect_reference_cycles({{"shared_model:A", {"shared_model:B"}}, {"shared_model:B", {"shared_model:A"}}},
                              {{"shared_model:B", "b.yaml:model"}});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].code, "validation.CONTRACT_REFERENCE_CYCLE");
  EXPECT_EQ(found[0].severity, "error");
  EXPECT_EQ(found[0].rule, "semantic.model_graph.acyclic");
  // The path repeats its first node at the end, so it has three entries while the length counts
  // two nodes.
  const Value expected_context = Value::map(
      {{Value::text("cycle_path"),
        Value::list({Value::text("shared_model:A"), Value::text("shared_model:B"), Value::text("shared_model:A")})},
       {Value::text("cycle_length"), Value::integer(2)}});
  ASSERT_TRUE(found[0].context.has_value());
  EXPECT_EQ(*found[0].context, expected_context);
  EXPECT_EQ(found[0].context->entries()[0].first, Value::text("cycle_path"));
}

TEST(ReferenceCycles, LongChainIsSearchedWithoutTheCallStack) {
  constexpr int kModels = 100000;
  auto id = [](int i) {
    char buffer[32];
    // Zero padding makes text order equal to number order, so the walk starts at M000000 and the
    // ring closes at M099999.
    std::snprintf(buffer, sizeof buffer, "shared_model:M%06d", i);
    return std::string(buffer);
  };
  ModelGraph graph;
  // The last model gets no key of its own and appears just as a target, so the search must also
  // cope with a node that the map does not list.
  for (int i = 0; i + 1 < kModels; ++i) graph[id(i)].insert(id(i + 1));
  EXPECT_TRUE(detect_reference_cycles(graph, {}).empty());

  graph[id(kModels - 1)].insert(id(0));
  const auto found = detect_reference_cycles(graph, {});
  ASSERT_EQ(found.size(), 1u);
  // With no locations given, the id of the closing node takes their place.
  EXPECT_EQ(found[0].location, id(kModels - 1));
  EXPECT_EQ(*found[0].context->find("cycle_length"), Value::integer(kModels));
  EXPECT_EQ(found[0].context->find("cycle_path")->size(), static_cast<std::size_t>(kModels + 1));
}

}  // namespace
}  // namespace tembro
