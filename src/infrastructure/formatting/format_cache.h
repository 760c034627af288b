#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tembro {

/// Everything a formatter's answer for one text depends on. Two keys with
/// the same fields name the same entry.
struct FormatCacheKey {
  std::string formatter;
  std::string executable;
  std::string version_text;
  std::string target;
  /// The configuration files that may apply to the target, as path and text.
  std::string configuration;
  std::string input;

  /// The entry's name: a digest of every field, each length-prefixed.
  std::string digest() const;
};

/// Formatted texts kept between runs in one directory, one file per entry,
/// and beside them the version texts of the formatters that made them.
/// Entries are written atomically (a temporary file, then a rename), so runs
/// side by side can share the directory; each entry carries digests of its
/// key and text, and one that does not check out is a miss. The directory is
/// kept below a size bound by evicting the least recently used entries (a hit
/// refreshes an entry's modification time). Nothing here ever fails a run:
/// a cache that cannot be read or written just misses.
class FormatCache {
 public:
  static constexpr std::uintmax_t DEFAULT_MAX_BYTES = 256ull * 1024 * 1024;

  explicit FormatCache(std::filesystem::path dir, std::uintmax_t max_bytes = DEFAULT_MAX_BYTES)
      : dir_(std::move(dir)), max_bytes_(max_bytes) {}

  /// The user's cache: `$TEMBRO_CACHE_DIR` when set (an empty value turns the
  /// cache off), else `$XDG_CACHE_HOME/tembro`, else `~/.cache/tembro`; the
  /// entries live in its "format" directory. Absent when turned off or when
  /// no home directory is known.
  static std::optional<FormatCache> from_environment();

  const std::filesystem::path& dir() const { return dir_; }
  std::optional<std::string> find(const FormatCacheKey& key) const;
  void store(const FormatCacheKey& key, std::string_view text) const;
  /// The version text recorded for an executable identity (see
  /// `executable_identity`), which saves starting the executable to ask it.
  /// Records are kept like entries and, like them, miss when damaged.
  std::optional<std::string> find_version(std::string_view identity) const;
  void store_version(std::string_view identity, std::string_view version_text) const;
  /// Evicts the least recently used entries and records until the directory
  /// holds at most the bound (and then a tenth less, so that not every run
  /// evicts).
  void trim() const;

 private:
  std::filesystem::path dir_;
  std::uintmax_t max_bytes_;
};

}  // namespace tembro
