#pragma once

#include <span>
#include <string_view>

namespace tembro {

/// How a configuration value is checked.
enum class ConfigValueKind {
  kPath,             ///< a string, not blank
  kRelativePath,     ///< a string, not blank, not an absolute path
  kChoice,           ///< one of `choices`, exactly as written
  kFlag,             ///< a boolean
  kPositiveInteger,  ///< an integer >= 1
};

/// One key of `.tembro/config.toml`. The loader checks the file against these
/// entries and the editor schema is built from them, so the two agree.
struct ConfigKey {
  std::string_view section;
  std::string_view key;
  ConfigValueKind kind;
  std::span<const std::string_view> choices;
  std::string_view description;
};

/// One section of the file, in file order.
struct ConfigSection {
  std::string_view name;
  std::string_view description;
};

std::span<const ConfigSection> config_sections();
/// Every key, sections in file order, keys in file order within a section.
std::span<const ConfigKey> config_keys();
/// The entry of `section`.`key`; nullptr when the file has no such key.
const ConfigKey* find_config_key(std::string_view section, std::string_view key);

}  // namespace tembro
