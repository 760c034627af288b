/*
 * Turns a dependency graph into a plain text summary, a Mermaid flowchart or JSON. The renderers
 * only read the graph, follow its stored order and share no state, so they can be called in any
 * order. The Mermaid form passes node ids and both edge ends through the same id cleaning, which
 * is what makes edges attach to the declared nodes. The JSON form takes its lists from the shared
 * graph payload and adds its own summary in front.
 */
#include "application/services/graph_render.h"

#include "core/models/value.h"
#include "core/text/json_writer.h"

namespace tembro {

std::string safe_mermaid_id(std::string_view node_id) {
  std::string out;
  out.reserve(node_id.size());
  for (std::size_t i = 0; i < node_id.size(); ++i) {
    const auto byte = static_cast<unsigned char>(node_id[i]);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '_') {
      out += static_cast<char>(byte);
      continue;
    }
    out += '_';
    // A byte from 0xC0 up leads a multi-byte UTF-8 character, so its continuation bytes are
    // skipped: "é" (C3 A9) gives one "_", not two. A continuation byte with no lead before it
    // still gets its own "_".
    if (byte >= 0xC0) {
      while (i + 1 < node_id.size() && (static_cast<unsigned char>(node_id[i + 1]) & 0xC0) == 0x80) ++i;
    }
  }
  return out;
}

std::string render_text_graph(const DependencyGraph& graph) {
  std::string out = "Dependency Graph Summary\n";
  out += "Nodes: " + std::to_string(graph.nodes.size()) + "\n";
  out += "Edges: " + std::to_string(graph.edges.size()) + "\n";
  out += "Unresolved: " + std::to_string(graph.unresolved.size()) + "\n";
  out += "\nEdges:";
  for (const auto& edge : graph.edges) out += "\n- " + edge.source + " -> " + edge.target + " (ref=" + edge.ref + ")";
  // Headings end without a line break because each row, this placeholder included, starts with
  // one.
  if (graph.edges.empty()) out += "\n- (none)";
  out += "\n\nUnresolved:";
  for (const auto& item : graph.unresolved) {
    out += "\n- " + item.source + " -> " + item.ref + " (" + item.reason + ")";
  }
  if (graph.unresolved.empty()) out += "\n- (none)";
  return out;
}

std::string render_mermaid_graph(const DependencyGraph& graph) {
  std::string out = "graph TD";
  for (const auto& node : graph.nodes) {
    // The label keeps the original id, so "users.search" stays readable although its Mermaid id is
    // "users_search".
    out += "\n    " + safe_mermaid_id(node.id) + "[\"" + node.id + " (" + node.kind + ")\"]";
  }
  for (const auto& edge : graph.edges) {
    out += "\n    " + safe_mermaid_id(edge.source) + " -->|\"" + edge.ref + "\"| " + safe_mermaid_id(edge.target);
  }
  return out;
}

std::string render_json_graph(const DependencyGraph& graph) {
  const Value payload = dependency_graph_payload(graph);
  auto count = [](std::size_t n) { return Value::integer(static_cast<std::int64_t>(n)); };
  ValueEntries entries{
      {Value::text("format"), Value::text("json")},
      {Value::text("summary"), Value::map({{Value::text("nodes"), count(graph.nodes.size())},
                                           {Value::text("edges"), count(graph.edges.size())},
                                           {Value::text("unresolved"), count(graph.unresolved.size())}})},
  };
  // Appended after the two leading entries, so the payload keeps its own order behind "format" and
  // "summary".
  for (const auto& entry : payload.entries()) entries.push_back(entry);
  return to_json(Value::map(std::move(entries)), JsonStyle::output);
}

}  // namespace tembro
