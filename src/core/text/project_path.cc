/*
 * Shortens paths for messages by lexical means alone: one function handles a single path, the
 * other removes the project prefix throughout a message.
 */
#include "core/text/project_path.h"

namespace tembro {

std::string project_relative_text(const std::filesystem::path& path, const std::filesystem::path& project_dir) {
  const std::filesystem::path target = path.lexically_normal();
  std::filesystem::path project = project_dir.lexically_normal();
  // A trailing slash leaves an empty last component; dropping it turns /p/app/ into /p/app, while
  // a bare root stays.
  if (!project.has_filename() && project.has_relative_path()) project = project.parent_path();
  if (project.empty() || target.is_absolute() != project.is_absolute()) return path.string();
  const std::filesystem::path relative = target.lexically_relative(project);
  // A leading .. means the target lies outside; the project directory itself yields ".".
  if (relative.empty() || *relative.begin() == "..") return path.string();
  return relative.generic_string();
}

std::string with_project_relative_paths(std::string message, const std::filesystem::path& project_dir) {
  std::filesystem::path project = project_dir.lexically_normal();
  if (!project.has_filename() && project.has_relative_path()) project = project.parent_path();
  if (!project.has_relative_path()) return message;
  // The slash keeps /p/app from matching /p/app-old.
  const std::string prefix = project.string() + "/";
  std::string out;
  out.reserve(message.size());
  std::size_t from = 0;
  for (std::size_t at; (at = message.find(prefix, from)) != std::string::npos; from = at + prefix.size()) {
    out.append(message, from, at - from);
  }
  out.append(message, from, std::string::npos);
  return out;
}

}  // namespace tembro
