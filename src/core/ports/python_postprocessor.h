#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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

/// Formats generated Python sources.
class PythonPostprocessorPort {
 public:
  virtual ~PythonPostprocessorPort() = default;
  /// The source in the formatter's layout (unchanged for `None`). A formatter
  /// that fails raises InvalidValueError with a message.
  virtual std::string format_python_content(const std::filesystem::path& project_dir,
                                            const std::filesystem::path& target_path, std::string_view source,
                                            PythonPostprocessMode mode) const = 0;
};

}  // namespace tembro
