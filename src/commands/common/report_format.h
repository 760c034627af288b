#pragma once

#include <string>

#include "cli/command.h"
#include "core/models/report.h"

namespace tembro {

/// How `validate`, `diff` and `gen` print their result.
enum class ReportFormat { text, json, github, sarif, junit };

/// `--format text|json|github|sarif|junit`, text when absent.
OptionSpec report_format_option();
/// `--json`, the older name of `--format json`.
OptionSpec json_alias_option();

/// The format asked for. `--json` stands for `--format json`; given together
/// with `--format` naming another format it is a UsageError.
ReportFormat report_format(const ParsedOptions& options);

/// True for the formats made from a Report (github, sarif, junit).
bool is_ci_format(ReportFormat format);

/// The report in one of the CI formats.
std::string render_report(ReportFormat format, const Report& report);

}  // namespace tembro
