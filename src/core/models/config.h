#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tembro {

/// The project's tool directory and configuration file, relative to the project directory.
inline constexpr std::string_view TEMBRO_DIR_NAME = ".tembro";
inline constexpr std::string_view CONFIG_FILE_NAME = "config.toml";

// Each section holds the values exactly as the file wrote them (strings are not
// trimmed). Choice values are one of the texts listed beside them.

struct PathsConfig {
  std::string templates_dir = ".tembro/templates";
};

struct InputsConfig {
  std::string contracts_dir = ".tembro/contracts";
  std::string shared_models_dir = ".tembro/models";
};

struct GeneratorConfig {
  std::string generated_dir = ".tembro/output/api";
  /// "auto", "none", "ruff" or "black".
  std::string postprocess = "auto";
  /// A formatter process still running after this many seconds is killed.
  std::int64_t postprocess_timeout_seconds = 120;
  bool scaffold = true;
  std::string scaffold_dir = ".tembro/output/integration";
  /// "create-missing", "skip-existing" or "fail-on-conflict".
  std::string scaffold_write_policy = "create-missing";
};

struct EvolutionConfig {
  /// "warn" or "strict".
  std::string compatibility_policy = "warn";
  std::int64_t grace_period_releases = 2;
  std::string release_state_file = ".tembro/release-state.json";
};

struct OpenAPIConfig {
  bool include_extensions = true;
};

/// Where the contracts live (a view of `inputs`).
struct ContractsConfig {
  std::string dir;
  std::string shared_models_dir;
};

/// Where project templates live (a view of `paths`).
struct TemplatesConfig {
  std::string dir;
};

/// The settings of `.tembro/config.toml`; a default-constructed value is the
/// configuration of a project without the file.
struct TembroConfig {
  PathsConfig paths;
  InputsConfig inputs;
  GeneratorConfig generator;
  EvolutionConfig evolution;
  OpenAPIConfig openapi;

  ContractsConfig contracts() const { return {inputs.contracts_dir, inputs.shared_models_dir}; }
  TemplatesConfig templates() const { return {paths.templates_dir}; }
};

}  // namespace tembro
