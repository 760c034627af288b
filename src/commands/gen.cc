// `tembro gen` (and its hidden alias `generate`): writes the generated tree, or
// with --check only reports whether it has drifted from the contracts.

#include <string>
#include <vector>

#include "application/dto/diagnostic_forms.h"
#include "application/services/generate_service.h"
#include "application/services/result_envelope.h"
#include "cli/command.h"
#include "commands/common/compatibility_output.h"
#include "commands/common/finding_reports.h"
#include "commands/common/generation_options.h"
#include "commands/common/generation_runtime.h"
#include "commands/common/next_steps.h"

namespace tembro {
namespace {

// Also passed to start_generation_command, so a failed gate names the same source as a completed
// run.
constexpr const char* SOURCE = "generate-service";

Value text(const std::string& value) { return Value::text(value); }

// Severity is fixed to "error" because both callers, drift in check mode and a policy block, make
// the run fail.
Value entry(const std::string& code, const std::string& location, const std::string& message,
            const std::string& category, const std::string& detail) {
  return Value::map({
      {text("code"), text(code)},
      {text("severity"), text("error")},
      {text("location"), text(location)},
      {text("message"), text(message)},
      {text("category"), text(category)},
      {text("source"), text(SOURCE)},
      {text("detail"), text(detail)},
  });
}

/// "[code] location (detail)" for the console.
std::string diagnostic_line(const GenerationDiagnostic& diagnostic) {
  // Code "c", location "a.py" and detail "exit 1" give "[c] a.py (exit 1)"; without a detail the
  // brackets are left out. The diagnostic's message is not part of this line.
  std::string line = "[" + diagnostic.code + "] " + diagnostic.location;
  if (!diagnostic.detail.empty()) line += " (" + diagnostic.detail + ")";
  return line + "\n";
}

int run_gen(const ParsedOptions& options) {
  const bool check = options.flag("--check");
  // start_generation_command compares this word: "apply" gets the exclusive lock and no recall.
  // Renaming it here alone would let a writing run go ahead under the shared lock.
  const std::string mode = check ? "check" : "apply";
  auto started = start_generation_command(options, "gen", mode, SOURCE);
  // The gate failed or, in check mode, an earlier run was replayed; either way the output is
  // already printed.
  if (const int* status = std::get_if<int>(&started)) return *status;
  GenerationStart& start = std::get<GenerationStart>(started);
  GenerationCommandRuntime& rt = *start.runtime;

  // Takes the writer and the git runner besides what `diff` passes to its service. Both come from
  // the runtime, so finish_generation_command can ask that same git runner whether it was used.
  const GenerateService service(rt.config_loader, rt.contracts, rt.contracts, rt.renderer, rt.fs, rt.writer,
                                rt.git_runner, rt.baselines(), rt.postprocessor, rt.program_identity);
  const EndpointFilters filters =
      EndpointFilters::from_cli(options.values("--include-endpoint"), options.values("--exclude-endpoint"));
  const GenerateResult result = service.run(rt.root, check, start.policy, start.baseline_ref, start.scaffold, filters);

  // The policy fails the command directly only in check mode. An apply fails here through its
  // drift status alone.
  const bool check_blocked = check && result.policy_blocked;
  // Used for the CI and JSON formats. The text branch works out its status from the same three
  // conditions, so a new cause of failure has to be added in both places.
  const bool failed = check_blocked || result.drift_status == DRIFT || result.drift_status == DRIFT_ERROR;
  // A failed formatter or write may go another way next time.
  const bool recallable = result.drift_status != DRIFT_ERROR;
  // Worked out before the formats part, because it goes to standard error with each of them and
  // leaves the JSON or report on standard output intact.
  const std::string hint = missing_baseline_hint(result.diagnostics, find_command("baseline") != nullptr);

  if (is_ci_format(start.format)) {
    Report report = generation_report("gen", result.compatibility_policy, result.compatibility, start.validation,
                                      rt.paths, rt.root);
    for (const auto& diagnostic : result.diagnostics) {
      // Location "a.py", detail "exit 1" and message "Formatter failed" become "a.py: exit 1
      // (Formatter failed)"; an empty detail or message drops out together with its punctuation.
      std::string message = diagnostic.location;
      if (!diagnostic.detail.empty()) message += ": " + diagnostic.detail;
      if (!diagnostic.message.empty()) message += " (" + diagnostic.message + ")";
      report.findings.push_back(run_finding(diagnostic.code, REPORT_ERROR, std::move(message)));
    }
    if (result.drift_status == DRIFT) {
      report.findings.push_back(run_finding(DRIFT_CODE, REPORT_ERROR, "Drift detected in check mode."));
    }
    // Tested separately from drift, so a check that hits both reports both, unlike the console
    // text, which names only the first.
    if (check_blocked) {
      report.findings.push_back(run_finding(POLICY_BLOCKED_CODE, REPORT_ERROR,
                                            std::string(POLICY_BLOCKED_MESSAGE) +
                                                " policy=" + result.compatibility_policy +
                                                ",overall=" + result.compatibility.overall));
    }
    return finish_generation_command(start, render_report(start.format, report), hint, failed ? 1 : 0, recallable);
  }

  if (start.format == ReportFormat::json) {
    std::vector<Value> diagnostics = unified_compatibility_diagnostics(result.compatibility, SOURCE);
    // The service's own diagnostics follow the compatibility findings and come before the entries
    // for drift and policy.
    for (const auto& diagnostic : result.diagnostics) diagnostics.push_back(unified_diagnostic(diagnostic, SOURCE));
    if (result.drift_status == DRIFT) {
      diagnostics.push_back(
          entry(DRIFT_CODE, GENERATED_ROOT_LOCATION, "Drift detected in check mode.", "generation", "check=true"));
    }
    if (check_blocked) {
      diagnostics.push_back(
          entry(POLICY_BLOCKED_CODE, "compatibility-policy", POLICY_BLOCKED_MESSAGE, "compatibility",
                "policy=" + result.compatibility_policy + ",overall=" + result.compatibility.overall));
    }
    EnvelopeExtras extras;
    extras.drift_status = result.drift_status;
    extras.compatibility = compatibility_payload(result.compatibility_policy, result.compatibility, SOURCE);
    // Set in check mode as well, so the envelopes of both modes have the member.
    extras.applied_changes = result.applied_changes;
    return finish_generation_command(start,
                                     write_result_envelope(build_result_envelope("gen", mode, diagnostics, extras)),
                                     hint, failed ? 1 : 0, recallable);
  }

  std::string out = compatibility_lines(result.compatibility_policy, result.compatibility);
  int status = 0;
  // The first matching case decides the closing lines. A check that is blocked by the policy and
  // has also drifted prints only the policy message; the status is 1 either way.
  if (check_blocked) {
    out += std::string(POLICY_BLOCKED_MESSAGE) + "\n";
    status = 1;
  } else if (result.drift_status == DRIFT) {
    out += "Drift detected (drift-status: drift)\n";
    status = 1;
  } else if (result.drift_status == DRIFT_ERROR) {
    // A failed run lists its causes first, one per line, and ends with the summary.
    for (const auto& diagnostic : result.diagnostics) out += diagnostic_line(diagnostic);
    out += "Generation failed (drift-status: error)\n";
    status = 1;
  } else if (check) {
    out += "No drift (drift-status: no-drift)\n";
  } else {
    out += "Applied changes: " + std::to_string(result.applied_changes) + " (drift-status: no-drift)\n";
  }
  // `status` equals `failed ? 1 : 0` from the other formats, and a run that ended in an error is
  // not kept for recall.
  return finish_generation_command(start, out, hint, status, recallable);
}

// Puts the options shared with `diff` first and those of `gen` after them. Both registrations
// below call it, so an option added here reaches the alias too.
std::vector<OptionSpec> gen_options() {
  std::vector<OptionSpec> options = shared_generation_options();
  options.push_back(flag_pair_option("--check", "--no-check"));
  options.push_back(
      repeated_option("--include-endpoint", "Include endpoints matching a case-sensitive glob (repeatable)."));
  options.push_back(
      repeated_option("--exclude-endpoint", "Exclude endpoints matching a case-sensitive glob (repeatable)."));
  return options;
}

const CommandRegistration gen_registration{{
    .name = "gen",
    .help = "Generate code from contracts",
    .order = 50,
    .options = gen_options(),
    .run = run_gen,
}};

// Runs the same function, which passes "gen" on as the command name. Envelopes and reports
// therefore say "gen" under either name, and the test for the exclusive lock holds for the alias
// as well.
const CommandRegistration generate_registration{{
    .name = "generate",
    .order = 55,
    .hidden = true,
    .options = gen_options(),
    .run = run_gen,
}};

}  // namespace
}  // namespace tembro
