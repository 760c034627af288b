#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tembro {

/// How a finding weighs in a report for CI: it fails the run, or is shown only.
inline constexpr const char* REPORT_ERROR = "error";
inline constexpr const char* REPORT_WARNING = "warning";
inline constexpr const char* REPORT_NOTICE = "notice";

/// One finding as the CI report formats show it.
struct ReportFinding {
  std::string code;
  /// REPORT_ERROR, REPORT_WARNING or REPORT_NOTICE.
  std::string level;
  std::string message;
  /// The file the finding is about, relative to the project with forward
  /// slashes; empty when it is about no file.
  std::string file;
  /// 1-based; 0 when not known.
  std::size_t line = 0;
  std::size_t column = 0;
  /// The test case it belongs to in a test report; empty for the run as a whole.
  std::string test_case;
};

/// What one run of `validate`, `diff` or `gen` reports.
struct Report {
  /// "validate", "diff" or "gen".
  std::string command;
  /// The test cases of a test report, in order; findings may name no other.
  std::vector<std::string> test_cases;
  std::vector<ReportFinding> findings;
};

}  // namespace tembro
