#pragma once

#include <filesystem>
#include <string>

namespace tembro {

/// `path` as messages show it: relative to the project directory (with `/`
/// separators) when it lies inside it, otherwise as given. Purely lexical;
/// both paths are expected in the same form (both absolute, or both relative
/// to the same directory).
std::string project_relative_text(const std::filesystem::path& path, const std::filesystem::path& project_dir);

/// `message` with every path that starts with the (absolute) project directory
/// written relative to it. A project at the file-system root is left alone.
std::string with_project_relative_paths(std::string message, const std::filesystem::path& project_dir);

}  // namespace tembro
