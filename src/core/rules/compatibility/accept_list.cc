/*
 * Turns a parsed accept list into entries and lets them downgrade known breaks in a compatibility
 * report. Parsing is strict and stops at the first problem, so the applying step gets filled texts
 * and normalized codes from it. Applying matches changes by code and location pattern, remembers
 * which entries matched, then adds notices about expired and unmatched ones. The report is rebuilt
 * at the end because changed categories alter its order, counts and overall verdict.
 */
#include "core/rules/compatibility/accept_list.h"

#include <utility>

#include "core/models/errors.h"
#include "core/models/python_text.h"
#include "core/rules/compatibility/compatibility_summary.h"
#include "core/rules/compatibility/compatibility_taxonomy.h"
#include "core/text/unicode.h"

namespace tembro {

namespace {

constexpr std::string_view ACCEPT_LOCATION = "compatibility-accept";

[[noreturn]] void refuse(std::string_view file_label, const std::string& what) {
  throw InvalidValueError("Invalid compatibility accept list '" + std::string(file_label) + "': " + what);
}

// A missing key, a value that is not a text and a text of blanks all end in the same refusal, for
// example "accept[2].reason must be a text that is not blank". The result carries no outer
// whitespace.
std::string required_text(const Value& entry, std::string_view key, std::string_view file_label,
                          const std::string& where) {
  const Value* value = entry.find(key);
  if (value == nullptr || !value->is_text() || trim(value->as_text()).empty()) {
    refuse(file_label, where + "." + std::string(key) + " must be a text that is not blank");
  }
  return std::string(trim(value->as_text()));
}

}  // namespace

bool accept_location_matches(std::string_view pattern, std::string_view location) {
  // The pattern as tokens: a character, "*" or "**" (a longer run of stars is
  // "**"). The walk keeps the set of tokens reachable so far, so a pattern full
  // of stars costs its length per character, never backtracking.
  enum class Kind { CHARACTER, STAR, DEEP_STAR };
  std::vector<std::pair<Kind, char>> tokens;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '*') {
      tokens.emplace_back(Kind::CHARACTER, pattern[i]);
      continue;
    }
    std::size_t run = 1;
    while (i + 1 < pattern.size() && pattern[i + 1] == '*') ++i, ++run;
    tokens.emplace_back(run == 1 ? Kind::STAR : Kind::DEEP_STAR, '*');
  }
  const std::size_t count = tokens.size();
  auto close = [&](std::vector<bool>& states) {
    // Runs left to right so that a mark set at t + 1 is seen in the same pass; adjacent stars are
    // thus all skipped at once.
    for (std::size_t t = 0; t < count; ++t) {
      if (states[t] && tokens[t].first != Kind::CHARACTER) states[t + 1] = true;  // a star may match nothing
    }
  };
  // Index t means that the first t tokens are matched, so the extra last slot stands for the whole
  // pattern.
  std::vector<bool> live(count + 1, false);
  live[0] = true;
  close(live);
  for (const char c : location) {
    std::vector<bool> next(count + 1, false);
    for (std::size_t t = 0; t < count; ++t) {
      if (!live[t]) continue;
      const auto [kind, literal] = tokens[t];
      if (kind == Kind::DEEP_STAR || (kind == Kind::STAR && c != '/')) next[t] = true;
      if (kind == Kind::CHARACTER && literal == c) next[t + 1] = true;
    }
    close(next);
    live = std::move(next);
  }
  return live[count];
}

std::vector<AcceptEntry> parse_accept_list(const Value& document, std::string_view file_label) {
  if (document.is_null()) return {};
  if (!document.is_map()) refuse(file_label, "expected a mapping with 'accept'");
  for (const auto& [key, value] : document.entries()) {
    if (!key.is_text() || key.as_text() != "accept") refuse(file_label, "unknown key '" + python_str(key) + "'");
  }
  const Value* accept = document.find("accept");
  if (accept == nullptr || accept->is_null()) return {};
  if (!accept->is_list()) refuse(file_label, "'accept' must be a list");
  std::vector<AcceptEntry> entries;
  for (std::size_t index = 0; index < accept->items().size(); ++index) {
    const Value& entry = accept->items()[index];
    const std::string where = "accept[" + std::to_string(index) + "]";
    if (!entry.is_map()) refuse(file_label, where + " must be a mapping");
    for (const auto& [key, value] : entry.entries()) {
      const std::string name = key.is_text() ? key.as_text() : python_str(key);
      if (name != "code" && name != "location" && name != "reason" && name != "expires") {
        refuse(file_label, where + " has an unknown key '" + name + "'");
      }
    }
    AcceptEntry parsed;
    // Brought to the same form as the change codes compared later, so "Operation_Removed" and
    // "compatibility.operation-removed" mean the same.
    parsed.code = normalize_compatibility_code(required_text(entry, "code", file_label, where));
    parsed.location = required_text(entry, "location", file_label, where);
    parsed.reason = required_text(entry, "reason", file_label, where);
    if (const Value* expires = entry.find("expires"); expires != nullptr && !expires->is_null()) {
      // The range is checked before the value is read as a 64-bit number; a null "expires" counts
      // as absent.
      if (!expires->is_int() || !expires->int_fits_64()) {
        refuse(file_label, where + ".expires must be a release number");
      }
      parsed.expires = expires->as_int();
    }
    entries.push_back(std::move(parsed));
  }
  return entries;
}

CompatibilityReport apply_accept_list(CompatibilityReport report, const std::vector<AcceptEntry>& entries,
                                      std::optional<std::int64_t> release_number) {
  // Without entries the report goes back untouched, with no re-sorting.
  if (entries.empty()) return report;
  std::vector<CompatibilityChange> watch;
  std::vector<bool> used(entries.size(), false);
  for (ClassifiedCompatibilityChange& item : report.items) {
    const std::string code = normalize_compatibility_code(item.code);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const AcceptEntry& entry = entries[i];
      // Both the code and the location must match; an entry cannot cover a location for every
      // code.
      if (entry.code != code || !accept_location_matches(entry.location, item.location)) continue;
      used[i] = true;
      // The last accepted release is included: with expires 5, release 5 is still accepted and
      // release 6 is not. An expired entry is passed over, so a later live one may still accept
      // the change.
      if (entry.expires.has_value() && release_number.has_value() && *release_number > *entry.expires) continue;
      // Only the category and detail change; the item stays in the report under its own code. The
      // first live match wins and ends the search.
      item.category = CompatibilityCategory::NON_BREAKING;
      item.detail += "; accepted: " + entry.reason;
      break;
    }
  }
  std::vector<ClassifiedCompatibilityChange> items = std::move(report.items);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const AcceptEntry& entry = entries[i];
    const std::string what = "code=" + entry.code + ",location=" + entry.location;
    // These notices are added after matching has finished, so no entry can accept them. Expiry is
    // tested first, so an entry that is both expired and unmatched gives one notice, not two.
    if (entry.expires.has_value() && release_number.has_value() && *release_number > *entry.expires) {
      items.push_back(
          {classify_change("accept-entry-expired"), "accept-entry-expired", std::string(ACCEPT_LOCATION),
           what + ",expires=" + std::to_string(*entry.expires) + ",release_number=" + std::to_string(*release_number)});
    } else if (!used[i]) {
      items.push_back(
          {classify_change("accept-entry-unused"), "accept-entry-unused", std::string(ACCEPT_LOCATION), what});
    }
  }
  return finish_report(std::move(items));
}

}  // namespace tembro
