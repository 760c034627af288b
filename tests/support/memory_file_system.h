/*
 * Keeps a whole file tree in one map from normalised path to entry, so that services run without
 * touching a disk. Callers' paths pass through `key()` before they are looked up or stored, which
 * makes different spellings of a path meet at one entry. Directories are entries of their own, and
 * adding or writing a file first creates the missing ones above it. Tests plant and inspect
 * content with the non-port methods, while the service under test works on the same map through
 * the overridden ones. Text decoding and glob matching are left to the infrastructure helpers.
 */
#pragma once

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/ports/file_system.h"
#include "infrastructure/filesystem/glob_pattern.h"
#include "infrastructure/filesystem/text_file.h"

namespace tembro::testing {

/// An in-memory FileSystemPort for tests of services. Paths are compared after
/// lexical normalisation; files hold raw bytes, so tests can plant CR LF or
/// bytes that are not UTF-8 and see them read exactly as from the disk.
/// Failures mirror the disk's: std::filesystem::filesystem_error with the errno
/// the operating system would give.
class MemoryFileSystem : public FileSystemPort {
 public:
  /// Adds (or replaces) a file, creating its parent directories.
  void add_file(const std::filesystem::path& path, std::string bytes) {
    add_directory(key(path).parent_path());
    entries_[key(path)] = Entry{false, std::move(bytes)};
  }
  /// Adds a directory and its parents.
  void add_directory(const std::filesystem::path& path) { insert_directories(key(path)); }
  /// Removes a file or a directory with everything below it.
  void remove(const std::filesystem::path& path) {
    const std::filesystem::path k = key(path);
    // `is_below` does not count the path itself, hence the separate equality test. Removing a path
    // that is not there does nothing.
    std::erase_if(entries_, [&](const auto& item) { return item.first == k || is_below(item.first, k); });
  }
  /// The stored bytes of a file, or absent for a directory or nothing.
  std::optional<std::string> file(const std::filesystem::path& path) const {
    auto it = entries_.find(key(path));
    if (it == entries_.end() || it->second.directory) return std::nullopt;
    return it->second.bytes;
  }
  bool is_directory(const std::filesystem::path& path) const {
    auto it = entries_.find(key(path));
    return it != entries_.end() && it->second.directory;
  }
  /// Every file path, sorted.
  std::vector<std::filesystem::path> files() const {
    std::vector<std::filesystem::path> out;
    for (const auto& [p, entry] : entries_) {
      if (!entry.directory) out.push_back(p);
    }
    // The map is ordered by the path type's own comparison; this sort gives the same order that
    // `glob` returns.
    std::sort(out.begin(), out.end(), path_components_less);
    return out;
  }

  bool exists(const std::filesystem::path& path) const override { return entries_.count(key(path)) > 0; }
  bool is_file(const std::filesystem::path& path) const override { return file(path).has_value(); }

  void mkdir(const std::filesystem::path& path, bool parents = false) const override {
    const std::filesystem::path k = key(path);
    auto it = entries_.find(k);
    if (it != entries_.end()) {
      // An existing directory is accepted with or without `parents`; only a file in its place is
      // an error.
      if (it->second.directory) return;
      fail("cannot create directory", path, std::errc::file_exists);
    }
    if (parents) {
      // All ancestors are checked before anything is inserted, so a file in the way leaves the
      // tree unchanged. For `/p/a/b` the walk visits `/p/a`, `/p` and `/`.
      for (std::filesystem::path p = k.parent_path(); !p.empty(); p = p.parent_path()) {
        auto up = entries_.find(p);
        if (up != entries_.end() && !up->second.directory)
          fail("cannot create directory", path, std::errc::not_a_directory);
        // The parent of `/` is `/` itself, so without this stop the loop would never end. A
        // relative path ends at the empty path instead.
        if (p == p.parent_path()) break;
      }
      insert_directories(k);
      return;
    }
    if (!is_directory(k.parent_path())) fail("cannot create directory", path, std::errc::no_such_file_or_directory);
    entries_[k] = Entry{true, {}};
  }

