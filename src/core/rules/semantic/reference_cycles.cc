/*
 * Finds reference cycles with a depth-first search over the model graph and reports each as a
 * diagnostic carrying its path. Node names are first replaced by indices, then an explicit frame
 * stack follows the targets, and an edge to a node still on that stack closes a cycle. Each node
 * is entered once, so a finding stands for one closing edge, not for every loop that could be
 * traced.
 */
#include <set>
#include <string_view>
#include <unordered_map>

#include "core/rules/semantic/dependency_graph.h"
#include "core/rules/semantic/semantic_rules.h"

namespace tembro {
namespace {

// `path` ends with the node it began with, so the length is one less than its size: A -> B -> A
// has three entries and length 2.
ValidationDiagnostic cycle_diagnostic(const std::vector<std::string>& path, const std::string& location) {
  std::string joined;
  ValueList ids;
  ids.reserve(path.size());
  for (const auto& id : path) {
    if (!joined.empty()) joined += " -> ";
    joined += id;
    ids.push_back(Value::text(id));
  }
  Value context =
      Value::map({{Value::text("cycle_path"), Value::list(std::move(ids))},
                  {Value::text("cycle_length"), Value::integer(static_cast<std::int64_t>(path.size()) - 1)}});
  return ValidationDiagnostic{std::string(SEMANTIC_CONTRACT_REFERENCE_CYCLE), "error",
                              "Reference cycle detected: " + joined + ".",    location,
                              std::string(RULE_MODEL_GRAPH_ACYCLIC),          std::move(context)};
}

}  // namespace

std::vector<ValidationDiagnostic> detect_reference_cycles(const ModelGraph& model_graph,
                                                          const std::map<std::string, std::string>& node_locations) {
  // Nodes as indices, so the search itself compares integers only.
  std::unordered_map<std::string_view, std::size_t> index_of;
  std::vector<std::string_view> names;
  auto intern = [&](std::string_view name) {
    if (index_of.emplace(name, names.size()).second) names.push_back(name);
  };
  for (const auto& [node, targets] : model_graph) {
    intern(node);
    for (const auto& target : targets) intern(target);
  }

  std::vector<std::vector<std::size_t>> adjacency(names.size());
  for (const auto& [node, targets] : model_graph) {
    auto& out = adjacency[index_of[node]];
    out.reserve(targets.size());
    for (const auto& target : targets) out.push_back(index_of[target]);  // ascending, as the set is
  }

  constexpr std::size_t kNotOnStack = static_cast<std::size_t>(-1);
  std::vector<bool> visited(names.size(), false);
  // A node's position in `frames` while it is on the current path, else kNotOnStack. Together with
  // `visited` it tells an open node from a finished one.
  std::vector<std::size_t> depth_of(names.size(), kNotOnStack);
  std::set<std::vector<std::size_t>> reported;
  std::vector<ValidationDiagnostic> found;

  struct Frame {
    std::size_t node;
    std::size_t next;  // position in the node's targets
  };
  std::vector<Frame> frames;
  auto push = [&](std::size_t node) {
    visited[node] = true;
    depth_of[node] = frames.size();
    frames.push_back(Frame{node, 0});
  };

  for (const auto& entry : model_graph) {
    const std::size_t start = index_of[entry.first];
    if (visited[start]) continue;
    push(start);
    while (!frames.empty()) {
      Frame& frame = frames.back();
      const auto& targets = adjacency[frame.node];
      if (frame.next == targets.size()) {
        depth_of[frame.node] = kNotOnStack;
        frames.pop_back();
        continue;
      }
      // Advanced before `push`, which may reallocate `frames` and leave `frame` dangling.
      const std::size_t target = targets[frame.next++];
      if (!visited[target]) {
        push(target);
        continue;
      }
      // A finished node gives no finding, as its targets were already followed.
      if (depth_of[target] == kNotOnStack) continue;
      // With A, B, C on the stack and an edge from C to B, `depth_of[B]` is 1 and the cycle is B,
      // C, B.
      std::vector<std::size_t> cycle;
      cycle.reserve(frames.size() - depth_of[target] + 1);
      for (std::size_t i = depth_of[target]; i < frames.size(); ++i) cycle.push_back(frames[i].node);
      cycle.push_back(target);
      if (!reported.insert(cycle).second) continue;
      std::vector<std::string> path;
      path.reserve(cycle.size());
      for (std::size_t node : cycle) path.emplace_back(names[node]);
      // The finding is placed at the node holding the closing edge, C in the example above; its
      // node id is used when no location is known.
      const std::string current(names[frames.back().node]);
      auto location = node_locations.find(current);
      found.push_back(cycle_diagnostic(path, location != node_locations.end() ? location->second : current));
    }
  }
  return found;
}

}  // namespace tembro
