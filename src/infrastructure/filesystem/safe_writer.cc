#include "infrastructure/filesystem/safe_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "core/models/errors.h"
#include "infrastructure/filesystem/path_boundary.h"

namespace tembro {

namespace fs = std::filesystem;

namespace {

enum class Action { Write, Remove };

// Refuses a resolved target that is the resolved root itself or lies outside it.
void check_boundary(const fs::path& resolved_root, const fs::path& resolved_target, Action action) {
  const bool write = action == Action::Write;
  if (resolved_target == resolved_root) {
    throw InvalidValueError(write ? "Refusing to write to generated root path directly"
                                  : "Refusing to remove generated root path directly");
  }
  if (!is_path_within_root(resolved_target, resolved_root)) {
    throw InvalidValueError(std::string(write ? "Refusing to write outside generated root: "
                                              : "Refusing to remove outside generated root: ") +
                            resolved_target.string());
  }
}

bool is_link(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

[[noreturn]] void throw_os_error(const char* what, const fs::path& path, int error) {
  throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

}  // namespace

void SafeWriter::write(const fs::path& root, const fs::path& target, std::string_view content) const {
  // Judged on the fully resolved target, so a link can only lead to a file
  // that itself lies inside the root; that file is what gets written.
  const fs::path resolved = resolve_path(target);
  check_boundary(resolve_path(root), resolved, Action::Write);
  file_system_.write_text(resolved, content);
}

bool SafeWriter::remove(const fs::path& root, const fs::path& target) const {
  const fs::path resolved_root = resolve_path(root);
  // A link at the target is itself the generated entry: it is removed where it
  // lies, and whatever it points to (inside the project or not) stays.
  const fs::path name = target.filename();
  if (!name.empty() && name != "." && name != "..") {
    const fs::path link = resolve_path(target.parent_path()) / name;
    if (is_link(link)) {
      check_boundary(resolved_root, link, Action::Remove);
      struct stat info {};
      if (::stat(link.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        throw InvalidValueError("Refusing to remove directory as generated artifact: " + link.string());
      }
      if (::unlink(link.c_str()) != 0) throw_os_error("cannot remove file", link, errno);
      return true;
    }
  }
  const fs::path resolved = resolve_path(target);
  check_boundary(resolved_root, resolved, Action::Remove);
  struct stat info {};
  if (::lstat(resolved.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    throw_os_error("cannot remove file", resolved, errno);
  }
  if (S_ISDIR(info.st_mode)) {
    throw InvalidValueError("Refusing to remove directory as generated artifact: " + resolved.string());
  }
  if (::unlink(resolved.c_str()) != 0) throw_os_error("cannot remove file", resolved, errno);
  return true;
}

}  // namespace tembro
