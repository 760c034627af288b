// The graph renderers on their own: Mermaid ids and labels written without escaping.

#include "application/services/graph_render.h"

#include <gtest/gtest.h>

namespace tembro {
namespace {

// Calls the graph rendering functions directly on values built in memory, so no project directory
// or process is involved. One test pins how a node id becomes a Mermaid identifier. The other
// sends a single small graph through the Mermaid, text and JSON renderers and compares whole
// strings, which shows how the same quote character comes out in the three formats.
TEST(GraphRender, SafeMermaidId) {
  const std::pair<const char*, const char*> cases[] = {
      {"operation:billing_get_invoice", "operation_billing_get_invoice"},
      {"shared_model:a.b", "shared_model_a_b"},
      {"shared_model:a_b", "shared_model_a_b"},
      {"local_model:op.Line-2 x", "local_model_op_Line_2_x"},
      {"shared_model:caf\xc3\xa9.R\xe2\x82\xac", "shared_model_caf__R_"},  // one "_" per character
      {"shared_model:\xf0\x9f\x99\x82", "shared_model__"},
  };
  // The mapping is not one to one: "a.b" and "a_b" both end as shared_model_a_b.
  for (auto [id, expected] : cases) EXPECT_EQ(safe_mermaid_id(id), expected) << id;
}

TEST(GraphRender, LabelsAreWrittenAsTheyAre) {
  DependencyGraph graph;
  graph.nodes = {{"operation:o", "operation", "o.yaml", std::nullopt},
                 {"shared_model:Quote\"d", "shared_model", "q.yaml", std::nullopt}};
  // The quote in this ref stays raw in the Mermaid and text output and becomes \" in JSON.
  graph.edges = {{"operation:o", "shared_model:Quote\"d", "$Quote\"d", "o.yaml:response.body.$ref"}};
  // Text and JSON report this entry; the Mermaid output has no trace of it.
  graph.unresolved = {{"operation:o", "Gone", "o.yaml:request.body.$ref", "missing"}};
  EXPECT_EQ(render_mermaid_graph(graph),
            "graph TD\n"
            "    operation_o[\"operation:o (operation)\"]\n"
            "    shared_model_Quote_d[\"shared_model:Quote\"d (shared_model)\"]\n"
            "    operation_o -->|\"$Quote\"d\"| shared_model_Quote_d");
  EXPECT_EQ(render_text_graph(graph),
            "Dependency Graph Summary\nNodes: 2\nEdges: 1\nUnresolved: 1\n\nEdges:\n"
            "- operation:o -> shared_model:Quote\"d (ref=$Quote\"d)\n\nUnresolved:\n- operation:o -> Gone (missing)");
  // Both nodes have nullopt as their last field, which yields no key at all instead of a null.
  EXPECT_EQ(render_json_graph(graph),
            "{\"format\": \"json\", \"summary\": {\"nodes\": 2, \"edges\": 1, \"unresolved\": 1}, \"nodes\": ["
            "{\"id\": \"operation:o\", \"kind\": \"operation\", \"location\": \"o.yaml\"}, "
            "{\"id\": \"shared_model:Quote\\\"d\", \"kind\": \"shared_model\", \"location\": \"q.yaml\"}], \"edges\": ["
            "{\"source\": \"operation:o\", \"target\": \"shared_model:Quote\\\"d\", \"ref\": \"$Quote\\\"d\", "
            "\"location\": \"o.yaml:response.body.$ref\"}], \"unresolved\": [{\"source\": \"operation:o\", \"ref\": "
            "\"Gone\", \"location\": \"o.yaml:request.body.$ref\", \"reason\": \"missing\"}]}");
}

}  // namespace
}  // namespace tembro
