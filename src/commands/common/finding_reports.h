#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "application/dto/resolved_paths.h"
#include "application/dto/validation_result.h"
#include "core/models/compatibility.h"
#include "core/models/report.h"

namespace tembro {

/// A validation run as a report for CI: one test case per contract file and
/// per shared model file (paths relative to the project), each finding at its
/// file and, where it is about a key, at that key's line and column. Only
/// the files that have such findings are read again, to place them.
Report validation_report(std::string command, const ValidationResult& result, const ResolvedPaths& paths,
                         const std::filesystem::path& project_dir);

/// A compatibility verdict as a report for CI: one test case per operation,
/// each change at the contract of its operation and, where the contract file
/// itself holds the changed key, at that key. A change fails its case when
/// it blocks under the policy (breaking under strict); findings about no
/// operation belong to the run.
Report compatibility_report(std::string command, std::string_view policy, const CompatibilitySummary& summary,
                            const ResolvedPaths& paths, const std::filesystem::path& project_dir);

/// The report of `diff` or `gen` past the validation gate: the gate's findings
/// (warnings) first, each in the test case of the operation its file holds
/// (else one named by the file), then the compatibility report.
Report generation_report(std::string command, std::string_view policy, const CompatibilitySummary& summary,
                         const ValidationResult& gate, const ResolvedPaths& paths,
                         const std::filesystem::path& project_dir);

/// One validation finding as `validate` prints it on the console:
/// "{SEVERITY} {code} {message} ({location}, rule={rule})" and a line feed,
/// the severity in colour when asked.
std::string console_finding_line(const ValidationDiagnostic& diagnostic, bool colour);

/// A finding of the run as a whole.
ReportFinding run_finding(std::string code, std::string level, std::string message);

}  // namespace tembro
