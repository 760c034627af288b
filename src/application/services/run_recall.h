#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "application/services/run_recall_file.h"
#include "core/ports/config_loader.h"
#include "core/ports/file_system.h"
#include "core/ports/python_postprocessor.h"
#include "core/ports/writer.h"

namespace tembro {

/// The file below the generation record's directory that keeps finished runs.
inline constexpr std::string_view RUN_RECALL_FILE = "runs";

/// A file changed less than this before a run began is named by its content,
/// not only by what the disk tells of it: timestamps are coarse, and a second
/// covers the coarsest a project is likely to sit on.
inline constexpr std::int64_t RECENT_CHANGE_NS = 1'000'000'000;

/// Answers a run of `diff` or `gen --check` that reads exactly what an
/// earlier run read with what that run printed.
///
/// The key of a run is a digest of the program, the command line as the
/// command sees it (`invocation`, which the caller makes of the options, the
/// working directory and the environment), and the stamp of every file the
/// run can read: the whole tool directory but the generation record's own,
/// and each configured directory or file outside it. A run that asked git
/// anything is never kept, since what it printed depends on the repository.
/// Under what a run is kept, and where.
struct RunRecallKey {
  std::string digest;
  /// The file of kept runs, below the project's tool directory.
  std::filesystem::path file;
};

class RunRecallService {
 public:
  RunRecallService(const FileSystemPort& file_system, const ConfigLoaderPort& config_loader,
                   const PythonPostprocessorPort& postprocessor, const WriterPort& writer)
      : file_system_(file_system), config_loader_(config_loader), postprocessor_(postprocessor), writer_(writer) {}

  /// The key of this run begun at `now_ns` (nanoseconds since the epoch), or
  /// absent when it cannot be recalled: no program identity, a tree the disk
  /// cannot stamp, a formatter whose identity is unknown, a configuration
  /// that does not load.
  std::optional<RunRecallKey> key(const std::filesystem::path& project_dir, std::string_view program,
                                  std::string_view invocation, std::int64_t now_ns) const;

  /// The run kept under `key`, if any.
  std::optional<RecalledRun> recall(const RunRecallKey& key) const;

  /// Keeps `run` (whose own key is set here) for the next run with `key`. A
  /// record that cannot be written costs that run its recall, nothing more.
  void remember(const RunRecallKey& key, RecalledRun run) const;

 private:
  const FileSystemPort& file_system_;
  const ConfigLoaderPort& config_loader_;
  const PythonPostprocessorPort& postprocessor_;
  const WriterPort& writer_;
};

}  // namespace tembro
