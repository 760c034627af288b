#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/models/baseline_snapshot.h"
#include "core/models/value.h"

namespace tembro {

/// Where a project keeps the files a baseline is made of. The directories are
/// absolute, or relative to the project directory.
struct BaselineLocation {
  std::filesystem::path project_dir;
  std::filesystem::path contracts_dir;
  /// Absent when the project keeps no shared models.
  std::optional<std::filesystem::path> shared_models_dir;
};

/// How one file of a baseline reads.
enum class BaselineFileState {
  document,  ///< `data` holds its document
  blank,     ///< empty, or nothing but blanks
  not_text,  ///< not UTF-8 text
  not_yaml,  ///< the YAML reader refused it; `problem` holds its message
};

/// One contract or shared model of a baseline, by its path relative to its
/// directory (forward slashes).
struct BaselineFile {
  std::string relpath;
  BaselineFileState state = BaselineFileState::document;
  std::optional<Value> data;
  std::string problem;
};

/// What a source holds for a ref.
struct BaselineSourceContents {
  /// Absent when the source holds the ref; otherwise BASELINE_MISSING (the
  /// source has nothing for it) or BASELINE_INVALID (the source cannot be
  /// asked for it: not a repository, a directory outside the project).
  std::optional<std::string> reason;
  /// Operation id to compatibility fingerprint, when the source stores them
  /// rather than leaving them to be computed from the contracts.
  std::optional<NormalizedModel> fingerprints;
  /// False for a source that stores fingerprints alone.
  bool holds_documents = true;
  /// Contracts, then shared models, each in the source's order.
  std::vector<BaselineFile> contracts;
  std::vector<BaselineFile> models;
};

/// Answers one question: the contracts and shared models of a project at a
/// ref. Sources read; judging what they hold is left to the caller.
class BaselineSourcePort {
 public:
  virtual ~BaselineSourcePort() = default;
  /// The `.yaml` contracts and shared models at `ref`. Never throws for what
  /// the source holds; a source that holds nothing usable says so in `reason`.
  virtual BaselineSourceContents read(const BaselineLocation& location, std::string_view ref) const = 0;
};

/// The documents a baseline is made of, by path: contracts relative to the
/// contracts directory, shared models relative to the shared models directory.
struct BaselineDocuments {
  std::vector<std::pair<std::string, Value>> contracts;
  std::vector<std::pair<std::string, Value>> models;
};

/// A source that keeps baselines saved inside the project, one file per ref.
class BaselineCachePort : public BaselineSourcePort {
 public:
  /// The file that holds the baseline of `ref`.
  virtual std::filesystem::path file_of(const std::filesystem::path& project_dir, std::string_view ref) const = 0;
  /// Saves the baseline of `ref` in one step (a temporary file renamed over
  /// the old one); write failures reach the caller.
  virtual void save(const std::filesystem::path& project_dir, std::string_view ref, const NormalizedModel& fingerprints,
                    const BaselineDocuments& documents) const = 0;
};

/// The two places baselines come from; a saved baseline wins over history.
struct BaselineSources {
  const BaselineCachePort& cache;
  const BaselineSourcePort& history;
};

}  // namespace tembro
