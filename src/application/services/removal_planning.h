#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "application/dto/generation_plan.h"
#include "core/models/contract.h"
#include "core/ports/file_system.h"
#include "core/rules/generation/transport.h"

namespace tembro {

/// Where stale files may be removed: absent (no limit) without filters,
/// otherwise generated_dir/{domain} for each distinct domain segment of the
/// selected operations, in code-point order of the segments. Operations
/// missing from the index contribute nothing.
std::optional<std::vector<std::filesystem::path>> resolve_remove_scope_roots(
    const std::filesystem::path& generated_dir, const std::vector<Operation>& selected_operations,
    const EndpointFilters& filters, const TransportSegmentIndex& segment_index);

/// "REMOVE" changes (empty content) for the ".py" files below the generated
/// directory that no planned change produces, and for the required removals
/// that exist inside it. Never a file in a protected root, outside the
/// generated directory, or (for files found by the search) outside the scope.
/// Paths are as found, ordered by `stable_remove_sort_key`. A stale link is
/// planned by its own path (the writer removes the link, not what it leads
/// to), so links are never merged with the file they lead to.
std::vector<PlannedChange> planned_removes(
    const FileSystemPort& file_system, const std::filesystem::path& generated_dir,
    const std::vector<PlannedChange>& planned_changes, const std::vector<std::filesystem::path>& protected_roots = {},
    const std::vector<std::filesystem::path>& required_removals = {},
    const std::optional<std::vector<std::filesystem::path>>& remove_scope = std::nullopt);

/// The order of removals: the resolved file relative to the resolved generated
/// directory (the path itself when it lies outside), then the resolved path,
/// both with forward slashes.
std::pair<std::string, std::string> stable_remove_sort_key(const FileSystemPort& file_system,
                                                           const std::filesystem::path& path,
                                                           const std::filesystem::path& resolved_generated_dir);

}  // namespace tembro
