/*
 * Builds text fingerprints of directory trees, so that two texts can be compared to learn whether
 * a tree changed. There are two independent walks: one joins path, time and size of regular files
 * under several roots, the other names the entries of a single root in more detail, through a
 * helper that appends to one buffer as it descends by directory descriptors. Both sort, because
 * directory listings come in no fixed order. In the detailed walk a false result means some entry
 * could not be named; it travels up through the recursion, and the partial text is dropped.
 */
#include "infrastructure/filesystem/tree_stamp.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <set>
#include <string_view>
#include <system_error>

#include "core/text/field_text.h"
#include "core/text/sha256.h"

namespace tembro {

// A root that cannot be opened adds no lines, and an error while advancing ends the walk of that
// root only, keeping the lines already gathered.
std::string tree_stamp(const std::vector<std::filesystem::path>& roots) {
  namespace fs = std::filesystem;
  std::vector<std::string> lines;
  for (const fs::path& root : roots) {
    std::error_code error;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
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
  // Sorting across all roots also makes the result independent of the order in which the roots
  // were passed.
  std::sort(lines.begin(), lines.end());
  std::string stamp;
  for (const std::string& line : lines) stamp += line + "\n";
  return stamp;
}

}  // namespace tembro

namespace tembro {
namespace {

/// Closes a descriptor when it goes.
class Descriptor {
 public:
  // Takes ownership of the descriptor. A negative value from a failed open is accepted and never
  // closed, so callers test get() afterwards. Copying is deleted because two owners would close
  // the same number twice.
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

std::int64_t nanoseconds(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

/// When the entry last changed, in content or in status.
std::int64_t changed_at(const struct stat& info) {
  // The later of the two counts because a program can set the modification time back, while doing
  // so moves the status-change time forward.
  return std::max(nanoseconds(info.st_mtim), nanoseconds(info.st_ctim));
}

std::string identity(const struct stat& info) {
  return std::to_string(info.st_dev) + " " + std::to_string(info.st_ino) + " " + std::to_string(info.st_size) + " " +
         std::to_string(info.st_mode) + " " + std::to_string(nanoseconds(info.st_mtim)) + " " +
         std::to_string(nanoseconds(info.st_ctim));
}

/// The digest of the file's bytes, or absent when it cannot be read.
std::optional<std::string> content_digest(int dir_fd, const char* name) {
  // Opens without O_NOFOLLOW, so for a symbolic link the digest is that of the file it leads to.
  const Descriptor file(::openat(dir_fd, name, O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return sha256_hex(bytes);
}

// Holds the text of one walk. Once entry() or directory() has returned false the buffer is
// incomplete and must not be taken.
class TreeStamper {
 public:
  TreeStamper(const std::vector<std::string>& skipped, std::int64_t recent_since_ns)
      : skipped_(skipped.begin(), skipped.end()), recent_since_ns_(recent_since_ns) {}

  /// Names the entry `name` of the directory `dir_fd` as `relative`; false
  /// when it cannot be named.
  bool entry(int dir_fd, const char* name, const std::string& relative) {
    struct stat info {};
    if (::fstatat(dir_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;  // gone meanwhile
    if (S_ISDIR(info.st_mode)) {
      line(relative, "d");
      // O_NOFOLLOW makes the open fail if the directory was swapped for a link since the status
      // call, so the walk cannot be led out of the tree.
      const int fd = ::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) return errno == ENOENT;
      return directory(fd, relative);
    }
    if (S_ISLNK(info.st_mode)) {
      std::string target(PATH_MAX, '\0');
      const ssize_t length = ::readlinkat(dir_fd, name, target.data(), target.size());
      if (length < 0) return errno == ENOENT;
      target.resize(static_cast<std::size_t>(length));
      struct stat led {};
      if (::fstatat(dir_fd, name, &led, 0) != 0) {
        // The length before the target keeps a target containing spaces unambiguous: a link to "a
        // b" starts "l 3:a b ". The closing "-" marks a link whose target could not be examined.
        line(relative, "l " + std::to_string(target.size()) + ":" + target + " " + identity(info) + " -");
        return true;
      }
      // What lies below a linked directory is not walked, so it cannot be named.
      if (S_ISDIR(led.st_mode)) return false;
      // Both the link and its target are identified, and the later change of either decides
      // whether the content is read.
      return file(dir_fd, name, relative,
                  "l " + std::to_string(target.size()) + ":" + target + " " + identity(info) + " ", led,
                  std::max(changed_at(info), changed_at(led)));
    }
    return file(dir_fd, name, relative, "", info, changed_at(info));
  }

  /// Names every entry below the open directory `fd` (which it closes).
  bool directory(int fd, const std::string& relative) {
    DIR* stream = ::fdopendir(fd);
    if (stream == nullptr) {
      ::close(fd);
      return false;
    }
    std::vector<std::string> names;
    // readdir returns null both at the end and on failure; only errno, cleared beforehand, tells
    // them apart.
    errno = 0;
    while (const dirent* found = ::readdir(stream)) {
      const std::string_view name = found->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    const bool listed = errno == 0;
    bool named = listed;
    std::sort(names.begin(), names.end());
    // Entries of the root get no "./" in front, and skipped paths are matched in this form:
    // "build" leaves out the top-level build with all below it, but not "src/build".
    const std::string prefix = relative == "." ? "" : relative + "/";
    for (const std::string& name : names) {
      if (!named) break;
      const std::string below = prefix + name;
      if (skipped_.count(below) != 0) continue;
      // The stream stays open during the recursion because its descriptor anchors the lookup, so
      // each level of depth holds one open descriptor.
      named = entry(::dirfd(stream), name.c_str(), below);
    }
    ::closedir(stream);
    return named;
  }

  /// One entry: its path below the root, then what names it.
  void line(const std::string& relative, std::string_view text) {
    append_field(out_, relative);
    out_ += ' ';
    out_ += text;
    out_ += '\n';
  }

  std::string take() { return std::move(out_); }

 private:
  bool file(int dir_fd, const char* name, const std::string& relative, std::string prefix, const struct stat& info,
            std::int64_t changed) {
    std::string text = std::move(prefix);
    text += S_ISREG(info.st_mode) ? "f " : "o ";
    text += identity(info);
    // A recently changed file could be rewritten at the same size within one tick of the file
    // system's clock, leaving its status the same, so its bytes are digested too. With a limit of
    // 1000, a change at 1000 is read and one at 999 is not. Only regular files are opened; a pipe
    // could block.
    if (S_ISREG(info.st_mode) && changed >= recent_since_ns_) {
      const std::optional<std::string> digest = content_digest(dir_fd, name);
      if (!digest) return false;
      text += " " + *digest;
    }
    line(relative, text);
    return true;
  }

  std::set<std::string, std::less<>> skipped_;
  std::int64_t recent_since_ns_;
  std::string out_;
};

}  // namespace

std::optional<std::string> stamp_tree(const std::filesystem::path& root, const std::vector<std::string>& skipped,
                                      std::int64_t recent_since_ns) {
  TreeStamper stamper(skipped, recent_since_ns);
  // A missing root still yields a stamp, the single "-" entry, which differs from an absent
  // result, meaning that the tree could not be named.
  const auto missing = [&stamper] {
    stamper.line(".", "-");
    return stamper.take();
  };
  const std::filesystem::path parent = root.has_parent_path() ? root.parent_path() : root;
  const Descriptor parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent_fd.get() < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return missing();
    return std::nullopt;
  }
  // The root may itself be a link to a directory: then its target is walked.
  struct stat info {};
  const std::string name = root.filename().string();
  // A path ending in a slash, such as "/work/src/", has an empty last component and gets no stamp.
  if (name.empty()) return std::nullopt;
  if (::fstatat(parent_fd.get(), name.c_str(), &info, 0) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return missing();
    return std::nullopt;
  }
  if (!S_ISDIR(info.st_mode)) {
    if (!stamper.entry(parent_fd.get(), name.c_str(), ".")) return std::nullopt;
    return stamper.take();
  }
  const int fd = ::openat(parent_fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  stamper.line(".", "d");
  if (!stamper.directory(fd, ".")) return std::nullopt;
  return stamper.take();
}

}  // namespace tembro
