#pragma once

#include <filesystem>
#include <string>

#include "core/ports/python_postprocessor.h"

namespace tembro {

/// The formatting step of planning: the port's formatting of `content` for a
/// target whose file name ends in ".py", the content unchanged for any other.
std::string postprocess_python(const PythonPostprocessorPort& postprocessor, const std::filesystem::path& project_dir,
                               const std::filesystem::path& target, std::string content, PythonPostprocessMode mode);

}  // namespace tembro
