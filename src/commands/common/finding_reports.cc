/*
 * Turns validation results and compatibility summaries into a `Report` whose findings carry a file
 * and, where possible, a line and column. The report functions first build the findings and note
 * in `pending` which key to look up in which file. `place_findings` then parses each such file
 * once and fills in the positions, using `ChangeWalk` for compatibility changes and
 * `find_field_position` for dotted paths. Pending entries refer to findings by index, so findings
 * must not be reordered or removed before that step. `generation_report` merges two reports that
 * are already placed.
 */
#include "commands/common/finding_reports.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "commands/common/compatibility_output.h"
#include "core/models/diagnostic_codes.h"
#include "core/text/project_path.h"
#include "core/text/unicode.h"
#include "infrastructure/yaml/yaml_marks.h"

namespace tembro {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view OPERATION_PREFIX = "operation:";
constexpr std::string_view DOCUMENT_PREFIX = "contract.";

/// A key to look up in a file once the findings are made.
struct PendingPosition {
  // Index into `Report::findings`; unlike a pointer, it stays valid while the vector grows.
  std::size_t finding = 0;
  std::string key;
  /// True for the location of a compatibility change (below "operation:{id}"),
  /// false for a dotted field path.
  bool change = false;
};

/// Segments of a change location: "/request/body/lines[]/id" -> request, body, lines[], id.
std::vector<std::string_view> change_segments(std::string_view suffix) {
  // The segments are views into `suffix` and must not outlive its text. Leading and repeated
  // slashes produce no empty segments.
  std::vector<std::string_view> segments;
  while (!suffix.empty()) {
    if (suffix.front() == '/') {
      suffix.remove_prefix(1);
      continue;
    }
    const std::size_t end = suffix.find('/');
    segments.push_back(suffix.substr(0, end));
    if (end == std::string_view::npos) break;
    suffix.remove_prefix(end);
  }
  return segments;
}

/// Walks a contract document along the location of a change, remembering the
/// last key it could find. References to the file's own local models are
/// followed; a reference to a shared model ends the walk at the reference.
class ChangeWalk {
 public:
  using Node = YamlMarkTree::Node;

  // Keeps a reference to `tree`, which must outlive the walk. Use a new object for each lookup,
  // since `find` starts from wherever the last one stopped.
  explicit ChangeWalk(const YamlMarkTree& tree) : tree_(tree), node_(&tree.root()) {}

  // The first segment decides which part of the contract is walked. For "/request/body/lines[]/id"
  // the walk steps to `request` and `body`, then `fields` goes through `properties`, `lines`,
  // `items`, `properties` and `id`. If a key is missing, the position of the last one found is
  // returned; if not even the first is there, the result is empty.
  std::optional<YamlPosition> find(std::string_view suffix) {
    const std::vector<std::string_view> segments = change_segments(suffix);
    if (segments.empty()) return found_;
    const std::string_view head = segments.front();
    if (head == "status") {
      // Chained with `&&` for its effect: each step that succeeds moves the position deeper, and
      // the first that fails leaves it at the key before. A response without `status` is thus
      // reported at `response`.
      step("response") && step("status");
    } else if (head == "media_type") {
      step("response") && step("content") && step("media_type");
    } else if (head == "path" || head == "method" || head == "auth") {
      step(head);
    } else if (head == "request" && segments.size() > 1) {
      if (step("request") && step(segments[1])) fields(segments, 2);
    } else if (head == "response") {
      if (step("response")) {
        // A schema under `content` is tried before `body`. The field names start right after
        // "response", hence index 1, where a request has one more segment naming its part.
        if (!(step("content") && step("schema"))) step("body");
        fields(segments, 1);
      }
    } else if (head == "errors" && segments.size() > 1) {
      if (step("errors") && error_item(segments[1])) {
        if (segments.size() > 2 && segments[2] == "status") {
          step("http_status");
        } else if (segments.size() > 2 && step("body")) {
          fields(segments, 2);
        }
      }
    }
    return found_;
  }

