#include "application/services/init_service.h"

#include <optional>
#include <utility>

#include "application/dto/resolved_paths.h"
#include "application/services/init_examples.h"
#include "core/models/config.h"
#include "core/text/path_arithmetic.h"

namespace tembro {

namespace fs = std::filesystem;

namespace {

/// A file whose content init owns: the configuration file and the managed templates.
struct ManagedFile {
  fs::path target;
  std::string content;
  bool is_config = false;
};

std::string with_line_feeds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string builtin_text(const BuiltinTemplatesPort& templates, const std::string& name) {
  std::optional<std::string_view> text = templates.text(name);
  if (!text) throw InvalidValueError("Built-in template '" + name + "' is missing from this build of tembro.");
  return std::string(*text);
}

/// The configuration of the project when its file loads and validates; absent
/// when there is no file or it cannot be read, parsed or validated.
std::optional<TembroConfig> load_existing_config(const ConfigLoaderPort& config_loader, const fs::path& root) {
  try {
    return config_loader.load(root);
  } catch (const InvalidValueError&) {
    return std::nullopt;
  } catch (const fs::filesystem_error&) {
    return std::nullopt;
  }
}

/// A template is invalid when it cannot be read as UTF-8 text (a directory,
/// bytes that are not UTF-8, no permission) or its text differs from the default.
bool template_is_invalid(const FileSystemPort& file_system, const ManagedFile& file) {
  try {
    return file_system.read_text(file.target) != with_line_feeds(file.content);
  } catch (const InvalidValueError&) {
    return true;
  } catch (const fs::filesystem_error&) {
    return true;
  }
}

void check_boundary(const FileSystemPort& file_system, const fs::path& path, const fs::path& root) {
  fs::path resolved = file_system.resolve(path);
  if (!is_path_within_root(resolved, root)) throw InitPathBoundaryError(std::move(resolved), root);
}

}  // namespace

InitPathBoundaryError::InitPathBoundaryError(fs::path resolved_path, fs::path root)
    : InvalidValueError("validation.PATH_BOUNDARY_VIOLATION: init-managed path must stay inside project_dir (" +
                        root.string() + "): " + resolved_path.string()),
      path(std::move(resolved_path)),
      project_root(std::move(root)) {}

InitRepairRequiredError::InitRepairRequiredError(std::vector<fs::path> paths)
    : InvalidValueError("Project has invalid init-managed file(s)."), invalid_paths(std::move(paths)) {}

InitResult InitService::run(const fs::path& project_dir, InitMode mode, std::string_view runtime,
                            std::string_view integration_mode) const {
  const fs::path root = file_system_.resolve(project_dir);
  const std::optional<TembroConfig> existing = load_existing_config(config_loader_, root);
  const bool config_loads = existing.has_value();
  const ResolvedPaths paths = resolve_paths(root, existing.value_or(TembroConfig{}));

  // The profile is settled before the disk is touched, so a profile that
  // cannot be used leaves no half-made skeleton behind.
  std::vector<ManagedFile> managed{{paths.config_path, config_text_, true}};
  for (const std::string& name : managed_template_names(runtime, integration_mode)) {
    managed.push_back({paths.templates_dir / name, builtin_text(templates_, name), false});
  }
  const fs::path gitignore = paths.tembro_dir / ".gitignore";
  std::vector<std::pair<fs::path, std::string_view>> examples;
  if (mode == InitMode::kCreate) {
    examples.emplace_back(gitignore, INIT_TEMBRO_GITIGNORE);
    for (const InitExampleFile& example : init_example_files()) {
      const fs::path& base = example.root == ExampleRoot::kContracts ? paths.contracts_dir : paths.shared_models_dir;
      examples.emplace_back(base / example.relative_path, example.content);
    }
  }

  const fs::path directories[] = {paths.tembro_dir, paths.contracts_dir, paths.shared_models_dir, paths.templates_dir};
  check_boundary(file_system_, directories[0], root);
  check_boundary(file_system_, paths.config_path, root);
  for (std::size_t i = 1; i < std::size(directories); ++i) check_boundary(file_system_, directories[i], root);
  for (const auto& [target, content] : examples) check_boundary(file_system_, target, root);
  for (std::size_t i = 1; i < managed.size(); ++i) check_boundary(file_system_, managed[i].target, root);

  std::int64_t changed = 0;
  for (const fs::path& directory : directories) {
    if (file_system_.exists(directory)) continue;
    file_system_.mkdir(directory, true);
    ++changed;
  }
  // An existing example is the user's to change: it is never read or compared.
  bool wrote_gitignore = false;
  for (const auto& [target, content] : examples) {
    if (file_system_.exists(target)) continue;
    file_system_.write_text(target, content);
    ++changed;
    wrote_gitignore = wrote_gitignore || target == gitignore;
  }

  std::vector<const ManagedFile*> invalid;
  for (const ManagedFile& file : managed) {
    if (!file_system_.exists(file.target)) {
      file_system_.write_text(file.target, file.content);
      ++changed;
      continue;
    }
    const bool is_invalid = file.is_config ? !config_loads : template_is_invalid(file_system_, file);
    if (is_invalid) invalid.push_back(&file);
  }

  switch (mode) {
    case InitMode::kCreate: {
      if (!invalid.empty()) {
        std::vector<fs::path> invalid_paths;
        for (const ManagedFile* file : invalid) invalid_paths.push_back(file->target);
        throw InitRepairRequiredError(std::move(invalid_paths));
      }
      if (changed == 0) return {INIT_ALREADY_INITIALIZED, changed};
      // Everything else was in place, so the project was initialized before:
      // putting back its .gitignore is a repair, not a new project.
      if (changed == 1 && wrote_gitignore) return {INIT_REPAIRED, changed};
      return {INIT_INITIALIZED, changed};
    }
    case InitMode::kRepair:
      for (const ManagedFile* file : invalid) {
        file_system_.write_text(file->target, file->content);
        ++changed;
      }
      return {INIT_REPAIRED, changed};
    case InitMode::kForce:
      for (const ManagedFile& file : managed) {
        file_system_.write_text(file.target, file.content);
        ++changed;
      }
      return {INIT_FORCED, changed};
  }
  return {INIT_ALREADY_INITIALIZED, changed};
}

}  // namespace tembro
