#include "infrastructure/filesystem/local_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>

#include "infrastructure/filesystem/file_text_stash.h"
#include "infrastructure/filesystem/glob_pattern.h"
#include "infrastructure/filesystem/path_boundary.h"
#include "infrastructure/filesystem/temporary_files.h"
#include "infrastructure/filesystem/text_file.h"
#include "infrastructure/filesystem/tree_stamp.h"

namespace tembro {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void throw_os_error(const char* what, const fs::path& path, int error) {
  throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// Absence as `exists` sees it: nothing there, a dangling or looping link, a
// non-directory parent.
bool is_absence(int error) { return error == ENOENT || error == ENOTDIR || error == ELOOP; }

// The bytes of the file, or nothing when `absent_ok` and it is not there.
std::optional<std::string> read_bytes(const fs::path& path, bool absent_ok) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (absent_ok && is_absence(errno)) return std::nullopt;
    throw_os_error("cannot open file", path, errno);
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    int error = errno;
    ::close(fd);
    throw_os_error("cannot read file", path, error);
  }
  if (S_ISDIR(info.st_mode)) {
    ::close(fd);
    throw_os_error("cannot read file", path, EISDIR);
  }
  std::string bytes;
  if (info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  while (true) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      throw_os_error("cannot read file", path, error);
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

// Entries of a directory that cannot be listed are skipped, as a missing one.
std::vector<fs::directory_entry> list_directory(const fs::path& dir) {
  std::vector<fs::directory_entry> entries;
  std::error_code error;
  fs::directory_iterator it(dir, error);
  if (error) return entries;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    entries.push_back(*it);
  }
  return entries;
}

bool is_directory_following_links(const fs::directory_entry& entry) {
  std::error_code error;
  return entry.is_directory(error);
}

bool is_real_directory(const fs::directory_entry& entry) {
  std::error_code error;
  return !entry.is_symlink(error) && entry.is_directory(error);
}

void select(const std::vector<std::string>& pattern, std::size_t index, const fs::path& dir,
            std::set<fs::path>& found) {
  if (index == pattern.size()) {
    found.insert(dir);
    return;
  }
  if (pattern[index] == "**") {
    // The directory itself and every directory below it, without entering
    // symbolic links to directories.
    std::vector<fs::path> pending{dir};
    while (!pending.empty()) {
      fs::path current = std::move(pending.back());
      pending.pop_back();
      select(pattern, index + 1, current, found);
      for (const auto& entry : list_directory(current)) {
        if (is_real_directory(entry)) pending.push_back(entry.path());
      }
    }
    return;
  }
  const bool last = index + 1 == pattern.size();
  for (const auto& entry : list_directory(dir)) {
    if (!glob_component_matches(pattern[index], entry.path().filename().native())) continue;
    if (last) {
      found.insert(entry.path());
    } else if (is_directory_following_links(entry)) {
      select(pattern, index + 1, entry.path(), found);
    }
  }
}

}  // namespace

bool LocalFileSystem::exists(const fs::path& path) const {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return true;
  // Absence, a dangling or looping link and a non-directory parent all mean
  // "nothing there"; any other failure (no permission) is the caller's to see.
  int error = errno;
  if (error == ENOENT || error == ENOTDIR || error == ELOOP || error == EBADF) return false;
  throw_os_error("cannot check path", path, error);
}

bool LocalFileSystem::is_file(const fs::path& path) const {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void LocalFileSystem::mkdir(const fs::path& path, bool parents) const {
  if (parents) {
    std::error_code error;
    fs::create_directories(path, error);
    if (error) throw fs::filesystem_error("cannot create directory", path, error);
    return;
  }
  if (::mkdir(path.c_str(), 0777) == 0) return;
  int error = errno;
  std::error_code ignored;
  if (error == EEXIST && fs::is_directory(path, ignored)) return;
  throw_os_error("cannot create directory", path, error);
}

std::string LocalFileSystem::read_text(const fs::path& path) const {
  return text_from_file_bytes(std::move(*read_bytes(path, false)), path);
}

std::optional<std::string> LocalFileSystem::read_text_if_present(const fs::path& path) const {
  std::optional<std::string> bytes = read_bytes(path, true);
  if (!bytes) return std::nullopt;
  return text_from_file_bytes(std::move(*bytes), path);
}

std::uintmax_t LocalFileSystem::file_size(const fs::path& path) const {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) throw_os_error("cannot read file", path, errno);
  if (S_ISDIR(info.st_mode)) throw_os_error("cannot read file", path, EISDIR);
  return static_cast<std::uintmax_t>(info.st_size);
}

// Writes the text to a fresh temporary file beside `path` and returns its
// name; the caller renames or links it into place.
fs::path LocalFileSystem::write_temporary(const fs::path& path, std::string_view text) const {
  if (path.has_parent_path()) mkdir(path.parent_path(), true);
  sweep_once(path.parent_path());
  static std::atomic<unsigned> counter{0};
  fs::path temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temporary = temporary_sibling(path, ::getpid(), ++counter);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt >= 100)) throw_os_error("cannot write file", path, errno);
  }
  // An existing file keeps its permission bits.
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) ::fchmod(fd, existing.st_mode & 07777);
  std::size_t written = 0;
  while (written < text.size()) {
    ssize_t put = ::write(fd, text.data() + written, text.size() - written);
    if (put < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      ::unlink(temporary.c_str());
      throw_os_error("cannot write file", path, error);
    }
    written += static_cast<std::size_t>(put);
  }
  if (::close(fd) != 0) {
    int error = errno;
    ::unlink(temporary.c_str());
    throw_os_error("cannot write file", path, error);
  }
  return temporary;
}

