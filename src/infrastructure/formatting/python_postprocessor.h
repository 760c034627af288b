#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ports/python_postprocessor.h"
#include "infrastructure/formatting/format_cache.h"

namespace tembro {

class FormatChain;

/// Formats one text with the formatters of `mode` ("auto": ruff, then black),
/// each run as `ruff format --stdin-filename {target} -` or
/// `black --stdin-filename {target} -` in the project directory with the text
/// on standard input. Returns the first successful output; "auto" with no
/// formatter installed returns the content unchanged. Failures raise
/// InvalidValueError with the message the user reads.
/// A formatter still running after `time_limit_seconds` (0: no limit) is
/// killed with everything it started, and formatting fails with "Postprocess
/// failed for '{name}': timed out after N s".
std::string format_python_content(const std::filesystem::path& project_dir, const std::filesystem::path& target,
                                  std::string_view content, PythonPostprocessMode mode,
                                  std::int64_t time_limit_seconds = 0);

/// The formatters on the executable search path, each process bounded by
/// the configured time limit (`generator.postprocess_timeout_seconds`).
///
/// With a cache, a formatter's successful answer is kept under a key of
/// everything it depends on (formatter, executable, its version text, the
/// target path, the configuration files that may apply, the input), and a
/// later request with the same key is answered without starting it. Failures
/// are never kept, nor the answers of a formatter whose version text cannot be
/// read. The version text is recorded in the cache too, against the identity
/// of the executable (`executable_identity`), so that a run whose texts are
/// all cached starts no process. An instance serves one run: version texts
/// and configuration files are read once and remembered.
class PythonPostprocessor : public PythonPostprocessorPort {
 public:
  static constexpr std::int64_t DEFAULT_TIME_LIMIT_SECONDS = 120;

  /// With `batches`, the texts of one call are first formatted many at a time
  /// (see `format_python_contents`); without, every text goes on its own.
  explicit PythonPostprocessor(std::int64_t time_limit_seconds = DEFAULT_TIME_LIMIT_SECONDS,
                               std::optional<FormatCache> cache = std::nullopt, bool batches = true)
      : time_limit_seconds_(time_limit_seconds), cache_(std::move(cache)), batches_(batches) {}

  std::string format_python_content(const std::filesystem::path& project_dir, const std::filesystem::path& target_path,
                                    std::string_view source, PythonPostprocessMode mode) const override;
  /// Runs up to one formatter per processor core at a time. Each text still
  /// tries the formatters of its mode in order; results and the error raised
  /// are those of formatting the jobs one after another.
  ///
  /// A process start costs far more than formatting one generated file, so
  /// when the first formatter of the mode shows by its version text that it
  /// is black or ruff, the texts are first formatted through its multi-file
  /// command line: written to a mirror of their targets inside the project
  /// directory (so that it finds the same configuration), formatted in
  /// place, read back. A batch that fails leaves its texts to the one-text
  /// protocol, so what is planned and what is reported stay the same; so does
  /// a target whose configuration the mirror might not reproduce.
  std::vector<std::string> format_python_contents(const std::filesystem::path& project_dir,
                                                  const std::vector<PostprocessJob>& jobs,
                                                  PythonPostprocessMode mode) const override;
  /// The mode, then for each formatter it tries the executable found on the
  /// search path with its identity (`executable_identity`), or its absence,
  /// then the settings files that may apply in `directory` (those the cache
  /// key holds). Absent when a found executable cannot be examined.
  std::optional<std::string> formatting_identity(const std::filesystem::path& project_dir,
                                                 const std::filesystem::path& directory,
                                                 PythonPostprocessMode mode) const override;

 private:
  /// The cache key of a formatter request, or absent when caching is off or
  /// the formatter's version text cannot be read.
  std::optional<FormatCacheKey> cache_key(std::string_view formatter, const std::string& executable,
                                          const std::filesystem::path& target, const std::string& input) const;
  /// The trimmed output of `executable --version`, from the cache's record
  /// when it holds one; absent when the formatter cannot tell.
  const std::optional<std::string>& version_text(const std::string& executable) const;
  const std::string& configuration_for(const std::filesystem::path& directory) const;
  /// Answers what it can of `chains` through multi-file formatter runs.
  void format_in_batches(const std::filesystem::path& project_dir, const std::vector<PostprocessJob>& jobs,
                         PythonPostprocessMode mode, std::vector<FormatChain>& chains) const;

  std::int64_t time_limit_seconds_;
  std::optional<FormatCache> cache_;
  bool batches_;
  mutable std::map<std::string, std::optional<std::string>> versions_;
  mutable std::map<std::string, std::string> configurations_;
  mutable std::optional<std::string> user_configuration_;
};

}  // namespace tembro
