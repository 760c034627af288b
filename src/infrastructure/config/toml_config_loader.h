#pragma once

#include <filesystem>

#include "core/models/config.h"
#include "core/ports/config_loader.h"
#include "core/ports/file_system.h"

namespace tembro {

/// Reads `.tembro/config.toml` through the file-system port. Every call reads
/// the file again.
///
/// A TOML syntax error fails with "Invalid config file '{path}': {parser
/// message}"; failed checks fail with the configuration error text (see
/// configuration_error.h). Values are never converted between TOML types: a
/// string key needs a TOML string, an integer key a TOML integer, a flag a
/// TOML boolean, and a section a table.
class TomlConfigLoader : public ConfigLoaderPort {
 public:
  explicit TomlConfigLoader(const FileSystemPort& file_system) : file_system_(file_system) {}

  TembroConfig load(const std::filesystem::path& project_dir) const override;
  /// See load_release_state_file (release_state_file.h).
  ReleaseState load_release_state(const std::filesystem::path& project_dir, const TembroConfig& config) const override;
  /// See compatibility_accept_file.h.
  std::vector<AcceptEntry> load_compatibility_accept_list(const std::filesystem::path& project_dir) const override;

 private:
  const FileSystemPort& file_system_;
};

/// The TOML text of a configuration with every key at its default, as `init` writes it.
std::string default_config_text();

}  // namespace tembro
