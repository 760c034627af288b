/*
 * Checks a running server against the contracts by sending planned requests and recording how each
 * one ends. The contracts are loaded by the OpenAPI export, whose diagnostics are handed on and
 * whose operations and shared components feed everything after it. Patterns then narrow the
 * operations, and each planned case ends as skipped, judged from its response, or failed for want
 * of one.
 */
#include "application/services/contract_test_service.h"

#include <utility>

#include "application/services/contract_test_cases.h"
#include "application/services/endpoint_filters.h"
#include "application/services/openapi_export.h"

namespace tembro {

ContractTestRun ContractTestService::run(const std::filesystem::path& project_dir,
                                         const ContractTestOptions& options) const {
  OpenApiExportResult exported =
      OpenApiExportService(contract_loader_, document_loader_, config_loader_).run(project_dir);
  ContractTestRun run;
  run.diagnostics = std::move(exported.diagnostics);
  if (!exported.document) return run;
  run.contracts_valid = true;

  // Points into exported.operations, so exported must stay alive and its operations unmoved until
  // the loop below ends.
  std::vector<const Operation*> selected;
  std::vector<bool> used(options.operations.size(), false);
  for (const Operation& operation : exported.operations) {
    bool chosen = options.operations.empty();
    for (std::size_t i = 0; i < options.operations.size(); ++i) {
      // No break here: each pattern that matches is marked used, even when an earlier one already
      // chose the operation, so overlapping patterns aren't reported as unmatched.
      if (operation_matches_pattern(operation, options.operations[i])) chosen = used[i] = true;
    }
    if (chosen) selected.push_back(&operation);
  }
  for (std::size_t i = 0; i < options.operations.size(); ++i) {
    if (!used[i]) run.unmatched_patterns.push_back(options.operations[i]);
  }
  // One unmatched pattern stops the run before any request is sent, even if others matched.
  if (!run.unmatched_patterns.empty()) return run;

  const ModelIndex models(std::move(exported.shared_components));
  for (const Operation* operation : selected) {
    run.operations.push_back(operation->operation_id);
    for (const PlannedCase& planned : plan_operation_cases(*operation, models, options.bearer_token)) {
      CaseResult result;
      result.operation_id = operation->operation_id;
      result.contract_file = operation->contract_relpath.generic_string();
      result.name = planned.name;
      result.request = request_line(planned.request);
      result.expected = expectation_text(planned, *operation);
      if (!planned.skip_reason.empty()) {
        result.outcome = CaseOutcome::skipped;
        result.detail = planned.skip_reason;
      } else if (HttpClientAnswer answer = client_.send(planned.request); answer.response) {
        judge_answer(result, planned, *operation, models, *answer.response);
      } else {
        result.outcome = CaseOutcome::failed;
        result.detail = std::move(answer.failure);
      }
      run.cases.push_back(std::move(result));
    }
  }
  return run;
}

}  // namespace tembro
