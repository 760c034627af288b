#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/ports/python_postprocessor.h"

namespace tembro {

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
class PythonPostprocessor : public PythonPostprocessorPort {
 public:
  explicit PythonPostprocessor(std::int64_t time_limit_seconds = DEFAULT_TIME_LIMIT_SECONDS)
      : time_limit_seconds_(time_limit_seconds) {}
  static constexpr std::int64_t DEFAULT_TIME_LIMIT_SECONDS = 120;

  std::string format_python_content(const std::filesystem::path& project_dir, const std::filesystem::path& target_path,
                                    std::string_view source, PythonPostprocessMode mode) const override;
  /// Runs up to one formatter per processor core at a time. Each text still
  /// tries the formatters of its mode in order; results and the error raised
  /// are those of formatting the jobs one after another.
  std::vector<std::string> format_python_contents(const std::filesystem::path& project_dir,
                                                  const std::vector<PostprocessJob>& jobs,
                                                  PythonPostprocessMode mode) const override;

 private:
  std::int64_t time_limit_seconds_;
};

}  // namespace tembro
