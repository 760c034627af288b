#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/ports/file_system.h"

namespace tembro {

/// The disk, as the services see it. Keeps no state; operating-system failures
/// reach the caller as std::filesystem::filesystem_error.
class LocalFileSystem : public FileSystemPort {
 public:
  bool exists(const std::filesystem::path& path) const override;
  bool is_file(const std::filesystem::path& path) const override;
  void mkdir(const std::filesystem::path& path, bool parents = false) const override;
  std::string read_text(const std::filesystem::path& path) const override;
  std::uintmax_t file_size(const std::filesystem::path& path) const override;
  void write_text(const std::filesystem::path& path, std::string_view text) const override;
  std::vector<std::filesystem::path> glob(const std::filesystem::path& root, std::string_view pattern) const override;
};

}  // namespace tembro
