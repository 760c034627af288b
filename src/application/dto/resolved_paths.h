#pragma once

#include <filesystem>

#include "core/models/config.h"

namespace tembro {

/// The project's absolute paths. Configured directories are joined to the
/// project directory as written: nothing is normalised or resolved, and no
/// boundary is checked here.
struct ResolvedPaths {
  std::filesystem::path tembro_dir;
  std::filesystem::path config_path;
  std::filesystem::path contracts_dir;
  std::filesystem::path shared_models_dir;
  std::filesystem::path templates_dir;
  std::filesystem::path generated_dir_path;
};

/// Paths for an absolute project directory; an absolute configured directory is used unchanged.
ResolvedPaths resolve_paths(const std::filesystem::path& project_dir, const TembroConfig& config);

}  // namespace tembro
