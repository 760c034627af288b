/*
 * Turns validation, generation and compatibility records into one common mapping, so that callers
 * can treat them alike. Each overload settles its own severity and category and appends the
 * optional entries last, in a fixed order. Contexts pass through canonical_context both when a
 * generation diagnostic is made and when its form is built; a second pass over a canonical context
 * changes nothing.
 */
#include "application/dto/diagnostic_forms.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <utility>
#include <vector>

#include "core/models/python_text.h"
#include "core/text/unicode.h"

namespace tembro {

namespace {

Value text(std::string_view value) { return Value::text(std::string(value)); }

}  // namespace

Value canonical_context(const std::optional<Value>& context) {
  if (!context || !context->is_map()) return Value::map({});
  // Holds pointers into the context, so sorting moves only keys and pointers, and a value is
  // copied only if its entry is kept.
  std::vector<std::pair<std::string, const Value*>> keyed;
  keyed.reserve(context->size());
  for (const auto& [key, value] : context->entries()) keyed.emplace_back(python_str(key), &value);
  // The sort must be stable: the later of two equal keys wins below only while equal keys keep
  // their entry order.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  ValueEntries entries;
  for (std::size_t i = 0; i < keyed.size(); ++i) {
    // Two keys with the same text form: the later entry wins, as in a mapping.
    if (i + 1 < keyed.size() && keyed[i + 1].first == keyed[i].first) continue;
    // Null is tested after duplicates, so a later null also removes an earlier value: 5 and then
    // null under keys that both read "1" leave no entry.
    if (keyed[i].second->is_null()) continue;
    entries.emplace_back(Value::text(keyed[i].first), *keyed[i].second);
  }
  return Value::map(std::move(entries));
}

GenerationDiagnostic make_generation_diagnostic(std::string code, std::string location, std::string detail,
                                                std::string message, const std::optional<Value>& context) {
  return GenerationDiagnostic{std::move(code), std::move(location), std::move(detail), std::move(message),
                              canonical_context(context)};
}

Value unified_diagnostic(const ValidationDiagnostic& diagnostic, std::string_view source) {
  ValueEntries entries{
      {text("code"), text(normalized_code(diagnostic))},
      {text("severity"), text(diagnostic.severity)},
      {text("location"), text(diagnostic.location)},
      {text("message"), text(diagnostic.message)},
      {text("category"), text("validation")},
      {text("source"), text(source)},
      {text("rule"), text(diagnostic.rule)},
  };
  // The size is taken before nulls are dropped, so a mapping of nulls alone gives an empty context
  // entry here.
  if (diagnostic.context && diagnostic.context->size() > 0) {
    entries.emplace_back(text("context"), canonical_context(diagnostic.context));
  }
  return Value::map(std::move(entries));
}

Value unified_diagnostic(const GenerationDiagnostic& diagnostic, std::string_view source) {
  const std::string_view code = diagnostic.code;
  std::string_view category = "generation";
  // The dot is part of the prefix: config.x falls under config, while configuration.x stays under
  // generation.
  if (code.starts_with("config.")) {
    category = "config";
  } else if (code.starts_with("runtime.")) {
    category = "runtime";
  }
  ValueEntries entries{
      {text("code"), text(code)},
      {text("severity"), text("error")},
      {text("location"), text(diagnostic.location)},
      {text("message"),
       text(diagnostic.message.empty() ? "Generation diagnostic: " + diagnostic.code : diagnostic.message)},
      {text("category"), text(category)},
      {text("source"), text(source)},
  };
  if (!diagnostic.detail.empty()) entries.emplace_back(text("detail"), text(diagnostic.detail));
  Value context = canonical_context(diagnostic.context);
  if (context.size() > 0) entries.emplace_back(text("context"), std::move(context));
  return Value::map(std::move(entries));
}

Value unified_diagnostic(const CompatibilityDiagnostic& diagnostic, std::string_view source) {
  // Case and surrounding blanks do not matter: " Breaking " gives error. A category other than the
  // two tested stays info.
  const std::string category = to_lower(trim(diagnostic.category));
  std::string_view severity = "info";
  if (category == "breaking") {
    severity = "error";
  } else if (category == "potentially-breaking") {
    severity = "warning";
  }
  ValueEntries entries{
      {text("code"), text(diagnostic.code)},
      {text("severity"), text(severity)},
      {text("location"), text(diagnostic.location)},
      {text("message"), text("Compatibility diagnostic: " + diagnostic.code)},
      {text("category"), text("compatibility")},
      {text("source"), text(source)},
  };
  if (!diagnostic.detail.empty()) entries.emplace_back(text("detail"), text(diagnostic.detail));
  return Value::map(std::move(entries));
}

}  // namespace tembro
