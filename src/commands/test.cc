// `tembro test`: holds a running server to the contracts. Each selected
// operation's cases are sent to the server and every answer is judged against
// the contract; any failed case makes the exit status 1.

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "application/dto/resolved_paths.h"
#include "application/services/contract_test_service.h"
#include "cli/command.h"
#include "commands/common/finding_reports.h"
#include "commands/common/report_format.h"
#include "core/models/value.h"
#include "core/text/json_writer.h"
#include "core/text/project_path.h"
#include "core/text/unicode.h"
#include "infrastructure/config/toml_config_loader.h"
#include "infrastructure/contracts/contract_read_cache.h"
#include "infrastructure/contracts/yaml_contract_loader.h"
#include "infrastructure/filesystem/local_file_system.h"
#include "infrastructure/http/http_client.h"

namespace tembro {
namespace {

// Codes of the findings a test run reports.
constexpr const char* TEST_ANSWER_MISMATCH = "TEST_ANSWER_MISMATCH";
// Stands for a failed case whose status is 0, while a failed case with a status counts as a
// mismatch.
constexpr const char* TEST_NO_ANSWER = "TEST_NO_ANSWER";
constexpr const char* TEST_CASE_SKIPPED = "TEST_CASE_SKIPPED";

void write(const std::string& text, std::FILE* stream = stdout) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// Accepts text that strtod consumes to its end, so "10s" is refused, as are "nan" and "inf", which
// strtod itself would accept. The upper limit also keeps the conversion to milliseconds far from
// overflow.
std::chrono::milliseconds timeout_of(const std::string& text) {
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(seconds) || seconds <= 0 || seconds > 3600) {
    throw UsageError("--timeout must be a number of seconds above 0 and at most 3600, got '" + text + "'.");
  }
  // Rounding up keeps a tiny timeout from becoming zero: 0.0001 seconds is 0.1 milliseconds and
  // becomes 1, while 1.5 seconds becomes 1500.
  return std::chrono::milliseconds(static_cast<long long>(std::ceil(seconds * 1000)));
}

// The switch names the three outcomes and has no default. A value outside them falls through to
// "fail", so it cannot be shown as a pass.
const char* outcome_word(CaseOutcome outcome) {
  switch (outcome) {
    case CaseOutcome::passed:
      return "pass";
    case CaseOutcome::failed:
      return "fail";
    case CaseOutcome::skipped:
      return "skip";
  }
  return "fail";
}

/// "{name} ({request}): expected {expected}; {detail}".
std::string case_message(const CaseResult& result) {
  // Shared by the console and CI reports, so a change of wording shows in both; the JSON report
  // keeps the parts in separate fields.
  std::string message = result.name + " (" + result.request + "): expected " + result.expected;
  if (!result.detail.empty()) message += "; " + result.detail;
  return message;
}

// Writes one line per case and then the totals. A passed case "ok" of operation getUser reads
// "PASS getUser: ok (GET /users/1): expected 200; answered 200" when its request and expected
// texts are "GET /users/1" and "200".
std::string text_report(const ContractTestRun& run, bool colour) {
  static constexpr const char* RED = "\x1b[31m";
  static constexpr const char* GREEN = "\x1b[32m";
  static constexpr const char* YELLOW = "\x1b[33m";
  static constexpr const char* RESET = "\x1b[0m";
  std::string out;
  // Indexed by the numeric value of the outcome, so the totals rely on passed, failed and skipped
  // being 0, 1 and 2. Another enumerator would need a larger array here and in json_report.
  std::size_t counts[3] = {0, 0, 0};
  for (const CaseResult& result : run.cases) {
    ++counts[static_cast<int>(result.outcome)];
    std::string word = to_upper(outcome_word(result.outcome));
    if (colour) {
      const char* tint = result.outcome == CaseOutcome::passed   ? GREEN
                         : result.outcome == CaseOutcome::failed ? RED
                                                                 : YELLOW;
      // The escape codes wrap the word after it has been upper-cased; to_upper would otherwise
      // turn the final "m" of a code into "M" and break it.
      word = tint + word + RESET;
    }
    out += word + " " + result.operation_id + ": " + case_message(result);
    // The status is added for passed cases alone; a failed or skipped one relies on its detail
    // text.
    if (result.status != 0 && result.outcome == CaseOutcome::passed)
      out += "; answered " + std::to_string(result.status);
    out += "\n";
  }
  out += "Cases: " + std::to_string(counts[0]) + " passed, " + std::to_string(counts[1]) + " failed, " +
         std::to_string(counts[2]) + " skipped (" + std::to_string(run.operations.size()) + " operations).\n";
  return out;
}

// Builds the case list first, because the summary placed ahead of it in the document needs the
// finished counts. A zero status and an empty field name become a default Value, so readers can
// tell "none" from real data.
std::string json_report(const ContractTestRun& run, const std::string& base_url) {
  auto text = [](std::string value) { return Value::text(std::move(value)); };
  std::int64_t counts[3] = {0, 0, 0};
  ValueList cases;
  for (const CaseResult& result : run.cases) {
    ++counts[static_cast<int>(result.outcome)];
    cases.push_back(Value::map({{text("operation"), text(result.operation_id)},
                                {text("contract"), text(result.contract_file)},
                                {text("case"), text(result.name)},
                                {text("request"), text(result.request)},
                                {text("expected"), text(result.expected)},
                                {text("outcome"), text(outcome_word(result.outcome))},
                                {text("status"), result.status == 0 ? Value() : Value::integer(result.status)},
                                {text("field"), result.field.empty() ? Value() : text(result.field)},
                                {text("detail"), text(result.detail)}}));
  }
  // The list is moved into the document, so `cases` must not be used after this statement.
  const Value document = Value::map(
      {{text("command"), text("test")},
       {text("base_url"), text(base_url)},
       {text("summary"),
        Value::map({{text("status"), text(run.failed() ? "failed" : "passed")},
                    {text("passed"), Value::integer(counts[0])},
                    {text("failed"), Value::integer(counts[1])},
                    {text("skipped"), Value::integer(counts[2])},
                    {text("operations"), Value::integer(static_cast<std::int64_t>(run.operations.size()))}})},
       {text("cases"), Value::list(std::move(cases))}});
  return to_json(document, JsonStyle::output) + "\n";
}

/// The CI report: one test case per operation, one finding per case that did not pass.
Report ci_report(const ContractTestRun& run, const ResolvedPaths& paths, const std::filesystem::path& project_dir) {
  Report report;
  report.command = "test";
  // Operations are copied from the run and not gathered from the findings, so one whose cases
  // passed still appears in the report.
  report.test_cases = run.operations;
  for (const CaseResult& result : run.cases) {
    if (result.outcome == CaseOutcome::passed) continue;
    const bool skipped = result.outcome == CaseOutcome::skipped;
    // Skipping is tested first, so a skipped case with status 0 is not reported as unanswered. A
    // failed case with status 0 gets TEST_NO_ANSWER, and one with status 500 gets
    // TEST_ANSWER_MISMATCH.
    const char* code = skipped ? TEST_CASE_SKIPPED : result.status == 0 ? TEST_NO_ANSWER : TEST_ANSWER_MISMATCH;
    ReportFinding finding = run_finding(code, skipped ? REPORT_WARNING : REPORT_ERROR, case_message(result));
    // contract_file is joined to the contracts directory and then made relative to the project, so
    // a finding names the file by its place in the project.
    finding.file = project_relative_text(paths.contracts_dir / result.contract_file, project_dir);
    // Ties the finding to its operation among the test cases listed above.
    finding.test_case = result.operation_id;
    report.findings.push_back(std::move(finding));
  }
  return report;
}

// Checks the address, timeout and token before reading a contract, so a bad command line ends as a
// UsageError with no request sent. After the run, invalid contracts and unmatched patterns are
// dealt with before a report is written, and the exit status then follows the failed cases.
int run_test(const ParsedOptions& options) {
  const ReportFormat format = report_format(options);
  const auto project_dir = options.project_dir();
  // A missing option and an empty one are treated alike and meet the same error below.
  const std::string base_url = options.text("--base-url").value_or("");
  if (base_url.empty()) throw UsageError("--base-url is required: the URL of the server to test.");
  if (const std::string problem = base_url_problem(base_url); !problem.empty()) throw UsageError(problem);
  const std::chrono::milliseconds timeout = timeout_of(options.value("--timeout"));

  ContractTestOptions test_options;
  test_options.operations = options.values("--operation");
  if (const auto name = options.text("--bearer-token-env")) {
    // An empty name skips the lookup and joins the unset and empty variables in one error. The
    // message quotes the variable's name and not its value.
    const char* token = name->empty() ? nullptr : std::getenv(name->c_str());
    if (token == nullptr || *token == '\0') {
      throw UsageError("--bearer-token-env names '" + *name + "', which is not set or empty in the environment.");
    }
    test_options.bearer_token = token;
  }

  const LocalFileSystem file_system;
  const TomlConfigLoader config_loader(file_system);
  const YamlContractLoader reader;
  const ContractReadCache contracts(reader);
  const HttpClient client(base_url, timeout);
  const ContractTestRun run =
      ContractTestService(contracts, contracts, config_loader, client).run(project_dir, test_options);
  // Has to come before the pattern test and the reports, which assume a run made from valid
  // contracts.
  if (!run.contracts_valid) {
    std::string out;
    for (const auto& diagnostic : run.diagnostics) {
      // Findings of other severities are left out, so the text explains just what stopped the run.
      if (diagnostic.severity == "error") out += console_finding_line(diagnostic, false);
    }
    write(out + "Validation failed: nothing was tested.\n", stderr);
    return 1;
  }
  if (!run.unmatched_patterns.empty()) {
    std::string list;
    // Patterns "a*" and "b" are listed as "'a*', 'b'".
    for (const std::string& pattern : run.unmatched_patterns) list += (list.empty() ? "'" : ", '") + pattern + "'";
    throw UsageError("--operation " + list + " selects no operation.");
  }

  if (is_ci_format(format)) {
    // The run does not supply the contracts directory, so the configuration is loaded again to
    // place the findings in files.
    const ResolvedPaths paths = resolve_paths(project_dir, config_loader.load(project_dir));
    write(render_report(format, ci_report(run, paths, project_dir)));
  } else if (format == ReportFormat::json) {
    write(json_report(run, base_url));
  } else {
    // Colour depends on standard output being a terminal, so redirected text carries no escape
    // codes.
    write(text_report(run, isatty(STDOUT_FILENO) == 1));
  }
  // Reached in each of the three formats, so the choice of report does not affect the status.
  return run.failed() ? 1 : 0;
}

// --base-url has no default here, and run_test enforces it. --timeout is given as text and parsed
// by timeout_of, so its default "10" goes through the same checks as a typed value.
const CommandRegistration registration{{
    .name = "test",
    .help = "Check a running server against the contracts",
    .order = 49,
    .options = {project_dir_option(),
                text_option("--base-url", "URL of the server to test, e.g. http://127.0.0.1:8000."),
                repeated_option("--operation",
                                "Test only operations whose id or contract path matches (glob); "
                                "may be repeated."),
                text_option("--bearer-token-env", "Environment variable holding the bearer token to send."),
                text_option("--timeout", "Seconds to wait for a connection and for each answer.", "10"),
                json_alias_option(), report_format_option()},
    .run = run_test,
}};

}  // namespace
}  // namespace tembro
