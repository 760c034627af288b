// `tembro baseline save|show`: writes the baseline cache file of a ref from the
// contracts in git, or prints what a cache file holds.

#include <cstdio>
#include <exception>
#include <string>

#include "application/services/baseline_service.h"
#include "cli/command.h"
#include "core/models/errors.h"
#include "core/text/project_path.h"
#include "infrastructure/baseline/cache_baseline_source.h"
#include "infrastructure/baseline/git_baseline_source.h"
#include "infrastructure/config/toml_config_loader.h"
#include "infrastructure/filesystem/local_file_system.h"
#include "infrastructure/git/git_command_runner.h"

namespace tembro {
namespace {

// Writes by length rather than up to a null byte, and flushes so the text is out before the
// command returns its status.
void write_out(const std::string& text, std::FILE* stream) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// Runs either action against one service built over the cache and git sources. Returns 0 once the
// result is printed and 1 when an `InvalidValueError` stops it.
int run_baseline(const ParsedOptions& options) {
  const std::string& action = options.argument();
  const auto project_dir = options.project_dir();
  const LocalFileSystem file_system;
  const TomlConfigLoader config_loader(file_system);
  const GitCommandRunner git;
  const GitBaselineSource history(git);
  const CacheBaselineSource cache(file_system);
  const BaselineService service(config_loader, {cache, history});
  try {
    // Only "save" is tested: `argument_choices` below names two actions, and whatever is not
    // "save" goes on to the show branch. A third action needs its own test here.
    if (action == "save") {
      const BaselineSaveResult saved = service.save(project_dir, options.text("--ref"));
      write_out("Saved baseline " + saved.baseline_ref + " to " + project_relative_text(saved.cache_file, project_dir) +
                    ": " + std::to_string(saved.operations) + " operations, " + std::to_string(saved.shared_models) +
                    " shared models\n",
                stdout);
      return 0;
    }
    const BaselineShowResult shown = service.show(project_dir, options.text("--ref"));
    // The whole report is gathered before anything is written, so an error on the way leaves
    // standard output empty.
    std::string out = "Baseline cache: " + project_relative_text(shown.cache_file, project_dir) + "\n";
    out += "Ref: " + shown.baseline_ref + "\n";
    out += shown.holds_contracts ? "Contracts: held (" + std::to_string(shown.shared_models) + " shared models)\n"
                                 : std::string(
                                       "Contracts: not held (fingerprints only; refresh it with "
                                       "`tembro baseline save`)\n");
    out += "Operations: " + std::to_string(shown.operation_ids.size()) + "\n";
    for (const std::string& id : shown.operation_ids) out += "  " + id + "\n";
    write_out(out, stdout);
    return 0;
  } catch (const InvalidValueError& error) {
    // Other exception types pass through to the caller. Paths in the message are made relative to
    // the project, as in the normal output.
    write_out("Error: " + with_project_relative_paths(error.what(), project_dir) + "\n", stderr);
    return 1;
  }
}

// Constructing this namespace-scope object hands over the command's description; nothing else here
// refers to `run_baseline`.
const CommandRegistration registration{{
    .name = "baseline",
    .help = "Save or show the baseline cache of a ref",
    .order = 45,
    .options = {project_dir_option(),
                text_option("--ref", "Baseline ref (default: the release state's baseline_ref).")},
    .argument = "ACTION",
    .argument_choices = {"save", "show"},
    .run = run_baseline,
}};

}  // namespace
}  // namespace tembro
