#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/ports/file_system.h"

namespace tembro {

/// The disk, as the services see it. Operating-system failures reach the
/// caller as std::filesystem::filesystem_error. The only state kept is which
/// directories have been cleared of temporary files that killed runs left.
class LocalFileSystem : public FileSystemPort {
 public:
  bool exists(const std::filesystem::path& path) const override;
  bool is_file(const std::filesystem::path& path) const override;
  void mkdir(const std::filesystem::path& path, bool parents = false) const override;
  std::string read_text(const std::filesystem::path& path) const override;
  std::optional<std::string> read_text_if_present(const std::filesystem::path& path) const override;
  std::uintmax_t file_size(const std::filesystem::path& path) const override;
  void write_text(const std::filesystem::path& path, std::string_view text) const override;
  bool create_text(const std::filesystem::path& path, std::string_view text) const override;
  std::vector<std::filesystem::path> glob(const std::filesystem::path& root, std::string_view pattern) const override;
  std::filesystem::path resolve(const std::filesystem::path& path) const override;
  std::unique_ptr<PathResolverPort> path_resolver() const override;
  void remove_file(const std::filesystem::path& path) const override;
  void remove_abandoned_temporaries(const std::filesystem::path& dir, std::string_view target_name) const override;
  std::unique_ptr<TextStash> text_stash(const std::filesystem::path& dir) const override;
  std::optional<std::string> stamp_tree(const std::filesystem::path& root, const std::vector<std::string>& skipped,
                                        std::int64_t recent_since_ns) const override;

 private:
  std::filesystem::path write_temporary(const std::filesystem::path& path, std::string_view text) const;
  enum class Linked { Done, Exists, Unsupported };
  // Writes a new file at `path` in one step: unnamed in its directory until
  // complete, then linked at its name. Unsupported, with nothing written, when
  // the directory was not yet made ready by a write or its file system keeps
  // no unnamed files; Exists when an entry is already at the path.
  Linked link_new_file(const std::filesystem::path& path, std::string_view text) const;

  struct SweptDirectories {
    std::mutex lock;
    std::set<std::filesystem::path> done;
  };
  // Before the first write into a directory, the temporary files of writes
  // that were killed before their rename are deleted there (once per
  // directory, so writing a large tree lists each directory once).
  void sweep_once(const std::filesystem::path& dir) const;

  std::shared_ptr<SweptDirectories> swept_ = std::make_shared<SweptDirectories>();
};

}  // namespace tembro
