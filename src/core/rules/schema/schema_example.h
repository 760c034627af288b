#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/models/diagnostic.h"
#include "core/models/value.h"
#include "core/rules/schema/building_blocks.h"

namespace tembro {

/// Whether an example value fits a declared node type; an unknown type fits anything.
bool is_example_type_compatible(std::string_view type, const Value& value);

/// Checks examples against schema nodes. One checker serves one contract file and
/// remembers what it derived from each `properties` mapping and `enum` list (sorted
/// names, required names, lookups), so shared subtrees and long examples are
/// checked in time linear in what is walked.
class ExampleChecker {
 public:
  ExampleChecker();
  ~ExampleChecker();
  ExampleChecker(const ExampleChecker&) = delete;
  ExampleChecker& operator=(const ExampleChecker&) = delete;

  /// The example checks of `node` (found at `field`) with the example value.
  void check(FindingSink& sink, const FieldPath& field, const Value& node, const Value& example);

  /// The entries of a `properties` mapping in the fixed key order.
  const std::vector<const ValueEntry*>& sorted_properties(const Value& properties);

 private:
  struct Properties;
  struct Enum;
  Properties& properties_info(const Value& properties);
  bool enum_contains(const Value& values, const Value& example);

  std::unordered_map<const void*, std::unique_ptr<Properties>> properties_;
  std::unordered_map<const void*, std::unique_ptr<Enum>> enums_;
};

/// The example checks as a stand-alone rule returning its findings.
std::vector<ValidationDiagnostic> validate_schema_example(std::string_view relpath, std::string_view field,
                                                          const Value& node, const Value& example);

}  // namespace tembro
