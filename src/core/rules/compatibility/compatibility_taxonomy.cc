/*
 * Holds the default verdict for each known change code and looks codes up in it or in a table the
 * caller supplies. The lookup compares bare codes exactly, without trimming, case folding or the
 * "compatibility." prefix. A code the chosen table lacks is judged potentially breaking, so a new
 * kind of change shows up in the report before anyone has added a row for it.
 */
#include "core/rules/compatibility/compatibility_taxonomy.h"

namespace tembro {

// Request and response rows often mirror each other, so a verdict must not be copied from one side
// to the other: removing an enum value breaks requests but not responses, and making a field
// nullable breaks responses but not requests. "request-field-type-widened" has no response or
// error counterpart. A breaking row decides whether a strict run is blocked: a reported
// "baseline-missing" or "baseline-invalid" does so unless an accept entry covers it, while the
// accept list's own notices cannot do it alone.
const CompatibilityTaxonomy DEFAULT_COMPATIBILITY_TAXONOMY = {
    {"operation-added", CompatibilityCategory::NON_BREAKING},
    {"operation-removed", CompatibilityCategory::BREAKING},
    // Same method and path under a new id: nothing changes on the wire, but
    // the names of generated clients do.
    {"operation-renamed", CompatibilityCategory::POTENTIALLY_BREAKING},
    {"response-field-type-changed", CompatibilityCategory::BREAKING},
    {"deprecation-window-violation", CompatibilityCategory::BREAKING},
    {"deprecation-window-satisfied", CompatibilityCategory::NON_BREAKING},
    {"release-state-invalid", CompatibilityCategory::POTENTIALLY_BREAKING},
    {"baseline-ref-applied", CompatibilityCategory::NON_BREAKING},
    {"baseline-missing", CompatibilityCategory::BREAKING},
    {"baseline-invalid", CompatibilityCategory::BREAKING},
    {"baseline-cache-fingerprints-only", CompatibilityCategory::POTENTIALLY_BREAKING},
    // The operation's own keys.
    {"method-changed", CompatibilityCategory::BREAKING},
    {"path-changed", CompatibilityCategory::BREAKING},
    {"success-status-changed", CompatibilityCategory::BREAKING},
    {"media-type-changed", CompatibilityCategory::BREAKING},
    {"auth-added", CompatibilityCategory::BREAKING},
    {"auth-removed", CompatibilityCategory::NON_BREAKING},
    // What clients send: anything they may no longer send, or must now send, breaks them.
    {"request-optional-field-added", CompatibilityCategory::NON_BREAKING},
    {"request-required-field-added", CompatibilityCategory::BREAKING},
    {"request-field-removed", CompatibilityCategory::POTENTIALLY_BREAKING},
    {"request-field-made-required", CompatibilityCategory::BREAKING},
    {"request-field-made-optional", CompatibilityCategory::NON_BREAKING},
    {"request-field-type-changed", CompatibilityCategory::BREAKING},
    {"request-field-type-widened", CompatibilityCategory::NON_BREAKING},
    {"request-field-made-nullable", CompatibilityCategory::NON_BREAKING},
    {"request-field-made-non-nullable", CompatibilityCategory::BREAKING},
    {"request-enum-value-added", CompatibilityCategory::NON_BREAKING},
    {"request-enum-value-removed", CompatibilityCategory::BREAKING},
    {"request-enum-restricted", CompatibilityCategory::BREAKING},
    {"request-enum-unrestricted", CompatibilityCategory::NON_BREAKING},
    // What clients receive: anything they may no longer get, or get in a new form, breaks them.
    {"response-field-added", CompatibilityCategory::NON_BREAKING},
    {"response-field-removed", CompatibilityCategory::BREAKING},
    {"response-field-made-optional", CompatibilityCategory::BREAKING},
    {"response-field-made-required", CompatibilityCategory::NON_BREAKING},
    {"response-field-made-nullable", CompatibilityCategory::BREAKING},
    {"response-field-made-non-nullable", CompatibilityCategory::NON_BREAKING},
    {"response-enum-value-added", CompatibilityCategory::POTENTIALLY_BREAKING},
    {"response-enum-value-removed", CompatibilityCategory::NON_BREAKING},
    {"response-enum-restricted", CompatibilityCategory::NON_BREAKING},
    {"response-enum-unrestricted", CompatibilityCategory::POTENTIALLY_BREAKING},
    // Declared errors: adding or dropping one is fine, moving its status is not,
    // and its body follows the response rules one level lower.
    {"error-added", CompatibilityCategory::NON_BREAKING},
    {"error-removed", CompatibilityCategory::NON_BREAKING},
    {"error-status-changed", CompatibilityCategory::BREAKING},
    {"error-field-added", CompatibilityCategory::NON_BREAKING},
    {"error-field-removed", CompatibilityCategory::POTENTIALLY_BREAKING},
    {"error-field-type-changed", CompatibilityCategory::POTENTIALLY_BREAKING},
    {"error-field-made-optional", CompatibilityCategory::POTENTIALLY_BREAKING},
    {"error-field-made-required", CompatibilityCategory::NON_BREAKING},
    {"error-field-made-nullable", CompatibilityCategory::POTENTIALLY_BREAKING},
    {"error-field-made-non-nullable", CompatibilityCategory::NON_BREAKING},
    {"error-enum-value-added", CompatibilityCategory::NON_BREAKING},
    {"error-enum-value-removed", CompatibilityCategory::NON_BREAKING},
    {"error-enum-restricted", CompatibilityCategory::NON_BREAKING},
    {"error-enum-unrestricted", CompatibilityCategory::NON_BREAKING},
    // The accept list watching itself.
    {"accept-entry-expired", CompatibilityCategory::POTENTIALLY_BREAKING},
    {"accept-entry-unused", CompatibilityCategory::POTENTIALLY_BREAKING},
};

CompatibilityCategory classify_change(std::string_view code, const CompatibilityTaxonomy* taxonomy) {
  // A table supplied by the caller replaces the default as a whole; the two are not merged. With a
  // table that holds only "auth-added", the code "operation-removed" is judged potentially
  // breaking, although the default calls it breaking. A null pointer and an empty table both
  // select the default.
  const CompatibilityTaxonomy& table =
      taxonomy == nullptr || taxonomy->empty() ? DEFAULT_COMPATIBILITY_TAXONOMY : *taxonomy;
  // The first row with the code wins, so a second row for the same code would have no effect.
  for (const auto& [known, category] : table) {
    if (known == code) return category;
  }
  // The middle category keeps an unknown code from blocking a strict run by itself, yet still
  // lifts the overall verdict above non-breaking.
  return CompatibilityCategory::POTENTIALLY_BREAKING;
}

}  // namespace tembro
