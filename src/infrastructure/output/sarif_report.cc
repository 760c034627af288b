/*
 * Builds a SARIF log from a report as a tree of values and prints it as one line of JSON. A single
 * pass over the findings fills two lists together: the distinct codes as rules, and the results
 * that refer to them by index. Only after that pass are the lists moved into the tool description
 * and the run that enclose them. Keys appear in the order in which they are added here, as the
 * chosen JSON style keeps it.
 */
#include <map>

#include "core/text/json_writer.h"
#include "infrastructure/output/report_formats.h"

namespace tembro {
namespace {

Value text(std::string_view value) { return Value::text(std::string(value)); }

Value message(std::string_view value) { return Value::map({{text("text"), text(value)}}); }

// Any level other than error and warning, notices included, becomes "note".
std::string_view sarif_level(std::string_view level) {
  if (level == REPORT_ERROR) return "error";
  if (level == REPORT_WARNING) return "warning";
  return "note";
}

/// A relative reference to the file: bytes other than letters, digits, "-._~"
/// and "/" percent-encoded.
std::string file_uri(std::string_view path) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string uri;
  for (const char c : path) {
    // Unsigned, so that both halves of a byte from 0x80 up are valid indexes into HEX. "src/a
    // b.py" gives "src/a%20b.py".
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
        std::string_view("-._~/").find(c) != std::string_view::npos) {
      uri += c;
    } else {
      uri += '%';
      uri += HEX[byte >> 4];
      uri += HEX[byte & 0xF];
    }
  }
  return uri;
}

Value location(const ReportFinding& finding) {
  ValueEntries physical{{text("artifactLocation"), Value::map({{text("uri"), text(file_uri(finding.file))}})}};
  // Zero means unknown: without a line the location names just the file, and a column is dropped
  // along with a missing line.
  if (finding.line > 0) {
    ValueEntries region{{text("startLine"), Value::integer(static_cast<std::int64_t>(finding.line))}};
    if (finding.column > 0) {
      region.emplace_back(text("startColumn"), Value::integer(static_cast<std::int64_t>(finding.column)));
    }
    physical.emplace_back(text("region"), Value::map(std::move(region)));
  }
  return Value::map({{text("physicalLocation"), Value::map(std::move(physical))}});
}

}  // namespace

std::string sarif_report(const Report& report, std::string_view tool_version) {
  std::map<std::string, std::size_t, std::less<>> rule_index;
  ValueList rules;
  ValueList results;
  for (const ReportFinding& finding : report.findings) {
    // The list's size before the push is the position the new rule will get, so codes A, B, A give
    // indexes 0, 1, 0. Rules must therefore be neither reordered nor removed afterwards.
    auto [rule, added] = rule_index.try_emplace(finding.code, rules.size());
    if (added) rules.push_back(Value::map({{text("id"), text(finding.code)}}));
    ValueEntries result{
        {text("ruleId"), text(finding.code)},
        {text("ruleIndex"), Value::integer(static_cast<std::int64_t>(rule->second))},
        {text("level"), text(sarif_level(finding.level))},
        {text("message"), message(finding.message)},
    };
    // The key is left out entirely for a finding without a file.
    if (!finding.file.empty()) result.emplace_back(text("locations"), Value::list({location(finding)}));
    results.push_back(Value::map(std::move(result)));
  }
  const Value driver = Value::map({
      {text("name"), text("tembro")},
      {text("version"), text(tool_version)},
      {text("rules"), Value::list(std::move(rules))},
  });
  const Value run = Value::map({
      {text("tool"), Value::map({{text("driver"), driver}})},
      {text("results"), Value::list(std::move(results))},
  });
  const Value log = Value::map({
      {text("$schema"), text("https://json.schemastore.org/sarif-2.1.0.json")},
      {text("version"), text("2.1.0")},
      {text("runs"), Value::list({run})},
  });
  // The writer adds no line break of its own, so the closing one is added here.
  return to_json(log, JsonStyle::output) + "\n";
}

}  // namespace tembro
