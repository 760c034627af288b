/*
 * Derives a project's paths from its directory and configuration. The tembro directory and the
 * configuration file have fixed names, so no setting moves them.
 */
#include "application/dto/resolved_paths.h"

namespace tembro {

namespace {

// path::operator/ already keeps an absolute right-hand side as it is.
std::filesystem::path made_absolute(const std::filesystem::path& project_dir, const std::string& configured) {
  std::filesystem::path value(configured);
  // With project directory /p, "gen" becomes /p/gen and "/out" stays /out. A relative project
  // directory would give a relative result.
  return value.is_absolute() ? value : project_dir / value;
}

}  // namespace

ResolvedPaths resolve_paths(const std::filesystem::path& project_dir, const TembroConfig& config) {
  const std::filesystem::path tembro_dir = project_dir / TEMBRO_DIR_NAME;
  return ResolvedPaths{
      .tembro_dir = tembro_dir,
      .config_path = tembro_dir / CONFIG_FILE_NAME,
      .contracts_dir = made_absolute(project_dir, config.contracts().dir),
      .shared_models_dir = made_absolute(project_dir, config.contracts().shared_models_dir),
      .templates_dir = made_absolute(project_dir, config.templates().dir),
      .generated_dir_path = made_absolute(project_dir, config.generator.generated_dir),
  };
}

}  // namespace tembro
