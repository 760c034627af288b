#pragma once

#include <filesystem>
#include <string_view>

namespace tembro {

/// How services write and remove generated files, never outside a boundary.
/// Writes of different targets may come from several threads at once.
class WriterPort {
 public:
  virtual ~WriterPort() = default;
  /// Writes the text at `target`, which must lie strictly below `boundary_root`.
  virtual void write(const std::filesystem::path& boundary_root, const std::filesystem::path& target,
                     std::string_view text) const = 0;
  /// Writes the text at `target` as a new file, as `write` does, unless an
  /// entry is already there: then nothing is written and the result is false.
  virtual bool create(const std::filesystem::path& boundary_root, const std::filesystem::path& target,
                      std::string_view text) const = 0;
  /// True when a file was removed, false when nothing existed at `target`. A
  /// directory or a target outside the root is an error.
  virtual bool remove(const std::filesystem::path& boundary_root, const std::filesystem::path& target) const = 0;
};

}  // namespace tembro
