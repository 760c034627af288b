#pragma once

#include <filesystem>
#include <mutex>
#include <string_view>

#include "core/ports/file_system.h"
#include "core/ports/writer.h"
#include "infrastructure/filesystem/path_boundary.h"

namespace tembro {

/// Writes and removes generated files strictly below a root directory. Paths
/// are judged after resolving links, "." and ".."; anything that resolves to
/// the root itself or outside it is refused with InvalidValueError. A symbolic
/// link at the target is the entry itself: it is replaced or removed, and what
/// it leads to is never written or deleted.
///
/// A writer serves one run: it resolves each directory once and remembers it,
/// so writing thousands of files does not walk every path from the top.
/// Several threads may write through it at once.
class SafeWriter : public WriterPort {
 public:
  explicit SafeWriter(const FileSystemPort& file_system) : file_system_(file_system) {}

  /// Writes through the port, which replaces the file in one rename.
  void write(const std::filesystem::path& root, const std::filesystem::path& target,
             std::string_view content) const override;
  /// Never replaces an existing entry, not even one made after the plan looked.
  bool create(const std::filesystem::path& root, const std::filesystem::path& target,
              std::string_view content) const override;
  /// False when nothing is there; a directory is refused.
  bool remove(const std::filesystem::path& root, const std::filesystem::path& target) const override;

 private:
  // Where the operation takes place, after the boundary checks.
  std::filesystem::path site_of(const std::filesystem::path& root, const std::filesystem::path& target,
                                bool removing) const;

  const FileSystemPort& file_system_;
  mutable std::mutex resolving_;
  mutable PathResolver resolver_;
};

}  // namespace tembro
