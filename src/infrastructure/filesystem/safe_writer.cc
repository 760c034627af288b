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

// A symbolic link at the target is itself the generated entry: writing
// replaces it and removing deletes it, so the file it leads to (a user's
// source elsewhere in the project, or anything outside it) is never touched.
// Other links on the way are followed, and where they lead is what the
// boundary judges.
fs::path SafeWriter::site_of(const fs::path& root, const fs::path& target, bool removing) const {
  const std::lock_guard lock(resolving_);
  const fs::path resolved_root = resolver_.resolve(root);
  const fs::path resolved = resolver_.resolve(target);
  const Action action = removing ? Action::Remove : Action::Write;
  // A link to the root itself is refused as the root is.
  if (resolved == resolved_root) check_boundary(resolved_root, resolved, action);
  const fs::path name = target.filename();
  if (!name.empty() && name != "." && name != "..") {
    fs::path entry = resolver_.resolve(target.parent_path()) / name;
    if (is_link(entry)) {
      check_boundary(resolved_root, entry, action);
      return entry;
    }
  }
  check_boundary(resolved_root, resolved, action);
  return resolved;
}

void SafeWriter::write(const fs::path& root, const fs::path& target, std::string_view content) const {
  // The port writes a temporary file beside the site and renames it over it,
  // which replaces a link rather than writing through it.
  file_system_.write_text(site_of(root, target, false), content);
}

bool SafeWriter::create(const fs::path& root, const fs::path& target, std::string_view content) const {
  return file_system_.create_text(site_of(root, target, false), content);
}

bool SafeWriter::remove(const fs::path& root, const fs::path& target) const {
  const fs::path site = site_of(root, target, true);
  struct stat info {};
  if (::lstat(site.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    throw_os_error("cannot remove file", site, errno);
  }
  // A link to a directory is refused like the directory: neither is a generated source.
  struct stat followed {};
  if (S_ISDIR(info.st_mode) ||
      (S_ISLNK(info.st_mode) && ::stat(site.c_str(), &followed) == 0 && S_ISDIR(followed.st_mode))) {
    throw InvalidValueError("Refusing to remove directory as generated artifact: " + site.string());
  }
  if (::unlink(site.c_str()) != 0) throw_os_error("cannot remove file", site, errno);
  return true;
}

}  // namespace tembro
