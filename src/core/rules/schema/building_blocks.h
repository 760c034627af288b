#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/diagnostic.h"
#include "core/models/value.h"
#include "core/rules/schema/field_path.h"
#include "core/rules/schema/schema_vocabulary.h"

namespace tembro {

/// The findings of one contract file, in the order they are made. Every finding
/// is an error without context; its location is the relative path, alone or
/// followed by ":" and a field path.
///
/// A file can hold far more findings than anyone reads: a few lines of aliases
/// expand to millions of example elements. At MAX_FINDINGS the sink keeps no
/// more, the walks stop (they ask `full()`), and `take()` ends the list with one
/// finding that says so; memory and time stay bounded whatever the file holds.
class FindingSink {
 public:
  static constexpr std::size_t MAX_FINDINGS = 10000;

  explicit FindingSink(std::string_view relpath) : relpath_(location(relpath)) {}

  /// A finding at "{relpath}:{field}".
  void add(std::string_view code, std::string_view rule, std::string_view field, std::string message);
  /// A finding about the whole file, located at the relative path alone.
  void add_file(std::string_view code, std::string_view rule, std::string message);

  const std::string& relpath() const { return relpath_; }
  std::size_t size() const { return items_.size(); }
  /// True once the limit is reached: further findings are dropped.
  bool full() const { return items_.size() >= MAX_FINDINGS; }
  std::vector<ValidationDiagnostic> take();

 private:
  std::string relpath_;
  std::vector<ValidationDiagnostic> items_;
};

/// The set of keys a mapping may hold.
using AllowedFields = std::span<const std::string_view>;

/// "Field '{field}' must be of type {expected}, got {found}." (SCHEMA_INVALID_TYPE).
void add_type_finding(FindingSink& sink, const FieldPath& field, const Value& value, ExpectedKind kind);
/// Nothing when the value is absent, null or of the kind; else a type finding. True when nothing was found.
bool check_type(FindingSink& sink, const FieldPath& field, const Value* value, ExpectedKind kind);
/// As `check_type`, but a null value is reported too.
bool check_present_type(FindingSink& sink, const FieldPath& field, const Value& value, ExpectedKind kind);
/// "Unknown field '{key}' in {context}." for each key outside `allowed`, keys in the
/// fixed order of `compare_keys`. Returns the number of findings.
std::size_t check_unknown_fields(FindingSink& sink, const FieldPath& context, const Value& mapping,
                                 AllowedFields allowed, std::string_view code = SCHEMA_UNKNOWN_FIELD);
/// "Missing required field '{field}'." (SCHEMA_MISSING_FIELD) at the field.
void add_missing_field(FindingSink& sink, const FieldPath& field);
/// A SCHEMA_INVALID_VALUE finding at the field.
void add_invalid_value(FindingSink& sink, const FieldPath& field, std::string message);

/// True for a mapping key that is text and one of `allowed`.
bool is_allowed_key(const Value& key, AllowedFields allowed);
/// The value under a text key when present and not null, else nullptr.
const Value* present(const Value& mapping, std::string_view key);

/// Whether an integer value (booleans as 0 and 1) lies within [low, high].
bool integer_within(const Value& value, std::int64_t low, std::int64_t high);

// The same building blocks as stand-alone rules returning their findings.
ValidationDiagnostic type_diagnostic(std::string_view relpath, std::string_view field, const Value& value,
                                     ExpectedKind kind);
std::vector<ValidationDiagnostic> require_type(std::string_view relpath, std::string_view field, const Value& value,
                                               ExpectedKind kind);
std::vector<ValidationDiagnostic> require_present_type(std::string_view relpath, std::string_view field,
                                                       const Value& value, ExpectedKind kind);
std::vector<ValidationDiagnostic> report_unknown_fields(std::string_view relpath, std::string_view context,
                                                        const Value& mapping, AllowedFields allowed,
                                                        std::string_view code = SCHEMA_UNKNOWN_FIELD);

}  // namespace tembro