  std::string read_text(const std::filesystem::path& path) const override {
    auto it = entries_.find(key(path));
    if (it == entries_.end()) fail("cannot open file", path, std::errc::no_such_file_or_directory);
    if (it->second.directory) fail("cannot read file", path, std::errc::is_a_directory);
    // Unlike `file()`, which returns the raw bytes, this passes them through the text conversion,
    // and `path` goes along with them.
    return text_from_file_bytes(it->second.bytes, path);
  }

  std::uintmax_t file_size(const std::filesystem::path& path) const override {
    auto it = entries_.find(key(path));
    if (it == entries_.end()) fail("cannot open file", path, std::errc::no_such_file_or_directory);
    if (it->second.directory) fail("cannot read file", path, std::errc::is_a_directory);
    // Counts the stored bytes, before any conversion that `read_text` applies.
    return it->second.bytes.size();
  }

  void write_text(const std::filesystem::path& path, std::string_view text) const override {
    const std::filesystem::path k = key(path);
    // Comes first so that a file standing where a parent directory is needed throws before
    // anything is stored. A bare file name has an empty parent, for which `mkdir` inserts nothing.
    mkdir(k.parent_path(), true);
    if (is_directory(k)) fail("cannot write file", path, std::errc::is_a_directory);
    entries_[k] = Entry{false, std::string(text)};
  }

  // Returns false for a directory at the path too, and leaves what is there as it was.
  bool create_text(const std::filesystem::path& path, std::string_view text) const override {
    if (entries_.count(key(path)) > 0) return false;
    write_text(path, text);
    return true;
  }

  std::vector<std::filesystem::path> glob(const std::filesystem::path& root, std::string_view pattern) const override {
    const std::vector<std::string> parts = split_glob_pattern(pattern);
    const std::filesystem::path base = key(root);
    std::vector<std::filesystem::path> out;
    // A root that is missing or is a file gives an empty result, not an error.
    if (!is_directory(base)) return out;
    // A pattern that ends in `**` returns directories only; `back()` relies on the split giving at
    // least one part.
    const bool directories_only = parts.back() == "**";
    for (const auto& [p, entry] : entries_) {
      if (p != base && !is_below(p, base)) continue;
      if (directories_only && !entry.directory) continue;
      std::vector<std::string> components;
      // With base `/p`, the entry `/p/a/b.yaml` gives the components "a" and "b.yaml". The base
      // itself gives ".", which is skipped, so it is matched as an empty list.
      for (const auto& c : p.lexically_relative(base)) {
        if (c != ".") components.push_back(c.string());
      }
      if (glob_components_match(parts, components)) out.push_back(p);
    }
    std::sort(out.begin(), out.end(), path_components_less);
    return out;
  }

  void remove_file(const std::filesystem::path& path) const override {
    auto it = entries_.find(key(path));
    // A missing path or a directory is left alone without an error.
    if (it != entries_.end() && !it->second.directory) entries_.erase(it);
  }

 private:
  struct Entry {
    bool directory = false;
    std::string bytes;
  };

  void insert_directories(const std::filesystem::path& normal) const {
    for (std::filesystem::path p = normal; !p.empty(); p = p.parent_path()) {
      // `try_emplace` never replaces an entry, so directories already present are kept. `normal`
      // must already have come from `key()`.
      entries_.try_emplace(p, Entry{true, {}});
      if (p == p.parent_path()) break;
    }
  }
  static std::filesystem::path key(const std::filesystem::path& path) {
    std::filesystem::path normal = path.lexically_normal();
    std::string text = normal.string();
    // Normalising keeps a trailing slash: `/p/a/../b/` becomes `/p/b/`, and must end as `/p/b` to
    // meet the same entry. The size test keeps the root `/` whole.
    if (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
  }
  static bool is_below(const std::filesystem::path& path, const std::filesystem::path& root) {
    // Compares component by component, not by characters, so `/p/ab` is not below `/p/a`. The
    // second condition excludes the root itself.
    auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return r == root.end() && p != path.end();
  }
  [[noreturn]] static void fail(const char* what, const std::filesystem::path& path, std::errc error) {
    throw std::filesystem::filesystem_error(what, path, std::make_error_code(error));
  }

  // Mutable because the port declares its writing methods const.
  mutable std::map<std::filesystem::path, Entry> entries_;
};

}  // namespace tembro::testing
