#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tembro {

/// How generated Python sources are formatted (the `generator.postprocess` setting).
enum class PythonPostprocessMode { Auto, None, Ruff, Black };

/// The setting's text: "auto", "none", "ruff" or "black".
constexpr std::string_view python_postprocess_mode_name(PythonPostprocessMode mode) {
  switch (mode) {
    case PythonPostprocessMode::Auto:
      return "auto";
    case PythonPostprocessMode::None:
      return "none";
    case PythonPostprocessMode::Ruff:
      return "ruff";
    case PythonPostprocessMode::Black:
      return "black";
  }
  return "auto";
}

/// The mode named exactly by `text` (case-sensitive), or absent.
constexpr std::optional<PythonPostprocessMode> parse_python_postprocess_mode(std::string_view text) {
  for (auto mode : {PythonPostprocessMode::Auto, PythonPostprocessMode::None, PythonPostprocessMode::Ruff,
                    PythonPostprocessMode::Black}) {
    if (python_postprocess_mode_name(mode) == text) return mode;
  }
  return std::nullopt;
}

/// One source to format and the file it will be written to.
struct PostprocessJob {
  std::filesystem::path target_path;
  std::string source;
};

/// Formats generated Python sources.
class PythonPostprocessorPort {
 public:
  virtual ~PythonPostprocessorPort() = default;
  /// The source in the formatter's layout (unchanged for `None`). A formatter
  /// that fails raises InvalidValueError with a message.
  virtual std::string format_python_content(const std::filesystem::path& project_dir,
                                            const std::filesystem::path& target_path, std::string_view source,
                                            PythonPostprocessMode mode) const = 0;
  /// Every job formatted as `format_python_content` would, results in job
  /// order. Implementations may run formatters side by side; the error raised
  /// is always the one of the first failing job in order, as if one ran at a time.
  virtual std::vector<std::string> format_python_contents(const std::filesystem::path& project_dir,
                                                          const std::vector<PostprocessJob>& jobs,
                                                          PythonPostprocessMode mode) const {
    std::vector<std::string> results;
    results.reserve(jobs.size());
    for (const auto& job : jobs)
      results.push_back(format_python_content(project_dir, job.target_path, job.source, mode));
    return results;
  }
  /// A text that changes whenever formatting a target in `directory` (of the
  /// project, in `mode`) could answer differently: the formatters the mode
  /// would run and the settings they would read there. Absent when it cannot
  /// be known; then no formatted text is reused.
  virtual std::optional<std::string> formatting_identity(const std::filesystem::path& project_dir,
                                                         const std::filesystem::path& directory,
                                                         PythonPostprocessMode mode) const {
    (void)project_dir;
    (void)directory;
    (void)mode;
    return std::nullopt;
  }
};

}  // namespace tembro