 private:
  // Moves to the child and records its position only on success; a failed step changes nothing,
  // which is what lets `find` return the deepest key reached.
  bool step(std::string_view key) {
    YamlPosition at;
    const Node* next = tree_.child(*node_, key, &at);
    if (next == nullptr) return false;
    node_ = next;
    found_ = at;
    return true;
  }

  bool error_item(std::string_view code) {
    if (node_->kind != Node::Kind::sequence) return false;
    // Errors are a list, so the entry is found by its `code` value; the first match wins. The loop
    // ends when `item` returns null.
    for (std::size_t i = 0; const Node* item = tree_.item(*node_, i); ++i) {
      const Node* value = tree_.child(*item, "code");
      if (value != nullptr && value->kind == Node::Kind::scalar && value->text == code) {
        node_ = item;
        found_ = item->at;
        return true;
      }
    }
    return false;
  }

  /// Follows `$Name` and `$ref: Name` to the file's own `local_models`.
  void follow_local_reference() {
    // The limit stops local models that refer to each other in a circle. `found_` is left alone,
    // so until a field inside the model is found the position stays at the reference in the
    // contract.
    for (int hops = 0; hops < 32; ++hops) {
      std::string_view name;
      if (node_->kind == Node::Kind::scalar && node_->text.starts_with('$')) {
        name = std::string_view(node_->text).substr(1);
      } else if (const Node* ref = tree_.child(*node_, "$ref"); ref != nullptr && ref->kind == Node::Kind::scalar) {
        name = ref->text;
      } else {
        return;
      }
      const Node* models = tree_.child(tree_.root(), "local_models");
      const Node* model = models == nullptr ? nullptr : tree_.child(*models, name);
      // The name is not a local model, so the walk stays on the reference itself.
      if (model == nullptr) return;
      node_ = model;
    }
  }

  /// Field names below a schema; "name[]" goes on into the items.
  void fields(const std::vector<std::string_view>& segments, std::size_t from) {
    // Each trailing "[]" stands for one level of `items`: "rows[][]" steps to `rows` and then
    // through `items` twice. A bare "[]" has no name left and goes straight to `items`.
    for (std::size_t i = from; i < segments.size(); ++i) {
      std::string_view segment = segments[i];
      std::size_t arrays = 0;
      while (segment.ends_with("[]")) {
        segment.remove_suffix(2);
        ++arrays;
      }
      // A reference may stand at the schema itself or at any `items` level, so it is resolved
      // before every descent.
      follow_local_reference();
      if (!segment.empty()) {
        const Node* properties = tree_.child(*node_, "properties");
        if (properties == nullptr) return;
        // Entered without `step`, so that a missing field is reported at the enclosing key rather
        // than at `properties`.
        node_ = properties;
        if (!step(segment)) return;
      }
      for (; arrays > 0; --arrays) {
        follow_local_reference();
        if (!step("items")) return;
      }
    }
  }

  const YamlMarkTree& tree_;
  const Node* node_;
  std::optional<YamlPosition> found_;
};

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  // A file that cannot be opened gives no value, while an empty file gives an empty string.
  if (!stream) return std::nullopt;
  std::ostringstream buffer;
  buffer << stream.rdbuf();
  if (!stream.good() && !stream.eof()) return std::nullopt;
  return buffer.str();
}

/// Reads each file that has findings to place once, and sets their line and column.
void place_findings(Report& report, const std::map<std::string, std::vector<PendingPosition>>& pending,
                    const fs::path& project_dir) {
  for (const auto& [file, positions] : pending) {
    const std::optional<std::string> text = read_file(project_dir / file);
    // An unreadable or unparsable file only costs its findings their line and column; they stay in
    // the report with their file name.
    if (!text) continue;
    const std::optional<YamlMarkTree> tree = YamlMarkTree::parse(*text);
    if (!tree) continue;
    for (const PendingPosition& position : positions) {
      std::optional<YamlPosition> at =
          position.change ? ChangeWalk(*tree).find(position.key) : find_field_position(*tree, position.key);
      // Findings about the document's own keys name it "contract".
      if (!at && !position.change && position.key.starts_with(DOCUMENT_PREFIX)) {
        // The key is tried in full first, and only then without the prefix: "contract.path" is
        // looked up again as "path".
        at = find_field_position(*tree, std::string_view(position.key).substr(DOCUMENT_PREFIX.size()));
      }
      if (!at) continue;
      ReportFinding& finding = report.findings[position.finding];
      finding.line = at->line;
      finding.column = at->column;
    }
  }
}

}  // namespace

