#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/ports/baseline_source.h"
#include "core/ports/config_loader.h"

namespace tembro {

/// What `baseline save` wrote.
struct BaselineSaveResult {
  std::string baseline_ref;
  std::filesystem::path cache_file;
  std::size_t operations = 0;
  std::size_t shared_models = 0;
};

/// What a baseline cache file holds.
struct BaselineShowResult {
  std::string baseline_ref;
  std::filesystem::path cache_file;
  std::vector<std::string> operation_ids;  // ascending
  bool holds_contracts = false;
  std::size_t shared_models = 0;
};

/// Writes and reads the baseline cache file of a ref. The ref is the one given,
/// else the release state's `baseline_ref`.
class BaselineService {
 public:
  BaselineService(const ConfigLoaderPort& config_loader, BaselineSources baselines)
      : config_loader_(config_loader), baselines_(baselines) {}

  /// Reads the contracts and shared models at the ref from git and writes the
  /// cache file in one step (a temporary file renamed over the old one).
  /// InvalidValueError, with nothing written, when the ref cannot be read or
  /// its contracts hold a dangling reference or a cycle.
  BaselineSaveResult save(const std::filesystem::path& project_dir, const std::optional<std::string>& ref) const;

  /// The cache file of the ref; InvalidValueError when there is none or it
  /// cannot be read as one.
  BaselineShowResult show(const std::filesystem::path& project_dir, const std::optional<std::string>& ref) const;

 private:
  std::string baseline_ref(const std::filesystem::path& project_dir, const std::optional<std::string>& ref) const;

  const ConfigLoaderPort& config_loader_;
  const BaselineSources baselines_;
};

}  // namespace tembro
