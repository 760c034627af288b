#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tembro {

/// True when `candidate` is `root` or lies below it, judged on the components
/// as written (no resolution, no disk access): /p/app-old is not within /p/app,
/// and /p/a/../b is within /p/a.
bool is_path_within_root(const std::filesystem::path& candidate, const std::filesystem::path& root);

/// The message of a path-boundary error: one line of compact JSON with the keys
/// error_code, key_path, project_dir and resolved_path (paths with forward slashes).
std::string path_boundary_error_message(std::string_view key_path, const std::filesystem::path& project_dir,
                                        const std::filesystem::path& resolved_path);

}  // namespace tembro
