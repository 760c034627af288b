#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/ports/baseline_source.h"
#include "core/ports/file_system.h"

namespace tembro {

/// Baseline cache files live here, relative to the project directory, one per ref.
inline constexpr std::string_view TEMBRO_BASELINE_CACHE_RELATIVE_ROOT = ".tembro/cache/baseline";
/// Cache files larger than this (a hundred million bytes) are not read. A file
/// holding the contracts of ten thousand operations takes some tens of millions.
inline constexpr std::uintmax_t MAX_BASELINE_CACHE_SIZE_BYTES = 100'000'000;

/// The ref with every character other than a letter, digit, "-", "." or "_"
/// (of any script) replaced by "_"; such refs may share one cache file.
std::string safe_baseline_ref(std::string_view baseline_ref);

/// {project_dir}/{cache_relative_root}/{safe ref}.json
std::filesystem::path baseline_cache_file(const std::filesystem::path& project_dir, std::string_view baseline_ref,
                                          std::string_view baseline_cache_relative_root);

/// The cache file form of a baseline: "operations" (id to fingerprint),
/// "contracts" and "models" (path to document), as one JSON text.
std::string baseline_cache_text(const NormalizedModel& fingerprints, const BaselineDocuments& documents);

/// Baselines saved in the project, one JSON file per ref. A file that is
/// missing, larger than the limit, unreadable, not JSON, not an object with an
/// "operations" object, or holds an operation whose id or fingerprint is blank,
/// or contracts or models that are not objects, holds nothing: BASELINE_MISSING.
/// Fingerprints that are not texts are kept in their text form. Without a
/// "contracts" object the file holds fingerprints alone.
class CacheBaselineSource : public BaselineCachePort {
 public:
  explicit CacheBaselineSource(const FileSystemPort& file_system,
                               std::string_view relative_root = TEMBRO_BASELINE_CACHE_RELATIVE_ROOT,
                               std::uintmax_t max_size_bytes = MAX_BASELINE_CACHE_SIZE_BYTES)
      : file_system_(file_system), relative_root_(relative_root), max_size_bytes_(max_size_bytes) {}

  BaselineSourceContents read(const BaselineLocation& location, std::string_view ref) const override;
  std::filesystem::path file_of(const std::filesystem::path& project_dir, std::string_view ref) const override;
  void save(const std::filesystem::path& project_dir, std::string_view ref, const NormalizedModel& fingerprints,
            const BaselineDocuments& documents) const override;

 private:
  const FileSystemPort& file_system_;
  std::string relative_root_;
  std::uintmax_t max_size_bytes_;
};

}  // namespace tembro
