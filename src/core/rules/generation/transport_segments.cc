/*
 * Turns each operation's contract path into a normalized (domain, operation) pair and rejects a
 * set in which two contracts end on the same pair. The index builder sorts the operations by path,
 * takes each pair from the single-path function, and records it both under the operation id and in
 * a group of source paths. Groups are examined after the loop, so one exception lists all
 * collisions, whereas a badly laid out path throws at once.
 */
#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/models/errors.h"
#include "core/rules/generation/naming.h"
#include "core/rules/generation/transport.h"

namespace tembro {

namespace {

std::string slash_path(const Operation& operation) { return operation.contract_relpath.generic_string(); }

}  // namespace

TransportSegments transport_path_segments(const Operation& operation) {
  std::vector<std::string> components;
  for (const auto& component : operation.contract_relpath) {
    const std::string name = component.string();
    if (!name.empty() && name != ".") components.push_back(name);
  }
  // Empty and "." components are already gone, so "./users/create.yaml" counts as two and passes,
  // while "users/v1/create.yaml" counts as three and throws.
  if (components.size() != 2) {
    throw InvalidValueError("Invalid contract path layout '" + slash_path(operation) +
                            "': expected single-level path '<domain>/<operation>.yaml'.");
  }
  const std::string stem = std::filesystem::path(components[1]).stem().string();
  return {normalize_module_segment(components[0], SEGMENT_KIND_DOMAIN),
          normalize_module_segment(stem, SEGMENT_KIND_OPERATION)};
}

TransportSegmentIndex build_transport_segment_index(const std::vector<Operation>& operations) {
  std::vector<std::pair<std::string, const Operation*>> by_path;
  by_path.reserve(operations.size());
  for (const Operation& operation : operations) by_path.emplace_back(slash_path(operation), &operation);
  // Path order makes the outcome independent of input order for distinct paths: the first bad path
  // reported is the smallest, and the last path wins a repeated operation id.
  std::stable_sort(by_path.begin(), by_path.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  TransportSegmentIndex index;
  std::map<TransportSegments, std::vector<std::string>> groups;  // ordered by (domain, operation)
  for (const auto& [path, operation] : by_path) {
    TransportSegments segments = transport_path_segments(*operation);
    // This copies the pair as the group key, so it must come before the next statement moves it
    // away.
    groups[segments].push_back(path);
    index.insert_or_assign(operation->operation_id, std::move(segments));
  }

  std::string collisions;
  for (auto& [segments, paths] : groups) {
    // "users/create.yaml" and "users/create.yml" share the stem "create", so both land in one
    // group and are reported.
    if (paths.size() < 2) continue;
    std::sort(paths.begin(), paths.end());
    if (!collisions.empty()) collisions += "; ";
    collisions += "target=" + segments.first + "/" + segments.second + ",contracts=";
    for (std::size_t i = 0; i < paths.size(); ++i) {
      if (i) collisions += ',';
      collisions += paths[i];
    }
  }
  if (!collisions.empty()) {
    throw InvalidValueError("Normalized transport path collision detected: " + collisions +
                            ". Ensure each contract maps to a unique '<domain>/<operation>.yaml' target.");
  }
  return index;
}

}  // namespace tembro
