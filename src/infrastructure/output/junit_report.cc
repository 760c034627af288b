/*
 * Groups a report's findings by test case and prints them as JUnit XML. Cases are created first
 * from the report's list and then from findings that name a new one, so the order of the output
 * follows the report. Errors make a case fail, other findings are only noted in it. The totals are
 * computed before any XML is written, because they stand in the opening tags.
 */
#include <map>
#include <vector>

#include "infrastructure/output/report_formats.h"

namespace tembro {
namespace {

/// Text fit for XML: markup characters as entities, the control characters
/// XML 1.0 cannot hold as U+FFFD, and in an attribute line breaks and tabs as
/// character references (a parser would fold them to blanks).
std::string xml_escape(std::string_view text, bool attribute = true) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '\n':
        out += attribute ? "&#10;" : "\n";
        break;
      case '\r':
        out += attribute ? "&#13;" : "\r";
        break;
      case '\t':
        out += attribute ? "&#9;" : "\t";
        break;
      default:
        // The cast matters where char is signed: bytes of multi-byte UTF-8 characters would
        // otherwise be negative, fall below 0x20 and be replaced.
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\xEF\xBF\xBD";
        } else {
          out += c;
        }
    }
  }
  return out;
}

/// "LEVEL code: message (file:line:column)" for the text of a case.
std::string finding_line(const ReportFinding& finding) {
  std::string line = finding.level + " " + finding.code + ": " + finding.message;
  if (!finding.file.empty()) {
    line += " (" + finding.file;
    if (finding.line > 0) line += ":" + std::to_string(finding.line);
    if (finding.line > 0 && finding.column > 0) line += ":" + std::to_string(finding.column);
    line += ")";
  }
  return line;
}

// The findings are pointers into the report, which must outlive the case and stay unchanged.
struct TestCase {
  std::string name;
  std::vector<const ReportFinding*> failures;
  std::vector<const ReportFinding*> notes;
};

}  // namespace

std::string junit_report(const Report& report) {
  const std::string suite = "tembro " + report.command;
  std::vector<TestCase> cases;
  // Maps a name to its index in cases; pointers to the elements would break when the vector grows.
  std::map<std::string, std::size_t, std::less<>> by_name;
  for (const std::string& name : report.test_cases) {
    // A repeated name is not inserted again, so it yields a single case. The size before the push
    // is the new case's index.
    if (by_name.try_emplace(name, cases.size()).second) cases.push_back({name, {}, {}});
  }
  for (const ReportFinding& finding : report.findings) {
    // Findings of the run as a whole collect in a case named like the suite, which exists only if
    // such a finding occurs.
    const std::string& name = finding.test_case.empty() ? suite : finding.test_case;
    auto [it, added] = by_name.try_emplace(name, cases.size());
    if (added) cases.push_back({name, {}, {}});
    // Taken after the push above, which may move the elements.
    TestCase& test = cases[it->second];
    (finding.level == REPORT_ERROR ? test.failures : test.notes).push_back(&finding);
  }
  std::size_t failures = 0;
  // Counts failing cases, not errors: three errors in one case add 1.
  for (const TestCase& test : cases) failures += test.failures.empty() ? 0 : 1;

  const std::string counts =
      " tests=\"" + std::to_string(cases.size()) + "\" failures=\"" + std::to_string(failures) + "\" errors=\"0\"";
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<testsuites name=\"" + xml_escape(suite) + "\"" + counts + ">\n";
  out += "  <testsuite name=\"" + xml_escape(suite) + "\"" + counts + " skipped=\"0\">\n";
  for (const TestCase& test : cases) {
    out += "    <testcase classname=\"" + xml_escape(suite) + "\" name=\"" + xml_escape(test.name) + "\"";
    if (test.failures.empty() && test.notes.empty()) {
      out += "/>\n";
      continue;
    }
    out += ">\n";
    if (!test.failures.empty()) {
      // The attributes can hold one finding only, so the first error supplies type and message
      // while the body lists them all.
      const ReportFinding& first = *test.failures.front();
      std::string body;
      for (const ReportFinding* finding : test.failures) body += finding_line(*finding) + "\n";
      out += "      <failure type=\"" + xml_escape(first.code) + "\" message=\"" + xml_escape(first.message) + "\">" +
             xml_escape(body, false) + "</failure>\n";
    }
    if (!test.notes.empty()) {
      std::string body;
      // Line breaks added here survive, because the body is escaped as element text, not as an
      // attribute.
      for (const ReportFinding* finding : test.notes) body += finding_line(*finding) + "\n";
      out += "      <system-out>" + xml_escape(body, false) + "</system-out>\n";
    }
    out += "    </testcase>\n";
  }
  out += "  </testsuite>\n</testsuites>\n";
  return out;
}

}  // namespace tembro
