// `tembro init`: prepares a project directory for the chosen integration
// profile, or repairs or overwrites the files init manages.

#include <cstdio>
#include <filesystem>
#include <string>

#include "application/services/init_profile.h"
#include "application/services/init_service.h"
#include "cli/command.h"
#include "cli/terminal.h"
#include "commands/common/next_steps.h"
#include "core/models/config.h"
#include "core/text/project_path.h"
#include "core/text/unicode.h"
#include "infrastructure/builtin_templates/builtin_templates.h"
#include "infrastructure/config/config_text.h"
#include "infrastructure/config/toml_config_loader.h"
#include "infrastructure/filesystem/local_file_system.h"
#include "infrastructure/filesystem/path_boundary.h"

namespace tembro {
namespace {

// Checks the options, builds the configuration text from them and hands both to the init service,
// then reports the outcome in words. Bad option values leave run_init as UsageError before the
// service is built, while the two init errors it catches are printed and give status 1. The
// integration directory passes checked_integration_dir before it reaches the configuration, so
// what is written there has been tested against the project root.
void write(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// Styled on its own so that the colour covers the word and not the message appended to it.
std::string error_word() { return styled("ERROR", {TextStyle::kRed}); }

/// The integration directory, trimmed, once it is known to stay inside the
/// project. Only reads the disk (to follow symbolic links).
std::string checked_integration_dir(const std::string& value, const std::filesystem::path& project_dir) {
  // Trimming comes before the tests, so a value of blanks counts as empty, and "  api " is checked
  // and returned as "api".
  const std::string trimmed(trim(value));
  if (trimmed.empty()) {
    throw UsageError(
        "validation.PATH_BOUNDARY_VIOLATION: --integration-dir must be a non-empty relative path inside "
        "project_dir.");
  }
  // The value is written into config.toml, which must stay readable as UTF-8.
  if (!is_valid_utf8(trimmed)) throw UsageError("--integration-dir must be valid UTF-8 text.");
  const std::filesystem::path raw(trimmed);
  // An absolute path is refused even when it points into the project, because the first test
  // decides alone. A relative one has to resolve within project_dir.
  if (raw.is_absolute() || !resolve_relative_path_within_root(project_dir, raw)) {
    throw UsageError("validation.PATH_BOUNDARY_VIOLATION: --integration-dir must stay inside project_dir.");
  }
  // The text is returned as given, not the resolved path, so the configuration keeps a relative
  // directory.
  return trimmed;
}

int run_init(const ParsedOptions& options) {
  const bool repair = options.flag("--repair");
  const bool force = options.flag("--force");
  if (repair && force) throw UsageError("Use either --repair or --force, not both.");
  const std::filesystem::path project_dir = options.project_dir();

  const std::string runtime(trim(options.value("--runtime")));
  const std::string integration_mode(trim(options.value("--integration-mode")));
  // The helper yields a message when it objects to the runtime and mode, and nothing when they are
  // acceptable. Both values were trimmed above, and the same trimmed strings go to the service.
  if (auto problem = init_profile_problem(runtime, integration_mode)) throw UsageError(*problem);

  // Starts from the default configuration and changes just the scaffold directory; config_text
  // turns the whole of it into the text passed to InitService.
  TembroConfig config;
  config.generator.scaffold_dir = checked_integration_dir(options.value("--integration-dir"), project_dir);
  // The two flags cannot both be set here, so the order of the tests does not matter; with
  // neither, the mode is kCreate.
  const InitMode mode = repair ? InitMode::kRepair : force ? InitMode::kForce : InitMode::kCreate;

  const LocalFileSystem file_system;
  const TomlConfigLoader config_loader(file_system);
  const EmbeddedTemplates templates;
  InitResult result;
  try {
    result = InitService(file_system, config_loader, templates, config_text(config))
                 .run(project_dir, mode, runtime, integration_mode);
  } catch (const InitPathBoundaryError& error) {
    // The error's own text is the whole explanation, so nothing is added but the marker word.
    write(error_word() + " " + error.what() + "\n");
    return 1;
  } catch (const InitRepairRequiredError& error) {
    std::string out = error_word() +
                      " Project has invalid init-managed file(s). Run `tembro init --repair` or `tembro init "
                      "--force`.\n";
    // Paths are shown relative to the project, one per line, so the user can see which files a
    // repair or overwrite concerns.
    for (const auto& path : error.invalid_paths) out += "  - " + project_relative_text(path, project_dir) + "\n";
    write(out);
    return 1;
  }

  // Next steps are shown for a first initialization alone. The argument tells the hint whether a
  // `baseline` command is registered, so that it can take that into account.
  if (result.status == INIT_INITIALIZED) {
    write("Project initialized successfully.\n");
    write_hint(init_next_steps(find_command("baseline") != nullptr));
  } else if (result.status == INIT_ALREADY_INITIALIZED) {
    write("Project already initialized.\n");
  } else if (result.status == INIT_REPAIRED) {
    write("Project repaired successfully.\n");
  } else {
    // This branch takes whatever status is left, so a new InitResult status needs its own test
    // above or it will be reported as an overwrite.
    write("Project init files overwritten successfully.\n");
  }
  return 0;
}

// Takes the option by value and returns the changed copy, which lets it wrap an option inside the
// initializer list below.
OptionSpec with_metavar(OptionSpec option, std::string metavar) {
  option.metavar = std::move(metavar);
  return option;
}

// Defaults come from the shared constants and from a default GeneratorConfig, so the help text and
// the configuration model cannot drift apart. The bracketed metavars are display text; the values
// are checked in run_init.
const CommandRegistration registration{{
    .name = "init",
    .help = "Initialize tembro project directory and integration profile.",
    .order = 10,
    .options = {project_dir_option(),
                flag_option("--repair", "Repair missing/invalid init-managed files (does not overwrite valid ones)."),
                flag_option("--force", "Overwrite all init-managed files with defaults."),
                with_metavar(
                    text_option("--runtime", "Integration runtime profile.", std::string(INIT_DEFAULT_RUNTIME)),
                    "[fastapi|none]"),
                with_metavar(text_option("--integration-mode", "Integration bootstrap mode.",
                                         std::string(INIT_DEFAULT_INTEGRATION_MODE)),
                             "[off|scaffold|full]"),
                text_option("--integration-dir", "Integration directory (must stay inside project directory).",
                            GeneratorConfig{}.scaffold_dir)},
    .run = run_init,
}};

}  // namespace
}  // namespace tembro
