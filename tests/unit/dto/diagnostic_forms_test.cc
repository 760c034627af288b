/*
 * Pins the common form in which validation, generation and compatibility diagnostics are written
 * out. Codes are normalised and contexts canonicalised first, then unified_diagnostic places them
 * in a map with a fixed key order, which the tests compare as JSON text. The last test covers
 * counting and sorting in a validation result, where the normalised code breaks ties between equal
 * locations.
 */
#include "application/dto/diagnostic_forms.h"

#include <gtest/gtest.h>

#include "application/dto/validation_result.h"
#include "core/text/json_writer.h"

namespace tembro {
namespace {

Value text(const char* s) { return Value::text(s); }

// The output style puts a blank after each colon and comma, and the expected strings depend on it.
std::string json(const Value& value) { return to_json(value, JsonStyle::output); }

TEST(NormalizeCode, NamespacesAndKebabCase) {
  // A recognised prefix is kept and the rest turned to kebab case. Since custom is not recognised,
  // custom.THING goes whole under the default, giving validation.custom.thing. A prefix with
  // nothing after its dot is treated the same way, hence validation.validation. with its final
  // dot. Blanks around the dot are dropped, as in COMPATIBILITY . X.
  const std::pair<const char*, const char*> cases[] = {
      {"SCHEMA_INVALID_YAML", "validation.schema-invalid-yaml"},
      {"validation.CONTRACT_REFERENCE_CYCLE", "validation.contract-reference-cycle"},
      {"Config.Bad Key", "config.bad-key"},
      {"custom.THING", "validation.custom.thing"},
      {"validation.", "validation.validation."},
      {"  generation.remove_conflict.Deep_Part  ", "generation.remove-conflict.deep-part"},
      {"runtime.  ", "validation.runtime."},
      {"COMPATIBILITY . X", "compatibility.x"},
      {"validation.request-unknown-field", "validation.request-unknown-field"},
  };
  for (auto [raw, normalized] : cases) EXPECT_EQ(normalize_code(raw, "validation"), normalized) << raw;
  // The second argument supplies the namespace when the code has none.
  EXPECT_EQ(normalize_code("THING", "generation"), "generation.thing");
}

TEST(CanonicalContext, SortsKeysAndDropsNulls) {
  EXPECT_EQ(json(canonical_context(std::nullopt)), "{}");
  EXPECT_EQ(json(canonical_context(Value::map({}))), "{}");
  EXPECT_EQ(json(canonical_context(Value::map({{text("a"), Value()}}))), "{}");
  // The integer key 7 is written as text and sorts ahead of the letters; mid disappears because
  // its value is null.
  const Value context = Value::map({
      {text("zeta"), Value::integer(1)},
      {text("alpha"), Value::list({Value(), text("x")})},
      {text("mid"), Value()},
      {Value::integer(7), text("seven")},
  });
  // Nested values are not touched: the null inside the list stays.
  EXPECT_EQ(json(canonical_context(context)), R"({"7": "seven", "alpha": [null, "x"], "zeta": 1})");
}

TEST(UnifiedDiagnostic, ValidationKeyOrderAndContext) {
  ValidationDiagnostic d{"SEMANTIC_X", "error", "Broken.", "a.yaml:path", "semantic.x", std::nullopt};
  EXPECT_EQ(json(unified_diagnostic(d)),
            R"({"code": "validation.semantic-x", "severity": "error", "location": "a.yaml:path", )"
            R"("message": "Broken.", "category": "validation", "source": "validate-service", "rule": "semantic.x"})");

  // The keys are given out of order on purpose: cycle_length must come out before cycle_path. The
  // second argument below replaces the default source, validate-service.
  d.context = Value::map(
      {{text("cycle_path"), Value::list({text("a"), text("a")})}, {text("cycle_length"), Value::integer(1)}});
  EXPECT_EQ(json(unified_diagnostic(d, "diff-service")),
            R"({"code": "validation.semantic-x", "severity": "error", "location": "a.yaml:path", )"
            R"("message": "Broken.", "category": "validation", "source": "diff-service", "rule": "semantic.x", )"
            R"("context": {"cycle_length": 1, "cycle_path": ["a", "a"]}})");

  // A context holding only nulls is still written, as an empty object; an empty one is not.
  d.context = Value::map({{text("gone"), Value()}});
  EXPECT_NE(json(unified_diagnostic(d)).find(R"("context": {})"), std::string::npos);
  d.context = Value::map({});
  EXPECT_EQ(json(unified_diagnostic(d)).find("context"), std::string::npos);
}

TEST(UnifiedDiagnostic, GenerationCategoryMessageAndOptionalKeys) {
  // The category comes from the code's prefix, here config. With no message given, one is built
  // from the code, and the unset detail and context are left out entirely.
  EXPECT_EQ(json(unified_diagnostic(make_generation_diagnostic("config.baseline-missing", "baseline"))),
            R"({"code": "config.baseline-missing", "severity": "error", "location": "baseline", )"
            R"("message": "Generation diagnostic: config.baseline-missing", "category": "config", )"
            R"("source": "generate-service"})");
  // With everything set, detail precedes context, and the null under a is dropped from the
  // context.
  const GenerationDiagnostic full = make_generation_diagnostic(
      "generation.remove-conflict", "api/x.py", "kept", "Cannot remove.",
      Value::map({{text("b"), Value::integer(2)}, {text("a"), Value()}, {text("c"), text("3")}}));
  EXPECT_EQ(json(unified_diagnostic(full, "diff-service")),
            R"({"code": "generation.remove-conflict", "severity": "error", "location": "api/x.py", )"
            R"("message": "Cannot remove.", "category": "generation", "source": "diff-service", )"
            R"("detail": "kept", "context": {"b": 2, "c": "3"}})");
  const Value runtime = unified_diagnostic(make_generation_diagnostic("runtime.formatter", "x"));
  EXPECT_EQ(runtime.find("category")->as_text(), "runtime");
}

TEST(UnifiedDiagnostic, CompatibilitySeverityFromCategory) {
  // The category is trimmed and matched without regard to case, so " Breaking " is an error. An
  // unknown category falls back to info.
  const std::pair<const char*, const char*> cases[] = {
      {" Breaking ", "error"},
      {"potentially-breaking", "warning"},
      {"non-breaking", "info"},
      {"other", "info"},
  };
  for (auto [category, severity] : cases) {
    const Value u =
        unified_diagnostic(CompatibilityDiagnostic{category, "op-removed", "operation:x", ""}, "diff-service");
    EXPECT_EQ(u.find("severity")->as_text(), severity) << category;
  }
  // Unlike validation codes, op-removed gets no namespace prefix. The empty detail is omitted, and
  // the message is derived from the code.
  EXPECT_EQ(json(unified_diagnostic(CompatibilityDiagnostic{"breaking", "op-removed", "operation:x", ""}, "gen")),
            R"({"code": "op-removed", "severity": "error", "location": "operation:x", )"
            R"("message": "Compatibility diagnostic: op-removed", "category": "compatibility", "source": "gen"})");
  EXPECT_NE(
      json(unified_diagnostic(CompatibilityDiagnostic{"breaking", "c", "l", "d1"}, "s")).find(R"("detail": "d1")"),
      std::string::npos);
}

TEST(ValidationResult, CountsAndSortByLocationThenNormalisedCode) {
  auto d = [](const char* code, const char* severity, const char* location, const char* message) {
    return ValidationDiagnostic{code, severity, message, location, "r", std::nullopt};
  };
  ValidationResult result;
  // The input is out of order and holds two entries with equal location and code, so only their
  // messages show whether the sort is stable.
  result.diagnostics = {
      d("SCHEMA_MISSING_FIELD", "error", "a.yaml:x", "first missing"),
      d("SCHEMA_INVALID_TYPE", "warning", "a.yaml:x", "type"),
      d("SCHEMA_MISSING_FIELD", "error", "a.yaml:x", "second missing"),
      d("validation.CONTRACT_REFERENCE_CYCLE", "error", "a.yaml:x", "cycle"),
      d("SCHEMA_INVALID_VALUE", "info", "a.yaml", "whole file"),
      d("Z", "error", "B.yaml", "upper case sorts first"),
  };
  // The info entry counts as neither error nor warning: six diagnostics give 4 + 1.
  EXPECT_EQ(result.error_count(), 4u);
  EXPECT_EQ(result.warning_count(), 1u);
  EXPECT_TRUE(result.has_errors());
  // Locations compare by character, so B.yaml precedes a.yaml, and a.yaml precedes the longer
  // a.yaml:x. Only the four entries at a.yaml:x need the code to separate them.
  sort_validation_diagnostics(result.diagnostics);
  std::vector<std::string> messages;
  for (const auto& diag : result.diagnostics) messages.push_back(diag.message);
  // contract-reference-cycle < schema-invalid-type < schema-missing-field; ties keep their order.
  EXPECT_EQ(messages, (std::vector<std::string>{"upper case sorts first", "whole file", "cycle", "type",
                                                "first missing", "second missing"}));
  EXPECT_FALSE(ValidationResult{}.has_errors());
}

}  // namespace
}  // namespace tembro
