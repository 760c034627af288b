#pragma once

#include <string>
#include <string_view>

#include "core/models/report.h"

namespace tembro {

/// One workflow command per finding, each on its own line:
/// `::error file=F,line=L,col=C,title=CODE::MESSAGE` (warning and notice alike),
/// with the properties that are known. Messages escape `%`, CR and LF as
/// `%25`, `%0D`, `%0A`; property values escape `:` and `,` as `%3A`, `%2C` too.
std::string github_report(const Report& report);

/// A SARIF 2.1.0 log with one run: the tool with one rule per code (in order
/// of first use), and one result per finding with its rule, level (error,
/// warning, note), message and, when it has a file, a location with the
/// file's path and, when known, its line and column. One line of JSON.
std::string sarif_report(const Report& report, std::string_view tool_version);

/// A JUnit XML document: one suite named after the command with one test case
/// per entry of `test_cases`, plus one named after the command for findings of
/// the run as a whole when there are any. A case fails when one of its
/// findings is an error; the others are listed in its system-out.
std::string junit_report(const Report& report);

/// The text with the characters a workflow command message must escape escaped.
std::string github_escape_data(std::string_view text);
/// As `github_escape_data`, and `:` and `,` as well, for property values.
std::string github_escape_property(std::string_view text);

}  // namespace tembro
