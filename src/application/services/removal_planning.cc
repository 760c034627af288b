#include "application/services/removal_planning.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>

#include "core/text/path_arithmetic.h"

namespace tembro {

namespace fs = std::filesystem;

namespace {

bool within_any(const fs::path& resolved, const std::vector<fs::path>& resolved_roots) {
  return std::any_of(resolved_roots.begin(), resolved_roots.end(),
                     [&](const fs::path& root) { return is_path_within_root(resolved, root); });
}

std::vector<fs::path> resolve_all(const FileSystemPort& file_system, const std::vector<fs::path>& paths) {
  std::vector<fs::path> out;
  out.reserve(paths.size());
  for (const auto& path : paths) out.push_back(file_system.resolve(path));
  return out;
}

struct Candidate {
  fs::path path;
  std::pair<std::string, std::string> sort_key;
};

}  // namespace

std::optional<std::vector<fs::path>> resolve_remove_scope_roots(const fs::path& generated_dir,
                                                                const std::vector<Operation>& selected_operations,
                                                                const EndpointFilters& filters,
                                                                const TransportSegmentIndex& segment_index) {
  if (!filters.enabled()) return std::nullopt;
  std::set<std::string> domains;
  for (const auto& operation : selected_operations) {
    auto found = segment_index.find(operation.operation_id);
    if (found != segment_index.end()) domains.insert(found->second.first);
  }
  std::vector<fs::path> roots;
  for (const auto& domain : domains) roots.push_back(generated_dir / domain);
  return roots;
}

std::pair<std::string, std::string> stable_remove_sort_key(const FileSystemPort& file_system, const fs::path& path,
                                                           const fs::path& resolved_generated_dir) {
  const fs::path resolved = file_system.resolve(path);
  const std::string absolute = resolved.generic_string();
  if (resolved != resolved_generated_dir && is_path_within_root(resolved, resolved_generated_dir)) {
    return {resolved.lexically_relative(resolved_generated_dir).generic_string(), absolute};
  }
  return {absolute, absolute};
}

std::vector<PlannedChange> planned_removes(const FileSystemPort& file_system, const fs::path& generated_dir,
                                           const std::vector<PlannedChange>& planned_changes,
                                           const std::vector<fs::path>& protected_roots,
                                           const std::vector<fs::path>& required_removals,
                                           const std::optional<std::vector<fs::path>>& remove_scope) {
  const fs::path generated = file_system.resolve(generated_dir);
  const std::vector<fs::path> protected_resolved = resolve_all(file_system, protected_roots);
  const std::optional<std::vector<fs::path>> scope =
      remove_scope ? std::optional(resolve_all(file_system, *remove_scope)) : std::nullopt;
  // Thousands of files in a few directories: each directory is resolved once.
  const std::unique_ptr<PathResolverPort> resolver_owner = file_system.path_resolver();
  PathResolverPort& resolver = *resolver_owner;
  std::unordered_set<std::string> expected;
  for (const auto& change : planned_changes) expected.insert(resolver.resolve(change.path).native());

  // Keyed by where the entry itself lies. The writer removes a link, not the
  // file it leads to, so two links to one file are two removals; one entry
  // reached both by the search and as a required removal is one.
  std::map<fs::path, Candidate> candidates;
  auto offer = [&](const fs::path& path) {
    Candidate candidate{path, stable_remove_sort_key(file_system, path, generated)};
    auto [it, inserted] = candidates.try_emplace(resolver.entry_location(path), candidate);
    if (!inserted && candidate.sort_key < it->second.sort_key) it->second = std::move(candidate);
  };

  for (const auto& path : file_system.glob(generated_dir, "**/*.py")) {
    // A planned file is kept whatever it is; the disk is asked only about the rest.
    const fs::path resolved = resolver.resolve(path);
    if (expected.count(resolved.native())) continue;
    if (!file_system.is_file(path)) continue;
    // The search never leaves the tree through a linked directory, but the
    // entry itself must lie in it too: only then may it be removed.
    if (!is_path_within_root(resolver.entry_location(path), generated)) continue;
    if (scope && !within_any(resolved, *scope)) continue;
    if (within_any(resolved, protected_resolved)) continue;
    offer(path);
  }
  for (const auto& path : required_removals) {
    if (!file_system.is_file(path)) continue;
    const fs::path resolved = resolver.resolve(path);
    if (within_any(resolved, protected_resolved) || expected.count(resolved.native())) continue;
    if (resolved == generated || !is_path_within_root(resolved, generated)) continue;
    // What gets removed is the entry itself, so it must lie in the tree as well.
    if (!is_path_within_root(resolver.entry_location(path), generated)) continue;
    offer(path);
  }

  std::vector<Candidate> kept;
  kept.reserve(candidates.size());
  for (auto& [entry, candidate] : candidates) kept.push_back(std::move(candidate));
  // Entries leading to one file share a sort key; the map's order of the
  // entries themselves breaks the tie.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const Candidate& a, const Candidate& b) { return a.sort_key < b.sort_key; });
  std::vector<PlannedChange> removes;
  removes.reserve(kept.size());
  for (auto& candidate : kept) removes.push_back(PlannedChange{std::move(candidate.path), "", CHANGE_REMOVE});
  return removes;
}

}  // namespace tembro
