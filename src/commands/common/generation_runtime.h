#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "application/dto/resolved_paths.h"
#include "application/dto/validation_result.h"
#include "application/services/run_recall.h"
#include "cli/command.h"
#include "commands/common/report_format.h"
#include "core/models/config.h"
#include "infrastructure/baseline/cache_baseline_source.h"
#include "infrastructure/baseline/git_baseline_source.h"
#include "infrastructure/config/toml_config_loader.h"
#include "infrastructure/contracts/contract_read_cache.h"
#include "infrastructure/contracts/yaml_contract_loader.h"
#include "infrastructure/filesystem/local_file_system.h"
#include "infrastructure/filesystem/project_lock.h"
#include "infrastructure/filesystem/safe_writer.h"
#include "infrastructure/formatting/python_postprocessor.h"
#include "infrastructure/git/git_command_runner.h"
#include "infrastructure/templates/jinja_template_renderer.h"

namespace tembro {

/// The adapters one run of `diff` or `gen` works with, built once. The members
/// refer to each other, so the record stays where it was made.
struct GenerationCommandRuntime {
  explicit GenerationCommandRuntime(const std::filesystem::path& project_dir);
  GenerationCommandRuntime(const GenerationCommandRuntime&) = delete;
  GenerationCommandRuntime& operator=(const GenerationCommandRuntime&) = delete;

  std::filesystem::path root;
  LocalFileSystem fs;
  TomlConfigLoader config_loader;
  TembroConfig config;
  ResolvedPaths paths;
  YamlContractLoader contract_loader;
  /// Every stage of the run reads contracts and shared models through this,
  /// so each file is read once and every stage sees the same text.
  ContractReadCache contracts;
  JinjaTemplateRenderer renderer;
  PythonPostprocessor postprocessor;
  SafeWriter writer;
  RunRecallService recall{fs, config_loader, postprocessor, writer};
  GitCommandRunner git_runner;
  /// Names this build of the program for the generation record: its version
  /// and its executable's identity. Absent, the run keeps no record.
  std::optional<std::string> program_identity;
  GitBaselineSource baseline_history{git_runner};
  CacheBaselineSource baseline_cache{fs};

  /// Saved baselines first, then git history.
  BaselineSources baselines() const { return {baseline_cache, baseline_history}; }
};

/// What the shared start of `diff` and `gen` settled.
struct GenerationStart {
  /// Held for the whole run: exclusive for an apply, shared otherwise.
  std::unique_ptr<ProjectLock> lock;
  std::unique_ptr<GenerationCommandRuntime> runtime;
  std::string policy;
  std::optional<std::string> baseline_ref;
  std::optional<bool> scaffold;
  ReportFormat format = ReportFormat::text;
  /// The findings of the validation gate (warnings only, as it passed) and the
  /// files it read; its operations are not kept.
  ValidationResult validation;
  /// Under which a run that changes nothing keeps what it printed; absent for
  /// an apply and for a run that cannot be recalled.
  std::optional<RunRecallKey> recall_key;
};

/// The shared start of `diff` and `gen`: option checks (UsageError), the
/// project lock, the configuration, the runtime and the validation gate. When the gate fails it
/// prints the failure (`command`, `mode` and `source` name the envelope) and
/// returns the exit status instead.
std::variant<int, GenerationStart> start_generation_command(const ParsedOptions& options, const std::string& command,
                                                            const std::string& mode, const std::string& source);

/// Writes text to standard output as it is.
void write_stdout(const std::string& text);

/// Ends a run of `diff` or `gen`: prints `out` to standard output and `hint`
/// to standard error, keeps them for the next run that reads the same, unless
/// `recallable` is false (an answer that a later run could give otherwise,
/// such as a formatter that failed), and returns `status`.
int finish_generation_command(const GenerationStart& start, const std::string& out, const std::string& hint, int status,
                              bool recallable = true);

}  // namespace tembro
