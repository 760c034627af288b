#pragma once

#include <filesystem>

#include "core/models/config.h"

namespace tembro {

/// How services obtain the project's settings; they never read the file themselves.
class ConfigLoaderPort {
 public:
  virtual ~ConfigLoaderPort() = default;
  /// The configuration of the (absolute) project directory, read afresh on every
  /// call: every default when no configuration file exists, InvalidValueError
  /// with the user's message when the file is broken.
  virtual TembroConfig load(const std::filesystem::path& project_dir) const = 0;
  // Loading the release-state file will join this port as its second operation.
};

}  // namespace tembro
