#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/text/path_arithmetic.h"

namespace tembro {

/// The path made absolute (against the working directory), with symbolic links
/// and ".." resolved as far as its parts exist; the rest stays as written
/// ("." and empty components dropped, ".." taken lexically). A link loop stops
/// the resolution at the link. Never fails.
std::filesystem::path resolve_path(const std::filesystem::path& path);

/// resolve_path for many paths in few directories: each directory is resolved
/// once, and a path in it then costs one look at its own name. Meant for one
/// pass over a tree that does not change while the resolver is in use.
class PathResolver {
 public:
  std::filesystem::path resolve(const std::filesystem::path& path);
  /// resolve_path of an absolute directory, from memory after the first time;
  /// absent when a link loop stopped its resolution.
  const std::optional<std::filesystem::path>& directory(const std::filesystem::path& absolute_dir);

 private:
  bool is_link(const std::filesystem::path& entry);

  std::unordered_map<std::string, std::optional<std::filesystem::path>> directories_;
  // Whether an entry is a symbolic link, asked once per entry: planning meets
  // each file of the tree as a planned path and again in the search.
  std::unordered_map<std::string, bool> links_;
};

/// is_path_within_root after resolving both paths.
bool is_resolved_path_within_root(const std::filesystem::path& candidate, const std::filesystem::path& root);

/// The resolved root joined with a relative `raw_path`, resolved, when it stays
/// within the resolved root; absent for an absolute raw path or one that leads out.
std::optional<std::filesystem::path> resolve_relative_path_within_root(const std::filesystem::path& root,
                                                                       const std::filesystem::path& raw_path);

}  // namespace tembro
