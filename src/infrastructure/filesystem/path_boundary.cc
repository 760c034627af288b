/*
 * Resolves paths to absolute, link-free form and judges whether one lies within another. A path is
 * made absolute, split into components and walked from its root, with each link replaced by the
 * walk of its target. `PathResolver` keeps the result of that walk per directory, so a further
 * path in a known directory needs only a look at its own entry. The boundary functions resolve
 * both sides before comparing them, so a link or ".." cannot hide where a path leads.
 */
#include "infrastructure/filesystem/path_boundary.h"

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "core/text/path_arithmetic.h"

namespace tembro {

namespace fs = std::filesystem;

namespace {

// Components of a path below its root, without "." and empty names.
std::vector<std::string> relative_components(const fs::path& path) {
  std::vector<std::string> parts;
  for (const fs::path& part : path.relative_path()) {
    const std::string& name = part.native();
    if (name.empty() || name == ".") continue;
    parts.push_back(name);
  }
  return parts;
}

std::optional<std::string> read_link(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return std::nullopt;
  // `readlink` cuts a long target silently and adds no terminator, so a result that fills the
  // buffer may be incomplete and only a shorter one is accepted. A 10-byte target fills its
  // 10-byte buffer and is read again with 20.
  std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 256), '\0');
  while (true) {
    ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0) return std::nullopt;
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

fs::path join_rest(fs::path base, const std::vector<std::string>& rest, std::size_t from) {
  for (std::size_t i = from; i < rest.size(); ++i) base /= rest[i];
  return base;
}

class Resolver {
 public:
  // Walks `rest` from `base`; false when a link loop stopped the walk, `out`
  // then holding the unresolved remainder joined as written.
  bool walk(fs::path base, const std::vector<std::string>& rest, fs::path& out) {
    for (std::size_t i = 0; i < rest.size(); ++i) {
      const std::string& name = rest[i];
      if (name == "..") {
        // `base` has its links resolved already, so dropping its last name gives the real parent;
        // at the root it stays the root.
        base = base.parent_path();
        continue;
      }
      fs::path next = base / name;
      std::optional<std::string> target = read_link(next);
      if (!target) {
        base = std::move(next);
        continue;
      }
      // An entry without a value is a link whose target is still being walked, so meeting it again
      // means a loop; one with a value is finished and is reused. With a -> b and b -> a, walking
      // a marks a, then b, then meets a again and stops.
      auto known = seen_.find(next.native());
      if (known != seen_.end()) {
        if (known->second) {
          base = *known->second;
          continue;
        }
        out = join_rest(next, rest, i + 1);
        return false;
      }
      seen_[next.native()] = std::nullopt;
      fs::path target_path(*target);
      fs::path resolved;
      // A relative target counts from the directory that holds the link, which is `base`, not from
      // the link itself.
      if (!walk(target_path.is_absolute() ? target_path.root_path() : base, relative_components(target_path),
                resolved)) {
        out = join_rest(resolved, rest, i + 1);
        return false;
      }
      seen_[next.native()] = resolved;
      base = std::move(resolved);
    }
    out = std::move(base);
    return true;
  }

 private:
  std::map<std::string, std::optional<fs::path>> seen_;
};

}  // namespace

namespace {

fs::path made_absolute(const fs::path& path) {
  if (path.is_absolute()) return path;
  std::error_code error;
  fs::path cwd = fs::current_path(error);
  // When the working directory cannot be read, the path is taken from "/", so the result is
  // absolute in either case.
  return (error ? fs::path("/") : cwd) / path;
}

bool entry_is_link(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

}  // namespace

fs::path resolve_path(const fs::path& path) {
  const fs::path absolute = made_absolute(path);
  fs::path out;
  Resolver().walk(absolute.root_path(), relative_components(absolute), out);
  return out;
}

const std::optional<fs::path>& PathResolver::directory(const fs::path& absolute_dir) {
  auto [it, inserted] = directories_.try_emplace(absolute_dir.native());
  if (inserted) {
    fs::path out;
    // After a link loop the entry stays in the map without a value, so the failed walk is
    // remembered too and is not repeated. The returned reference survives later insertions, since
    // `unordered_map` does not move its elements.
    if (Resolver().walk(absolute_dir.root_path(), relative_components(absolute_dir), out)) it->second = std::move(out);
  }
  return it->second;
}

fs::path PathResolver::resolve(const fs::path& path) {
  const fs::path absolute = made_absolute(path);
  const fs::path name = absolute.filename();
  // Names that are not an entry of their directory, and paths whose directory
  // ran into a link loop, take the whole walk, which knows what to keep.
  if (name.empty() || name == "." || name == ".." || !absolute.has_relative_path()) return resolve_path(absolute);
  const std::optional<fs::path>& dir = directory(absolute.parent_path());
  if (!dir) return resolve_path(absolute);
  fs::path entry = *dir / name;
  if (is_link(entry)) return resolve_path(entry);
  return entry;
}

bool PathResolver::is_link(const fs::path& entry) {
  auto [it, inserted] = links_.try_emplace(entry.native(), false);
  if (inserted) it->second = entry_is_link(entry);
  return it->second;
}

bool is_resolved_path_within_root(const fs::path& candidate, const fs::path& root) {
  return is_path_within_root(resolve_path(candidate), resolve_path(root));
}

std::optional<fs::path> resolve_relative_path_within_root(const fs::path& root, const fs::path& raw_path) {
  if (raw_path.is_absolute()) return std::nullopt;
  const fs::path resolved_root = resolve_path(root);
  fs::path candidate = resolve_path(resolved_root / raw_path);
  // Checked after resolution: with root /p/out, "a/../b" becomes /p/out/b and is accepted, while
  // "../x" becomes /p/x and is refused.
  if (!is_path_within_root(candidate, resolved_root)) return std::nullopt;
  return candidate;
}

}  // namespace tembro
