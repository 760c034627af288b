/*
 * Writes findings as workflow command lines that GitHub Actions reads from a job's output. Each
 * finding becomes one line, which holds because line breaks inside values are escaped before they
 * are joined.
 */
#include "infrastructure/output/report_formats.h"

namespace tembro {

// One pass over the input, so the "%" of an inserted escape is not escaped again: "50%" and a line
// feed become "50%25%0A".
std::string github_escape_data(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '%':
        out += "%25";
        break;
      case '\r':
        out += "%0D";
        break;
      case '\n':
        out += "%0A";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string github_escape_property(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Message escaping comes first; the other way round, the "%" of "%3A" would turn into "%25".
  for (const char c : github_escape_data(text)) {
    switch (c) {
      case ':':
        out += "%3A";
        break;
      case ',':
        out += "%2C";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string github_report(const Report& report) {
  std::string out;
  for (const ReportFinding& finding : report.findings) {
    std::string properties;
    const auto add = [&properties](std::string_view name, std::string_view value) {
      properties += properties.empty() ? " " : ",";
      properties += name;
      properties += '=';
      properties += github_escape_property(value);
    };
    // Positions mean nothing without a file, so line and column are dropped with it; zero counts
    // as unknown.
    if (!finding.file.empty()) {
      add("file", finding.file);
      if (finding.line > 0) add("line", std::to_string(finding.line));
      if (finding.column > 0) add("col", std::to_string(finding.column));
    }
    add("title", finding.code);
    out += "::" + finding.level + properties + "::" + github_escape_data(finding.message) + "\n";
  }
  return out;
}

}  // namespace tembro
