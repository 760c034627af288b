#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/contract.h"
#include "core/models/value.h"
#include "core/rules/schema/model_index.h"

namespace tembro {

// The pydantic classes of the generated tree, written out as class
// statements: shared models once per namespace module, an operation's local
// models and inline objects in its schema modules. Every function is pure.
//
// A module record, as the templates read it:
//   "runtime": relative module of the runtime ("..._runtime");
//   "imports": [{"module", "names"}] from the shared modules and sibling schema modules;
//   "late_imports": the same, imported after the module's own classes (shared
//     modules refer to each other's namespaces this way, cycles included);
//   "typing": the names of `typing` the declarations use, sorted;
//   "strict": the pydantic strict types they use, sorted;
//   "datetime", "uuid": whether `_dt` and `_uuid` are used;
//   "classes": [{"name", "doc", "fields": [{"name", "wire", "type",
//     "required", "aliased"}], "not_null": [field names]}] in definition order;
//   "aliases": [{"name", "type"}], bound after every class.

/// The package of the shared-model modules: no domain segment can take it.
inline constexpr std::string_view SHARED_MODELS_PACKAGE = "_shared";
/// The module that holds the glue between the generated code and the framework.
inline constexpr std::string_view RUNTIME_MODULE = "_runtime";

/// Where each shared model's class is: namespace module and class name.
struct SharedModelNames {
  /// Namespace (as written) -> module name.
  std::map<std::string, std::string> modules;
  /// Component ("{namespace}.{name}") -> class name.
  std::map<std::string, std::string> classes;
  /// The models themselves, for following references.
  ModelIndex index;
};

/// The names of the shared models' classes. Two namespaces that become one
/// module, or two models of a namespace that become one class, throw
/// `InvalidValueError` naming them.
SharedModelNames shared_model_names(const Value& components);

/// A class name made of the ASCII letters and digits of `text`, each word
/// capitalised ("Model" before a leading digit or when nothing is left).
std::string python_class_name(std::string_view text);

/// The record of the shared-model module of one namespace.
Value shared_models_module(const Value& components, const SharedModelNames& names, std::string_view namespace_name);

/// The record of the classes of one schema module ("request", "response",
/// "error") of an operation: `module_name` is the operation's module segment,
/// `class_name` the module's transport class name (as in the transport model
/// record). A request record adds "has_body"; an error record adds
/// "error_bodies": [{"code", "model"}] for the errors that have a body.
Value operation_models_module(const Operation& operation, std::string_view kind, std::string_view module_name,
                              std::string_view class_name, const SharedModelNames& names);

/// Path and query parameters as the route reads them from text:
/// {"path": [...], "query": [...]}, each [{"name", "wire", "type", "required"}],
/// plus "response_is_class" (the success body is a model class) and "typing",
/// "datetime" and "uuid" as in a module record.
Value route_parameters(const Operation& operation, const SharedModelNames& names);

}  // namespace tembro
