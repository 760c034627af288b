/*
 * Settles which output format a command uses and hands a Report to the matching CI renderer. Text
 * and JSON are not rendered here; callers build those themselves and use is_ci_format to choose
 * the branch.
 */
#include "commands/common/report_format.h"

#include "cli/app_version.h"
#include "infrastructure/output/report_formats.h"

namespace tembro {

OptionSpec report_format_option() {
  return choice_option("--format", {"text", "json", "github", "sarif", "junit"}, "text",
                       "Output format: console text, the JSON result, GitHub workflow commands, SARIF 2.1.0 or JUnit "
                       "XML.");
}

OptionSpec json_alias_option() { return flag_option("--json", "Print diagnostics as JSON."); }

ReportFormat report_format(const ParsedOptions& options) {
  const std::string name = options.value("--format");
  if (options.flag("--json")) {
    // Checking given() matters because value() yields the default "text" when the option is
    // absent, and plain --json would otherwise look like a conflict. "--json --format json" is
    // accepted.
    if (options.given("--format") && name != "json") {
      throw UsageError("Options --json and --format " + name + " conflict: --json means --format json.");
    }
    return ReportFormat::json;
  }
  if (name == "json") return ReportFormat::json;
  if (name == "github") return ReportFormat::github;
  if (name == "sarif") return ReportFormat::sarif;
  if (name == "junit") return ReportFormat::junit;
  return ReportFormat::text;
}

bool is_ci_format(ReportFormat format) {
  return format == ReportFormat::github || format == ReportFormat::sarif || format == ReportFormat::junit;
}

std::string render_report(ReportFormat format, const Report& report) {
  if (format == ReportFormat::github) return github_report(report);
  if (format == ReportFormat::sarif) return sarif_report(report, app_version());
  // Every remaining format ends up as JUnit, so callers must test is_ci_format first.
  return junit_report(report);
}

}  // namespace tembro
