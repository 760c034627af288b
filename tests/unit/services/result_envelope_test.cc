/*
 * Checks how diagnostics are ordered, counted and written as the one-line JSON result of a
 * command. Small hand-built diagnostics go through sorting, summarising and envelope building, and
 * the output is compared as exact text. Member order, spacing and the final line feed are
 * therefore part of what is tested.
 */
#include "application/services/result_envelope.h"

#include <gtest/gtest.h>

#include "core/text/json_writer.h"

namespace tembro {
namespace {

Value text(const char* s) { return Value::text(s); }

// Builds a diagnostic with the members code, severity, location, message and context, in that
// order. A null severity or an absent context leaves the member out altogether, which differs from
// an empty one.
Value entry(const char* severity, const char* code, std::optional<Value> context = std::nullopt) {
  ValueEntries entries{{text("code"), text(code)}, {text("location"), text("l")}, {text("message"), text("m")}};
  // Inserting after the code keeps the code at index 0, which a test below relies on when it
  // replaces that value.
  if (severity != nullptr) entries.insert(entries.begin() + 1, {text("severity"), text(severity)});
  if (context) entries.emplace_back(text("context"), *context);
  return Value::map(std::move(entries));
}

// Reduces sorted diagnostics to their codes. Each entry must have a code, because the result of
// find is used without a null check.
std::vector<std::string> codes(const std::vector<Value>& entries) {
  std::vector<std::string> out;
  for (const Value& e : entries) out.push_back(e.find("code")->as_text());
  return out;
}

TEST(SortUnifiedDiagnostics, SeverityRankBeforeEverythingElse) {
  const std::vector<Value> input = {entry("info", "a"),  entry(nullptr, "b"), entry("warning", "c"),
                                    entry("error", "z"), entry("fatal", "0"), entry("error", "y")};
  // Errors come first and are ordered by code, y before z, then the warning. The entries with
  // severity fatal, info and none follow as 0, a, b, so an unknown severity does not rise above a
  // warning.
  EXPECT_EQ(codes(sort_unified_diagnostics(input)), (std::vector<std::string>{"y", "z", "c", "0", "a", "b"}));
}

TEST(SortUnifiedDiagnostics, ContextTextBreaksTies) {
  const Value b = Value::map({{text("k"), text("b")}});
  // Its keys are out of order on purpose. Written with sorted keys the text begins {"k":"a" and
  // precedes {"k":"b"}; written as stored it would begin with "z" and come last.
  const Value a_unsorted = Value::map({{text("z"), Value::integer(1)}, {text("k"), text("a")}});
  std::vector<Value> input = {entry("error", "2", b), entry("error", "1", a_unsorted), entry("error", "0")};
  for (auto& e : input) {
    // Same code for all three: only the context decides.
    ValueEntries entries(e.entries().begin(), e.entries().end());
    // Index 0 is the code in what entry() builds. The entries are copied and a new map is made
    // from them.
    entries[0].second = text("same");
    e = Value::map(std::move(entries));
  }
  const auto sorted = sort_unified_diagnostics(input);
  ASSERT_EQ(sorted.size(), 3u);
  EXPECT_EQ(sorted[0].find("context"), nullptr);  // no context sorts first
  EXPECT_EQ(to_json(*sorted[1].find("context"), JsonStyle::compact_sorted), R"({"k":"a","z":1})");
  EXPECT_EQ(to_json(*sorted[2].find("context"), JsonStyle::compact_sorted), R"({"k":"b"})");
}

TEST(ResultEnvelope, ValidateWithoutFindings) {
  // With no extras given, the optional members are absent instead of being written as null.
  EXPECT_EQ(write_result_envelope(build_result_envelope("validate", "validate", {})),
            "{\"command\": \"validate\", \"mode\": \"validate\", \"summary\": {\"status\": \"ok\", \"errors\": 0, "
            "\"warnings\": 0, \"diagnostics_total\": 0}, \"diagnostics\": []}\n");
}

TEST(ResultEnvelope, SummaryStatusAndOptionalMembers) {
  const std::vector<Value> soft = {entry("warning", "w"), entry("info", "i")};
  EXPECT_EQ(to_json(build_result_summary(soft), JsonStyle::output),
            R"({"status": "ok", "errors": 0, "warnings": 1, "diagnostics_total": 2})");
  std::vector<Value> hard = soft;
  hard.push_back(entry("error", "e"));
  // The info entry counts towards the total but has no counter of its own, and one error turns the
  // status to failed. An applied_changes of 0 is written, so zero is distinct from not given.
  EXPECT_EQ(to_json(build_result_summary(hard, 0), JsonStyle::output),
            R"({"status": "failed", "errors": 1, "warnings": 1, "diagnostics_total": 3, "applied_changes": 0})");

  EnvelopeExtras extras;
  extras.drift_status = "no-drift";
  extras.compatibility = Value::map({{text("policy"), text("warn")}});
  extras.applied_changes = 0;
  const std::string line = write_result_envelope(build_result_envelope("gen", "apply", soft, extras));
  // The extras land in two places: applied_changes goes inside the summary, while drift_status and
  // compatibility follow the diagnostics at the top level.
  EXPECT_EQ(line,
            "{\"command\": \"gen\", \"mode\": \"apply\", \"summary\": {\"status\": \"ok\", \"errors\": 0, "
            "\"warnings\": 1, \"diagnostics_total\": 2, \"applied_changes\": 0}, \"diagnostics\": ["
            "{\"code\": \"w\", \"severity\": \"warning\", \"location\": \"l\", \"message\": \"m\"}, "
            "{\"code\": \"i\", \"severity\": \"info\", \"location\": \"l\", \"message\": \"m\"}], "
            "\"drift_status\": \"no-drift\", \"compatibility\": {\"policy\": \"warn\"}}\n");
}

}  // namespace
}  // namespace tembro