// Makes a finding tied to no file or test case; the report functions below add these when they
// know them.
ReportFinding run_finding(std::string code, std::string level, std::string message) {
  ReportFinding finding;
  finding.code = std::move(code);
  finding.level = std::move(level);
  finding.message = std::move(message);
  return finding;
}

Report validation_report(std::string command, const ValidationResult& result, const ResolvedPaths& paths,
                         const fs::path& project_dir) {
  Report report;
  report.command = std::move(command);
  // Maps each file name, as diagnostics write it, to its project-relative path. `std::less<>`
  // allows lookups by `std::string_view` without building a string.
  std::map<std::string, std::string, std::less<>> contracts;
  std::map<std::string, std::string, std::less<>> models;
  for (const std::string& file : result.contract_files) {
    const auto [it, added] = contracts.emplace(file, project_relative_text(paths.contracts_dir / file, project_dir));
    // A file listed twice becomes one test case.
    if (added) report.test_cases.push_back(it->second);
  }
  for (const std::string& file : result.model_files) {
    const auto [it, added] = models.emplace(file, project_relative_text(paths.shared_models_dir / file, project_dir));
    if (added) report.test_cases.push_back(it->second);
  }

  std::map<std::string, std::vector<PendingPosition>> pending;
  for (const ValidationDiagnostic& diagnostic : result.diagnostics) {
    // Any severity other than "error" is reported as a warning.
    ReportFinding finding =
        run_finding(normalized_code(diagnostic), diagnostic.severity == "error" ? REPORT_ERROR : REPORT_WARNING,
                    diagnostic.message + " (" + diagnostic.location + ", rule=" + diagnostic.rule + ")");
    // The location starts with the file's path, alone, before ":" and a field
    // path, or before "," and more files; the longest known path that fits wins.
    const std::string_view location = diagnostic.location;
    std::string_view field;
    // Tries each prefix that ends at a colon, a comma or the end of the text. Later matches
    // overwrite earlier ones, so the longest known path wins even if a file name contains a colon.
    // "orders.yaml:request.body" gives the file "orders.yaml" and the field "request.body";
    // "a.yaml, b.yaml" gives "a.yaml" and no field. Without a match, file and test case stay
    // empty.
    for (std::size_t end = 0; end <= location.size(); ++end) {
      if (end != location.size() && location[end] != ':' && location[end] != ',') continue;
      const std::string_view candidate = location.substr(0, end);
      const std::string_view rest = end < location.size() && location[end] == ':' ? location.substr(end + 1) : "";
      const auto contract = contracts.find(candidate);
      const auto model = models.find(candidate);
      if (contract == contracts.end() && model == models.end()) continue;
      // A path both directories hold: a shared model's findings lie below its `model` key.
      const bool is_model = model != models.end() && (contract == contracts.end() || rest.starts_with("model"));
      finding.file = is_model ? model->second : contract->second;
      field = rest;
    }
    finding.test_case = finding.file;
    if (!finding.file.empty() && !field.empty()) {
      // The current size is the index this finding gets when it is appended below, so this must
      // come before that `push_back`.
      pending[finding.file].push_back({report.findings.size(), std::string(field), false});
    }
    report.findings.push_back(std::move(finding));
  }
  place_findings(report, pending, project_dir);
  return report;
}

