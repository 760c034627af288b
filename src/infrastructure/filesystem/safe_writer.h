#pragma once

#include <filesystem>
#include <string_view>

#include "core/ports/file_system.h"
#include "core/ports/writer.h"

namespace tembro {

/// Writes and removes generated files strictly below a root directory. Paths
/// are judged after resolving links, "." and ".."; anything that resolves to
/// the root itself or outside it is refused with InvalidValueError.
class SafeWriter : public WriterPort {
 public:
  explicit SafeWriter(const FileSystemPort& file_system) : file_system_(file_system) {}

  /// Writes through the port at the resolved target (a link inside the root
  /// writes the file it points to, which must itself lie inside the root).
  void write(const std::filesystem::path& root, const std::filesystem::path& target,
             std::string_view content) const override;
  /// A symbolic link at the target is removed itself, never the file it points
  /// to. False when nothing is there; a directory is refused.
  bool remove(const std::filesystem::path& root, const std::filesystem::path& target) const override;

 private:
  const FileSystemPort& file_system_;
};

}  // namespace tembro
