/*
 * Carries the part of a `diff` or `gen` run that both commands share, from the parsed options to
 * the exit status. start_generation_command checks the options, takes the project lock, builds the
 * runtime and then either replays a recalled run or passes the validation gate. An int from it
 * means the output is already printed; a GenerationStart means the command goes on. That record
 * owns the lock and the runtime, so it has to live until finish_generation_command has printed the
 * result and, where allowed, kept it under the recall key.
 */
#include "commands/common/generation_runtime.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "application/dto/diagnostic_forms.h"
#include "application/services/release_state_lifecycle.h"
#include "application/services/result_envelope.h"
#include "application/services/validate_service.h"
#include "cli/app_version.h"
#include "commands/common/compatibility_output.h"
#include "commands/common/finding_reports.h"
#include "commands/common/generation_options.h"
#include "commands/common/next_steps.h"
#include "core/text/field_text.h"
#include "infrastructure/formatting/executable_identity.h"

namespace tembro {
namespace {

// Joins the version line to the identity of the running executable, read through Linux's
// /proc/self/exe, so that two builds with the same version can be told apart. Without an identity,
// start_generation_command makes no recall key.
std::optional<std::string> running_program_identity() {
  const std::optional<std::string> executable = executable_identity("/proc/self/exe");
  if (!executable) return std::nullopt;
  return app_version_line() + "\n" + *executable;
}

/// What besides the project a run's output depends on: the command line as
/// the command reads it, where it runs, the environment the formatters are
/// found and configured by, and where the output goes.
std::string invocation_of(const ParsedOptions& options, const std::string& command, const std::string& mode) {
  std::string out;
  const auto field = [&out](std::string_view text) { append_field(out, text); };
  field(command);
  field(mode);
  field(options.canonical());
  // The error_code overload reports failure without throwing; the path is then empty, and so is
  // this field.
  std::error_code error;
  field(std::filesystem::current_path(error).string());
  // An unset variable is written as "-" and a set one as "=" plus its value, so the cases stay
  // apart: HOME unset gives "-", HOME empty gives "=", and HOME holding "-" gives "=-".
  for (const char* name : {"PATH", "HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "TEMBRO_CACHE_DIR"}) {
    const char* value = std::getenv(name);
    field(value == nullptr ? "-" : std::string("=") + value);
  }
  // Console text may carry colour on a terminal, so a run into a pipe must not share its record
  // with one on a terminal.
  field(::isatty(STDOUT_FILENO) == 1 ? "tty" : "-");
  field(::isatty(STDERR_FILENO) == 1 ? "tty" : "-");
  return out;
}

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Members are built in the order the struct declares them, whatever the order of this list. `fs`
// must come before `config_loader`, `config` before `paths` and `postprocessor`, and
// `contract_loader` before `contracts`; moving a declaration can make one read another that does
// not exist yet.
GenerationCommandRuntime::GenerationCommandRuntime(const std::filesystem::path& project_dir)
    : root(project_dir),
      config_loader(fs),
      config(config_loader.load(project_dir)),
      paths(resolve_paths(project_dir, config)),
      contracts(contract_loader),
      renderer(paths.templates_dir),
      postprocessor(config.generator.postprocess_timeout_seconds, FormatCache::from_environment()),
      writer(fs),
      program_identity(running_program_identity()) {}

// Writes by length, so a zero byte does not cut the text short and no line break is added. The
// flush puts the result out before a hint follows on standard error.
void write_stdout(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

std::variant<int, GenerationStart> start_generation_command(const ParsedOptions& options, const std::string& command,
                                                            const std::string& mode, const std::string& source) {
  // The options are parsed before the lock is asked for, so a mistyped one fails at once instead
  // of after a wait.
  GenerationStart start;
  start.format = report_format(options);
  start.scaffold = scaffold_override(options);
  const auto parsed_policy = parse_policy_option(options.text("--compatibility-policy"));
  const auto project_dir = options.project_dir();
  start.baseline_ref = parse_baseline_ref_option(options.text("--baseline-ref"));
  const auto lock_timeout = parse_lock_timeout_option(options.text("--lock-timeout"));
  // Only `gen` in apply mode counts as writing. `gen --check` and `diff` take the shared lock and
  // may be recalled.
  const bool writes = command == "gen" && mode == "apply";
  start.lock = std::make_unique<ProjectLock>(
      project_dir, writes ? ProjectLock::Mode::Exclusive : ProjectLock::Mode::Shared, lock_timeout, [] {
        std::cerr << "Waiting for another tembro run on this project to finish (lock " << PROJECT_LOCK_FILE << ")..."
                  << std::endl;
      });
  // The configuration is read once to fail early with its own message, and
  // again by the runtime, as every service reads it afresh.
  {
    const LocalFileSystem fs;
    resolve_paths(project_dir, TomlConfigLoader(fs).load(project_dir));
  }
  // Held by pointer because its members refer to each other: `start` is moved into the returned
  // variant, and the runtime must keep its address.
  start.runtime = std::make_unique<GenerationCommandRuntime>(project_dir);
  sweep_release_state_temporaries(start.runtime->config_loader, start.runtime->fs, project_dir);
  start.policy = resolve_policy(parsed_policy, start.runtime->config);

  // A run that writes nothing and reads what an earlier one read prints what
  // that one printed.
  if (!writes && start.runtime->program_identity) {
    start.recall_key = start.runtime->recall.key(project_dir, *start.runtime->program_identity,
                                                 invocation_of(options, command, mode), now_ns());
  }
  if (start.recall_key) {
    // A hit ends the run before validation and repeats the stored status as well as the text, so a
    // recalled `gen --check` that found drift still exits with 1.
    if (const std::optional<RecalledRun> run = start.runtime->recall.recall(*start.recall_key)) {
      write_stdout(run->out);
      write_hint(run->err);
      return run->status;
    }
  }

  ValidationResult validation =
      ValidateService(start.runtime->contracts, start.runtime->config_loader).run(project_dir);
  if (!validation.has_errors()) {
    // The gate's operations are not needed again; their storage goes too.
    std::vector<Operation>().swap(validation.operations);
    start.validation = std::move(validation);
    return start;
  }

  std::string out;
  if (is_ci_format(start.format)) {
    out = render_report(start.format, validation_report(command, validation, start.runtime->paths, project_dir));
  } else if (start.format == ReportFormat::json) {
    std::vector<Value> unified;
    unified.reserve(validation.diagnostics.size());
    for (const auto& diagnostic : validation.diagnostics) {
      unified.push_back(unified_diagnostic(diagnostic, "validate-service"));
    }
    // No comparison has taken place at this point, so the envelope carries an empty compatibility
    // summary and the drift status "error". Only `gen` reports a count of applied changes, here 0.
    EnvelopeExtras extras;
    extras.drift_status = "error";
    extras.compatibility = compatibility_payload(start.policy, CompatibilitySummary{}, source);
    if (command == "gen") extras.applied_changes = 0;
    out = write_result_envelope(build_result_envelope(command, mode, unified, extras));
  } else {
    out = std::string(VALIDATION_FAILED_MESSAGE) + "\n";
  }
  // Going through the common ending lets a failed preview or check be recalled too; the key is
  // absent for an apply.
  return finish_generation_command(start, out, "", 1);
}

int finish_generation_command(const GenerationStart& start, const std::string& out, const std::string& hint, int status,
                              bool recallable) {
  write_stdout(out);
  write_hint(hint);
  // A run that asked git is not kept: git history can change without changing anything that
  // invocation_of records.
  if (recallable && start.recall_key && !start.runtime->git_runner.asked()) {
    start.runtime->recall.remember(*start.recall_key, {{}, status, out, hint});
  }
  return status;
}

}  // namespace tembro