LocalFileSystem::Linked LocalFileSystem::link_new_file(const fs::path& path, std::string_view text) const {
  {
    const std::lock_guard<std::mutex> guard(swept_->lock);
    if (swept_->done.count(path.parent_path()) == 0) return Linked::Unsupported;
  }
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return Linked::Unsupported;
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t put = ::write(fd, text.data() + written, text.size() - written);
    if (put < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      throw_os_error("cannot write file", path, error);
    }
    written += static_cast<std::size_t>(put);
  }
  const std::string unnamed = "/proc/self/fd/" + std::to_string(fd);
  const int linked = ::linkat(AT_FDCWD, unnamed.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
  const int error = errno;
  ::close(fd);
  if (linked == 0) return Linked::Done;
  if (error == EEXIST) return Linked::Exists;
  // Without /proc the unnamed file cannot be given a name.
  if (error == ENOENT && fs::is_directory(dir)) return Linked::Unsupported;
  throw_os_error("cannot write file", path, error);
}

void LocalFileSystem::write_text(const fs::path& path, std::string_view text) const {
  // A new file is written unnamed in its directory and takes its name once
  // complete, which changes the directory once. Otherwise the text goes to a
  // fresh file beside the target, which is then renamed over it. Either way a
  // reader (or an interrupted run) sees the old file or the new one, never
  // half of either. A symbolic link at the target is replaced, not written through.
  struct stat existing {};
  if (::lstat(path.c_str(), &existing) != 0 && errno == ENOENT && link_new_file(path, text) == Linked::Done) return;
  const fs::path temporary = write_temporary(path, text);
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    int error = errno;
    ::unlink(temporary.c_str());
    throw_os_error("cannot write file", path, error);
  }
}

bool LocalFileSystem::create_text(const fs::path& path, std::string_view text) const {
  // A link never replaces what is at its name, so an entry that appeared
  // after the caller looked (a file the user just made) is left alone.
  switch (link_new_file(path, text)) {
    case Linked::Done:
      return true;
    case Linked::Exists:
      return false;
    case Linked::Unsupported:
      break;
  }
  const fs::path temporary = write_temporary(path, text);
  const int linked = ::link(temporary.c_str(), path.c_str());
  const int error = errno;
  ::unlink(temporary.c_str());
  if (linked == 0) return true;
  if (error == EEXIST) return false;
  throw_os_error("cannot write file", path, error);
}

void LocalFileSystem::sweep_once(const fs::path& dir) const {
  const std::lock_guard<std::mutex> guard(swept_->lock);
  if (!swept_->done.insert(dir).second) return;
  ::tembro::remove_abandoned_temporaries(dir.empty() ? fs::path(".") : dir);
}

std::vector<fs::path> LocalFileSystem::glob(const fs::path& root, std::string_view pattern) const {
  const std::vector<std::string> parts = split_glob_pattern(pattern);
  std::set<fs::path> found;
  std::error_code error;
  if (fs::is_directory(root, error)) select(parts, 0, root, found);
  std::vector<fs::path> paths(found.begin(), found.end());
  std::sort(paths.begin(), paths.end(), path_components_less);
  return paths;
}

namespace {

class DiskPathResolver : public PathResolverPort {
 public:
  fs::path resolve(const fs::path& path) override { return resolver_.resolve(path); }
  fs::path entry_location(const fs::path& path) override {
    const fs::path name = path.filename();
    if (name.empty() || name == "." || name == "..") return resolver_.resolve(path);
    if (path.is_absolute()) {
      if (const std::optional<fs::path>& dir = resolver_.directory(path.parent_path())) return *dir / name;
    }
    return resolve_path(path.parent_path()) / name;
  }

 private:
  PathResolver resolver_;
};

}  // namespace

fs::path LocalFileSystem::resolve(const fs::path& path) const { return resolve_path(path); }

std::unique_ptr<PathResolverPort> LocalFileSystem::path_resolver() const {
  return std::make_unique<DiskPathResolver>();
}

void LocalFileSystem::remove_file(const fs::path& path) const {
  std::error_code ignored;
  if (!fs::is_directory(fs::symlink_status(path, ignored))) fs::remove(path, ignored);
}

std::unique_ptr<TextStash> LocalFileSystem::text_stash(const fs::path& dir) const { return open_file_text_stash(dir); }

std::optional<std::string> LocalFileSystem::stamp_tree(const fs::path& root, const std::vector<std::string>& skipped,
                                                       std::int64_t recent_since_ns) const {
  return ::tembro::stamp_tree(root, skipped, recent_since_ns);
}

void LocalFileSystem::remove_abandoned_temporaries(const fs::path& dir, std::string_view target_name) const {
  ::tembro::remove_abandoned_temporaries(dir, target_name);
}

}  // namespace tembro
