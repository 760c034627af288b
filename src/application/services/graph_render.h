#pragma once

#include <string>
#include <string_view>

#include "core/rules/semantic/dependency_graph.h"

namespace tembro {

/// The counts, then every edge and every unresolved reference, one per line ("- (none)"
/// for an empty section). No final line break.
std::string render_text_graph(const DependencyGraph& graph);

/// A Mermaid flowchart: "graph TD", one line per node, one line per edge. Labels are written
/// as they are, without escaping. No final line break.
std::string render_mermaid_graph(const DependencyGraph& graph);

/// One line of JSON: "format", "summary" with the three counts, then the payload lists.
/// No final line break.
std::string render_json_graph(const DependencyGraph& graph);

/// The node id with every character other than A-Z, a-z, 0-9 and "_" replaced by one "_"
/// (a non-ASCII character counts once). Different ids may share one result.
std::string safe_mermaid_id(std::string_view node_id);

}  // namespace tembro
