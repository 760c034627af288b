#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "application/services/init_profile.h"
#include "core/models/errors.h"
#include "core/ports/builtin_templates.h"
#include "core/ports/config_loader.h"
#include "core/ports/file_system.h"

namespace tembro {

/// `create` writes what is missing and refuses to touch managed files that
/// differ from their defaults; `repair` rewrites only those; `force` rewrites
/// every managed file.
enum class InitMode { kCreate, kRepair, kForce };

inline constexpr const char* INIT_INITIALIZED = "initialized";
inline constexpr const char* INIT_ALREADY_INITIALIZED = "already_initialized";
inline constexpr const char* INIT_REPAIRED = "repaired";
inline constexpr const char* INIT_FORCED = "forced";

struct InitResult {
  /// One of the INIT_* statuses above: the mode's own for `repair` and
  /// `force`; for `create`, `already_initialized` when nothing was written,
  /// `repaired` when all it wrote was a missing `.tembro/.gitignore`, else
  /// `initialized`.
  std::string status;
  /// Directories created and files written.
  std::int64_t changed = 0;
};

/// A path init would create or write that resolves outside the project. Raised
/// before anything is created.
class InitPathBoundaryError : public InvalidValueError {
 public:
  InitPathBoundaryError(std::filesystem::path resolved_path, std::filesystem::path root);

  /// The offending path, symbolic links resolved.
  const std::filesystem::path path;
  const std::filesystem::path project_root;
};

/// `create` found managed files that differ from their defaults. Everything
/// the run created before finding them stays; the invalid files are untouched.
class InitRepairRequiredError : public InvalidValueError {
 public:
  explicit InitRepairRequiredError(std::vector<std::filesystem::path> paths);

  /// In managed-file order: the configuration file first, then the templates.
  const std::vector<std::filesystem::path> invalid_paths;
};

/// Bootstraps a project (the `.tembro` skeleton, the configuration file, the
/// profile's managed templates and, on creation, example contracts) and keeps
/// the managed files in a known state. All file access goes through the port.
///
/// Every path the run creates or writes (directories, the configuration file,
/// example contracts, templates) must resolve, symbolic links followed, inside
/// the project; the first that does not stops the run before anything is
/// created, so nothing is ever written through a link that leads out.
class InitService {
 public:
  /// `config_text` is written as the configuration file when one is missing,
  /// invalid (repair) or replaced (force).
  InitService(const FileSystemPort& file_system, const ConfigLoaderPort& config_loader,
              const BuiltinTemplatesPort& templates, std::string config_text)
      : file_system_(file_system),
        config_loader_(config_loader),
        templates_(templates),
        config_text_(std::move(config_text)) {}

  /// `project_dir` need not exist; it is resolved, symbolic links followed.
  /// Throws InitPathBoundaryError, InitRepairRequiredError, InvalidValueError
  /// for a profile that cannot be used, and std::filesystem::filesystem_error
  /// when the disk refuses a write (a directory where a file should go).
  InitResult run(const std::filesystem::path& project_dir, InitMode mode = InitMode::kCreate,
                 std::string_view runtime = INIT_DEFAULT_RUNTIME,
                 std::string_view integration_mode = INIT_DEFAULT_INTEGRATION_MODE) const;

 private:
  const FileSystemPort& file_system_;
  const ConfigLoaderPort& config_loader_;
  const BuiltinTemplatesPort& templates_;
  std::string config_text_;
};

}  // namespace tembro
