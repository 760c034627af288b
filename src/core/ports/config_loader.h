#pragma once

#include <filesystem>
#include <vector>

#include "core/models/config.h"
#include "core/models/release_state.h"
#include "core/rules/compatibility/accept_list.h"

namespace tembro {

/// How services obtain the project's settings; they never read the file themselves.
class ConfigLoaderPort {
 public:
  virtual ~ConfigLoaderPort() = default;
  /// The configuration of the (absolute) project directory, read afresh on every
  /// call: every default when no configuration file exists, InvalidValueError
  /// with the user's message when the file is broken.
  virtual TembroConfig load(const std::filesystem::path& project_dir) const = 0;
  /// The release-state file that `config` places inside the project, read
  /// afresh. Every problem with the path or the content is an InvalidValueError
  /// (a missing file included) whose message the user reads; a directory at the
  /// path or a file the system refuses to read is a filesystem_error.
  virtual ReleaseState load_release_state(const std::filesystem::path& project_dir,
                                          const TembroConfig& config) const = 0;
  /// The entries of the project's compatibility accept list, read afresh; none
  /// when the file does not exist. InvalidValueError naming the file when it
  /// cannot be read as an accept list.
  virtual std::vector<AcceptEntry> load_compatibility_accept_list(const std::filesystem::path& project_dir) const = 0;
};

}  // namespace tembro
