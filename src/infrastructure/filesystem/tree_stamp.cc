/*
 * Builds one line of path, modification time and size for each regular file it can examine below
 * the roots, without reading file contents.
 */
#include "infrastructure/filesystem/tree_stamp.h"

#include <algorithm>
#include <system_error>

namespace tembro {

std::string tree_stamp(const std::vector<std::filesystem::path>& roots) {
  namespace fs = std::filesystem;
  std::vector<std::string> lines;
  for (const fs::path& root : roots) {
    std::error_code error;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
    // An error during the walk ends this root only; lines already gathered stay and the next root
    // follows.
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      std::error_code entry_error;
      if (!it->is_regular_file(entry_error)) continue;
      const auto time = it->last_write_time(entry_error);
      const auto size = it->file_size(entry_error);
      if (entry_error) continue;
      lines.push_back(it->path().string() + "\t" + std::to_string(time.time_since_epoch().count()) + "\t" +
                      std::to_string(size));
    }
  }
  // Directory order is unspecified, so unsorted lines could give an unchanged tree a different
  // stamp.
  std::sort(lines.begin(), lines.end());
  std::string stamp;
  for (const std::string& line : lines) stamp += line + "\n";
  return stamp;
}

}  // namespace tembro
