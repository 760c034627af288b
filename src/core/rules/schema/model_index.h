#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/models/value.h"

namespace tembro {

/// A model a reference names, and the local models its own references see
/// (none for a shared model).
struct ResolvedModel {
  const Value* schema = nullptr;
  const Value* local_models = nullptr;
  /// "{namespace}.{name}" for a shared model, the bare name for a local one.
  std::string name;
};

/// The shared models of a project, by component name ("{namespace}.{name}"),
/// for following references from schema nodes. A qualified name names a shared
/// model; in an operation's scope its local models hide shared models of the
/// same short name; a short name must name exactly one shared model.
class ModelIndex {
 public:
  ModelIndex() = default;
  /// `components`: component name -> model mapping, as build_openapi_components makes it.
  explicit ModelIndex(Value components);

  /// The model behind `$Name`, `Name` or `#/components/schemas/Name`, seen from
  /// `local_models` (an operation's `local_models` mapping, or nullptr).
  std::optional<ResolvedModel> resolve(const Value& ref, const Value* local_models) const;
  /// The same for a model name already read from its reference.
  std::optional<ResolvedModel> resolve_name(const std::string& name, const Value* local_models) const;

  /// The node behind the references at the top of `fragment` (itself when it
  /// makes none, or the last one found), with the local models that node's
  /// own references see.
  std::pair<const Value*, const Value*> resolve_top(const Value& fragment, const Value* local_models) const;

 private:
  Value components_ = Value::map({});
  std::unordered_map<std::string, std::vector<std::string>> by_short_name_;
};

/// The reference a schema node makes: the text of a `$Name` shorthand or of a
/// mapping's `$ref`; nullptr for any other node.
const Value* schema_reference(const Value& node);

}  // namespace tembro
