// `tembro diff`: previews every generated file, the drift of the generated
// tree and the compatibility of the contracts against the baseline.

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "application/services/diff_service.h"
#include "application/services/result_envelope.h"
#include "cli/command.h"
#include "commands/common/compatibility_output.h"
#include "commands/common/finding_reports.h"
#include "commands/common/generation_options.h"
#include "commands/common/generation_runtime.h"

namespace tembro {
namespace {

// Names the producer in the JSON diagnostics and in the envelope printed when the validation gate
// fails.
constexpr const char* SOURCE = "diff-service";

/// The change type right-aligned in seven columns, a blank, the path.
std::string change_line(const PlannedChange& change) {
  // A three-letter type gets four blanks in front. The length test also guards the subtraction,
  // which is unsigned: for a longer type, 7 minus its size would wrap to a huge count.
  std::string type = change.change_type;
  if (type.size() < 7) type.insert(0, 7 - type.size(), ' ');
  return type + " " + change.path.string() + "\n";
}

Value text(const std::string& value) { return Value::text(value); }

// Builds one diagnostic about the run for the JSON envelope. Severity is a parameter because drift
// is only "info" in a preview, while a policy block is an "error".
Value entry(const std::string& code, const std::string& severity, const std::string& location,
            const std::string& message, const std::string& category, const std::string& detail) {
  return Value::map({
      {text("code"), text(code)},
      {text("severity"), text(severity)},
      {text("location"), text(location)},
      {text("message"), text(message)},
      {text("category"), text(category)},
      {text("source"), text(SOURCE)},
      {text("detail"), text(detail)},
  });
}

// The exit status depends on the policy alone once the gate has passed: a preview that finds drift
// but no policy block returns 0.
int run_diff(const ParsedOptions& options) {
  auto started = start_generation_command(options, "diff", "preview", SOURCE);
  // An int means the run is over, either because the gate failed or because an earlier run was
  // replayed. Its output is already printed, so nothing may be added.
  if (const int* status = std::get_if<int>(&started)) return *status;
  // A reference into `started`, which keeps the lock and the runtime alive until the function
  // returns.
  GenerationStart& start = std::get<GenerationStart>(started);
  GenerationCommandRuntime& rt = *start.runtime;

  // The same contract cache fills both reader parameters and also served the validation gate, so
  // the plan is made from the text that was validated.
  const DiffService service(rt.config_loader, rt.contracts, rt.contracts, rt.renderer, rt.fs, rt.baselines(),
                            rt.postprocessor, rt.program_identity);
  // A preview prints change types only: the plan keeps no texts.
  const GenerationPlan plan =
      service.run_without_texts(rt.root, start.policy, start.baseline_ref, start.scaffold, std::nullopt);

  // Holds pointers into `plan.changes`, which stay valid because the plan is const and outlives
  // them.
  std::vector<const PlannedChange*> changed;
  std::size_t added = 0, updated = 0, removed = 0;
  for (const auto& change : plan.changes) {
    // Unchanged files count neither as drift nor in the totals. Two additions, one update and five
    // unchanged files leave three entries and the detail "ADD=2,UPDATE=1,REMOVE=0".
    if (change.change_type == CHANGE_SAME) continue;
    changed.push_back(&change);
    if (change.change_type == CHANGE_ADD) ++added;
    if (change.change_type == CHANGE_UPDATE) ++updated;
    if (change.change_type == CHANGE_REMOVE) ++removed;
  }
  const std::string drift_status = changed.empty() ? NO_DRIFT : DRIFT;
  const int status = plan.policy_blocked ? 1 : 0;
  // A plan with diagnostics is not kept for recall, since a cause such as a failed formatter may
  // be gone on the next run.
  const bool recallable = plan.diagnostics.empty();

  if (is_ci_format(start.format)) {
    Report report =
        generation_report("diff", plan.compatibility_policy, plan.compatibility, start.validation, rt.paths, rt.root);
    // Drift belongs to the run and not to one operation, so it is added after the report's own
    // findings. It is a notice here, whereas `gen --check` reports the same code as an error.
    if (!changed.empty()) {
      report.findings.push_back(run_finding(DRIFT_CODE, REPORT_NOTICE,
                                            "Drift detected in preview mode: ADD=" + std::to_string(added) +
                                                ",UPDATE=" + std::to_string(updated) +
                                                ",REMOVE=" + std::to_string(removed)));
    }
    if (plan.policy_blocked) {
      report.findings.push_back(run_finding(POLICY_BLOCKED_CODE, REPORT_ERROR,
                                            std::string(POLICY_BLOCKED_MESSAGE) + " policy=" +
                                                plan.compatibility_policy + ",overall=" + plan.compatibility.overall));
    }
    return finish_generation_command(start, render_report(start.format, report), "", status, recallable);
  }

  if (start.format == ReportFormat::json) {
    // Compatibility findings come first, then drift, then the policy block; the last two can both
    // be present.
    std::vector<Value> diagnostics = unified_compatibility_diagnostics(plan.compatibility, SOURCE);
    if (!changed.empty()) {
      diagnostics.push_back(entry(DRIFT_CODE, "info", GENERATED_ROOT_LOCATION, "Drift detected in preview mode.",
                                  "generation",
                                  "ADD=" + std::to_string(added) + ",UPDATE=" + std::to_string(updated) +
                                      ",REMOVE=" + std::to_string(removed)));
    }
    if (plan.policy_blocked) {
      diagnostics.push_back(entry(POLICY_BLOCKED_CODE, "error", "compatibility-policy", POLICY_BLOCKED_MESSAGE,
                                  "compatibility",
                                  "policy=" + plan.compatibility_policy + ",overall=" + plan.compatibility.overall));
    }
    // `applied_changes` is left unset, as a preview applies nothing.
    EnvelopeExtras extras;
    extras.drift_status = drift_status;
    extras.compatibility = compatibility_payload(plan.compatibility_policy, plan.compatibility, SOURCE);
    return finish_generation_command(
        start, write_result_envelope(build_result_envelope("diff", "preview", diagnostics, extras)), "", status,
        recallable);
  }

  std::string out;
  // The place of the drift status differs: it stands before the compatibility lines when nothing
  // changed and after them when files are listed. Scripts may depend on either order.
  if (changed.empty()) {
    out += "No changes\nDrift status: no-drift\n";
    out += compatibility_lines(plan.compatibility_policy, plan.compatibility);
  } else {
    for (const PlannedChange* change : changed) out += change_line(*change);
    out += compatibility_lines(plan.compatibility_policy, plan.compatibility);
    out += "Drift status: drift\n";
  }
  if (plan.policy_blocked) out += std::string(POLICY_BLOCKED_MESSAGE) + "\n";
  return finish_generation_command(start, out, "", status, recallable);
}

// Nothing else here refers to run_diff; the command line reaches it through this record.
const CommandRegistration registration{{
    .name = "diff",
    .help = "Preview generated file changes",
    .order = 40,
    .options = shared_generation_options(),
    .run = run_diff,
}};

}  // namespace
}  // namespace tembro
