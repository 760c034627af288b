/*
 * Sends Python targets through the formatter port and hands other content back untouched.
 */
#include "application/services/postprocess_python.h"

#include <utility>

namespace tembro {

std::string postprocess_python(const PythonPostprocessorPort& postprocessor, const std::filesystem::path& project_dir,
                               const std::filesystem::path& target, std::string content, PythonPostprocessMode mode) {
  const std::string name = target.filename().string();
  // The size check keeps `name.size() - 3` from wrapping around on shorter names.
  if (name.size() < 3 || name.compare(name.size() - 3, 3, ".py") != 0) return content;
  return postprocessor.format_python_content(project_dir, target, content, mode);
}

}  // namespace tembro
