/*
 * Names temporary files after the process that writes them, reads that process back from a name,
 * and deletes files whose process is gone. Building and parsing must keep the same form, because
 * cleanup finds the owner from the name alone. Cleanup is best effort: an entry that fails a check
 * is passed over and the listing goes on.
 */
#include "infrastructure/filesystem/temporary_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>

namespace tembro {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view MARK = ".tmp-";

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A process we may not signal (another user's) is running all the same, and
// this process's own files may belong to a write still under way.
bool is_abandoned_by(pid_t owner) { return ::kill(owner, 0) != 0 && errno == ESRCH; }

}  // namespace

fs::path temporary_sibling(const fs::path& target, pid_t owner, unsigned serial) {
  return target.parent_path() /
         ("." + target.filename().string() + std::string(MARK) + std::to_string(owner) + "-" + std::to_string(serial));
}

std::optional<pid_t> temporary_file_owner(std::string_view name) {
  if (name.size() < 2 || name.front() != '.') return std::nullopt;
  // The last mark counts, since the target's own name may contain one: ".a.tmp-1-2.tmp-30-4"
  // belongs to process 30. A mark before position 2 would leave no target name.
  const std::size_t mark = name.rfind(MARK);
  if (mark == std::string_view::npos || mark < 2) return std::nullopt;
  const std::string_view numbers = name.substr(mark + MARK.size());
  const std::size_t dash = numbers.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view owner = numbers.substr(0, dash);
  if (!all_digits(owner) || !all_digits(numbers.substr(dash + 1))) return std::nullopt;
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(owner.data(), owner.data() + owner.size(), pid);
  // A number too large for `pid_t` fails here. Zero is refused because `kill` would take it as the
  // caller's process group, not as one process.
  if (error != std::errc() || end != owner.data() + owner.size() || pid <= 0) return std::nullopt;
  return pid;
}

void remove_abandoned_temporaries(const fs::path& dir, std::string_view target_name) {
  DIR* stream = ::opendir(dir.c_str());
  if (stream == nullptr) return;
  const std::string prefix = "." + std::string(target_name) + std::string(MARK);
  while (const dirent* entry = ::readdir(stream)) {
    const std::string_view name = entry->d_name;
    if (!target_name.empty() && !name.starts_with(prefix)) continue;
    const std::optional<pid_t> owner = temporary_file_owner(name);
    if (!owner || !is_abandoned_by(*owner)) continue;
    struct stat info {};
    // Looks at the entry itself, relative to the open directory, so a symbolic link is passed over
    // whatever it leads to.
    if (::fstatat(::dirfd(stream), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
    ::unlinkat(::dirfd(stream), entry->d_name, 0);
  }
  ::closedir(stream);
}

}  // namespace tembro
