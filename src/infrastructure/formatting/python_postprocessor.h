#pragma once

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
std::string format_python_content(const std::filesystem::path& project_dir, const std::filesystem::path& target,
                                  std::string_view content, PythonPostprocessMode mode);

/// The formatters on the executable search path. Keeps no state.
class PythonPostprocessor : public PythonPostprocessorPort {
 public:
  std::string format_python_content(const std::filesystem::path& project_dir, const std::filesystem::path& target_path,
                                    std::string_view source, PythonPostprocessMode mode) const override;
  /// Runs up to one formatter per processor core at a time. Each text still
  /// tries the formatters of its mode in order; results and the error raised
  /// are those of formatting the jobs one after another.
  std::vector<std::string> format_python_contents(const std::filesystem::path& project_dir,
                                                  const std::vector<PostprocessJob>& jobs,
                                                  PythonPostprocessMode mode) const override;
};

}  // namespace tembro
