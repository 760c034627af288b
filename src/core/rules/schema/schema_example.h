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
#include "core/rules/schema/model_index.h"

namespace tembro {

/// Whether an example value fits a declared node type; an unknown type fits anything.
bool is_example_type_compatible(std::string_view type, const Value& value);

/// How a value differs from the schema node it should fit.
enum class InstanceMismatch {
  wrong_type,         // `expected` names the declared type
  not_in_enum,        // `expected` lists the enum members as JSON
  null_not_allowed,   // null where the node is not nullable
  missing_member,     // a required member is absent; the location ends with its name
  undeclared_member,  // a member the node does not declare; the location ends with its name
  unresolved_model,   // a reference that names no model; `expected` is the reference
};

/// One difference between a value and a schema node. The location leads from
/// the root of the value to the difference: member names as texts, list
/// positions as integers.
struct InstanceDifference {
  ValueList location;
  InstanceMismatch mismatch = InstanceMismatch::wrong_type;
  std::string expected;
};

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

  /// Every difference between `instance` and the schema `node`, in the order of
  /// the node's properties (undeclared members first, by key). Unlike the
  /// example checks, references are followed through `models` (seen from
  /// `local_models`, which may be null), `nullable: true` admits null, and a
  /// walk deeper than the value's own nesting cannot happen: each step enters
  /// the value. At most `limit` differences are returned.
  std::vector<InstanceDifference> instance_differences(const Value& node, const Value& instance,
                                                       const ModelIndex& models, const Value* local_models,
                                                       std::size_t limit = 100);

  /// The entries of a `properties` mapping in the fixed key order.
  const std::vector<const ValueEntry*>& sorted_properties(const Value& properties);

 private:
  struct Properties;
  struct Enum;
  struct InstanceWalk;
  Properties& properties_info(const Value& properties);
  void index_properties(Properties& info);
  bool enum_contains(const Value& values, const Value& example);

  std::unordered_map<const void*, std::unique_ptr<Properties>> properties_;
  std::unordered_map<const void*, std::unique_ptr<Enum>> enums_;
};

/// The example checks as a stand-alone rule returning its findings.
std::vector<ValidationDiagnostic> validate_schema_example(std::string_view relpath, std::string_view field,
                                                          const Value& node, const Value& example);

}  // namespace tembro
