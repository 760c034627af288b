#pragma once

#include <filesystem>

namespace tembro {

/// Resolves paths during one pass over a tree that does not change while the
/// resolver is in use, so it may remember every directory it has resolved.
class PathResolverPort {
 public:
  virtual ~PathResolverPort() = default;
  /// Where the path leads, as FileSystemPort::resolve tells it.
  virtual std::filesystem::path resolve(const std::filesystem::path& path) = 0;
  /// Where the entry itself lies: its directory resolved, its own name kept,
  /// so a symbolic link is located where it is rather than where it leads.
  virtual std::filesystem::path entry_location(const std::filesystem::path& path) = 0;
};

}  // namespace tembro
