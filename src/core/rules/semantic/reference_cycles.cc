#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core/rules/semantic/dependency_graph.h"
#include "core/rules/semantic/semantic_rules.h"

namespace tembro {
namespace {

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
  std::vector<ValidationDiagnostic> found;
  const std::set<std::string> no_targets;
  std::unordered_set<std::string> visited;
  std::unordered_map<std::string, std::size_t> stack_index;  // node on the path -> its depth
  std::set<std::vector<std::string>> reported;

  // One frame per node on the path, with the next of its (ascending) targets to take.
  struct Frame {
    const std::string* node;
    std::set<std::string>::const_iterator next;
    std::set<std::string>::const_iterator end;
  };
  std::vector<Frame> frames;
  auto push = [&](const std::string& node) {
    visited.insert(node);
    stack_index.emplace(node, frames.size());
    auto targets = model_graph.find(node);
    const std::set<std::string>& set = targets != model_graph.end() ? targets->second : no_targets;
    frames.push_back(Frame{&node, set.begin(), set.end()});
  };

  for (const auto& [start, targets] : model_graph) {
    if (visited.count(start) != 0) continue;
    push(start);
    while (!frames.empty()) {
      Frame& frame = frames.back();
      if (frame.next == frame.end) {
        stack_index.erase(*frame.node);
        frames.pop_back();
        continue;
      }
      const std::string& target = *frame.next++;
      if (visited.count(target) == 0) {
        push(target);
        continue;
      }
      auto on_stack = stack_index.find(target);
      if (on_stack == stack_index.end()) continue;
      std::vector<std::string> path;
      path.reserve(frames.size() - on_stack->second + 1);
      for (std::size_t i = on_stack->second; i < frames.size(); ++i) path.push_back(*frames[i].node);
      path.push_back(target);
      if (!reported.insert(path).second) continue;
      const std::string& current = *frames.back().node;
      auto location = node_locations.find(current);
      found.push_back(cycle_diagnostic(path, location != node_locations.end() ? location->second : current));
    }
  }
  return found;
}

}  // namespace tembro