Report compatibility_report(std::string command, std::string_view policy, const CompatibilitySummary& summary,
                            const ResolvedPaths& paths, const fs::path& project_dir) {
  Report report;
  report.command = std::move(command);
  // Here the test cases are operation ids rather than files; the map leads from an id to its
  // contract's path.
  std::map<std::string, std::string, std::less<>> files;
  for (const auto& [operation_id, file] : summary.operation_files) {
    files.emplace(operation_id, project_relative_text(paths.contracts_dir / file, project_dir));
    report.test_cases.push_back(operation_id);
  }

  std::map<std::string, std::vector<PendingPosition>> pending;
  for (const CompatibilityDiagnostic& diagnostic : ordered_compatibility_diagnostics(summary)) {
    std::string level = REPORT_NOTICE;
    if (diagnostic.category == COMPATIBILITY_BREAKING) {
      // Only a strict policy turns a breaking change into an error; under other policies it is a
      // warning, like a potentially breaking change. Everything else is a notice.
      level = policy == "strict" ? REPORT_ERROR : REPORT_WARNING;
    } else if (diagnostic.category == COMPATIBILITY_POTENTIALLY_BREAKING) {
      level = REPORT_WARNING;
    }
    std::string message = diagnostic.location;
    if (!diagnostic.detail.empty()) message += ": " + diagnostic.detail;
    message += " (" + diagnostic.category + ")";
    ReportFinding finding = run_finding(diagnostic.code, std::move(level), std::move(message));

    const std::string_view location = diagnostic.location;
    if (location.starts_with(OPERATION_PREFIX)) {
      // "operation:create_order/request/body/id" splits into the id "create_order" and the key
      // "/request/body/id". Without a slash the finding gets its file but no line, and an id
      // missing from `operation_files` gets neither.
      const std::string_view rest = location.substr(OPERATION_PREFIX.size());
      const std::size_t slash = rest.find('/');
      const std::string_view operation_id = rest.substr(0, slash);
      if (const auto file = files.find(operation_id); file != files.end()) {
        finding.file = file->second;
        finding.test_case = file->first;
        if (slash != std::string_view::npos) {
          pending[finding.file].push_back({report.findings.size(), std::string(rest.substr(slash)), true});
        }
      }
    }
    report.findings.push_back(std::move(finding));
  }
  place_findings(report, pending, project_dir);
  return report;
}

Report generation_report(std::string command, std::string_view policy, const CompatibilitySummary& summary,
                         const ValidationResult& gate, const ResolvedPaths& paths, const fs::path& project_dir) {
  // `command` is copied here because the gate report below still needs it.
  Report report = compatibility_report(command, policy, summary, paths, project_dir);
  if (gate.diagnostics.empty()) return report;
  // Validation findings use the file path as their test case, while this report's cases are
  // operation ids. The paths are built the same way as in `validation_report`, so they match as
  // keys.
  std::map<std::string, std::string> operation_of_file;
  for (const auto& [operation_id, file] : summary.operation_files) {
    operation_of_file.emplace(project_relative_text(paths.contracts_dir / file, project_dir), operation_id);
  }
  Report gate_report = validation_report(std::move(command), gate, paths, project_dir);
  for (ReportFinding& finding : gate_report.findings) {
    // A finding on a file that belongs to no operation, such as a shared model, keeps its path.
    if (const auto operation = operation_of_file.find(finding.test_case); operation != operation_of_file.end()) {
      finding.test_case = operation->second;
    }
  }
  // Gate findings go first. Only the findings are taken over; the test cases remain those of the
  // compatibility report.
  gate_report.findings.insert(gate_report.findings.end(), std::make_move_iterator(report.findings.begin()),
                              std::make_move_iterator(report.findings.end()));
  report.findings = std::move(gate_report.findings);
  return report;
}

std::string console_finding_line(const ValidationDiagnostic& diagnostic, bool colour) {
  static constexpr const char* RED = "\x1b[31m";
  static constexpr const char* YELLOW = "\x1b[33m";
  static constexpr const char* RESET = "\x1b[0m";
  std::string severity = to_upper(diagnostic.severity);
  // Only the severity word is coloured, and the reset follows it directly, so the rest of the line
  // stays plain.
  if (colour) severity = (diagnostic.severity == "error" ? RED : YELLOW) + severity + RESET;
  return severity + " " + diagnostic.code + " " + diagnostic.message + " (" + diagnostic.location +
         ", rule=" + diagnostic.rule + ")\n";
}

}  // namespace tembro
