/*
 * Compares two sets of contracts field by field, pairs operations that moved to a new id, and
 * looks for references that prevent a comparison. compare_contract_fields builds one model
 * registry per side, matches operations by id or by rename, and passes each pair to
 * compare_operation. That function checks the route-level values itself and sends the request,
 * response and error schemas through one FieldComparer shared by all pairs. The comparer records
 * changes relative to its starting point, and compare_operation adds the operation's location at
 * the end. Schemas whose references do not resolve are skipped silently, so
 * contract_reference_problem is the way to learn of them.
 */
#include "core/rules/compatibility/structural_comparison.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "core/models/python_text.h"
#include "core/rules/semantic/model_registry.h"
#include "core/rules/semantic/reference_edges.h"
#include "core/rules/semantic/semantic_rules.h"
#include "core/rules/semantic/semantic_steps.h"
#include "core/text/unicode.h"

namespace tembro {

namespace {

/// Nesting beyond this is not compared: no real contract comes near it, and a
/// hostile one cannot make the walk exhaust the stack.
constexpr int MAX_SCHEMA_DEPTH = 128;
/// How many references in a row (a model that is only a reference to another) are followed.
constexpr int MAX_REFERENCE_HOPS = 64;

// Which part of the exchange a schema describes. It selects the prefix of the change codes, and
// REQUEST also has its own rules for widened types and added properties.
enum class Role { REQUEST, RESPONSE, ERROR_BODY };

// The prefix also opens the memo key in FieldComparer::compare, so two roles must not share one.
// The return after the switch only serves a value outside the enumerators.
std::string_view role_prefix(Role role) {
  switch (role) {
    case Role::REQUEST:
      return "request-";
    case Role::RESPONSE:
      return "response-";
    case Role::ERROR_BODY:
      return "error-";
  }
  return "response-";
}

/// Where references written in a schema are looked up.
struct Scope {
  std::string kind;  // "operation", "local_model" or "shared_model"
  // The operation id for a scope made by operation_scope, absent once a reference has led into a
  // shared model.
  std::optional<std::string> owner;
  LocalModelNames locals;
};

/// A schema node with its references followed.
struct Resolved {
  const Value* schema = nullptr;  // null when a reference does not resolve
  std::string model_id;           // the last model reached, empty for an inline node
  // The scope for references inside `schema`, which can differ from the scope in which the first
  // reference was written.
  Scope scope;
};

/// A change relative to the node being compared.
struct RelativeChange {
  // Path from the node where the comparison started. Inside a memoized model pair it starts empty,
  // so a change on the model itself has an empty suffix until the place of use is put before it.
  std::string suffix;
  std::string code;
  std::string detail;
};

// Reads a flag that may be written as a boolean, an integer or a word. Text is trimmed and
// lowercased first, so " Yes " is true. The integer 1 is true and 2 is false; an absent node or
// any other kind of value is false. The 64-bit check comes before as_int so that a larger integer
// is never converted.
bool lenient_true(const Value* value) {
  if (value == nullptr) return false;
  if (value->is_bool()) return value->as_bool();
  if (value->is_int()) return value->int_fits_64() && value->as_int() == 1;
  if (value->is_text()) {
    const std::string text = to_lower(trim(value->as_text()));
    return text == "1" || text == "t" || text == "y" || text == "yes" || text == "on" || text == "true";
  }
  return false;
}

std::string bool_text(bool value) { return value ? "true" : "false"; }

std::string change_detail(std::string_view what, std::string_view was, std::string_view is) {
  std::string detail(what);
  detail += ": ";
  detail += was;
  detail += " -> ";
  detail += is;
  return detail;
}

/// True when every value of type `was` is also a value of type `is`: an
/// integer is a number.
bool widens(const Value& was, const Value& is) {
  return was.is_text() && is.is_text() && was.as_text() == "integer" && is.as_text() == "number";
}

/// A property's `required`, read on the property node itself (inline or `$ref`);
/// a shorthand reference is optional.
bool property_required(const Value& raw) { return raw.is_map() && lenient_true(raw.find("required")); }

// Walks two schemas in step by recursion: compare resolves both nodes, compare_nodes checks them,
// and properties and list items lead back to compare one level deeper. The old side is looked up
// in the baseline registry and the new side in the current one, so the argument order matters
// throughout. Results for pairs of named models are kept for the comparer's lifetime and hold only
// for these two registries.
class FieldComparer {
 public:
  FieldComparer(const NormalizedModelRegistry& baseline, const NormalizedModelRegistry& current)
      : baseline_(baseline), current_(current) {}

  // Appends to `out` and never clears it. Callers start at depth 0, and `suffix` is the path to
  // put before each change found.
  void compare(const Value& old_raw, const Scope& old_scope, const Value& new_raw, const Scope& new_scope, Role role,
               const std::string& suffix, std::vector<RelativeChange>& out, int depth) {
    if (depth > MAX_SCHEMA_DEPTH) return;
    const Resolved old_node = resolve(old_raw, old_scope, baseline_);
    const Resolved new_node = resolve(new_raw, new_scope, current_);
    // If either side does not resolve there is nothing to compare, and no change is recorded for
    // this node.
    if (old_node.schema == nullptr || new_node.schema == nullptr) return;

    // Two models compared once per role: a model used in many places (or by
    // many operations) is walked once and its changes repeated at each place.
    if (!old_node.model_id.empty() && !new_node.model_id.empty()) {
      // The role is part of the key because the same two models give different codes in a request
      // and in a response. The old id comes before the new one, so the direction of the comparison
      // is kept as well.
      std::string key(role_prefix(role));
      key += old_node.model_id;
      key += '\n';
      key += new_node.model_id;
      auto memo = memo_.find(key);
      if (memo == memo_.end()) {
        // Take a model Node whose property `next` refers to Node. The outer comparison has put the
        // key in active_ but has no memo entry yet, so reaching `next` fails to insert the key and
        // returns. Without this the recursion would run on until the depth limit.
        if (!active_.insert(key).second) return;  // a cycle: already being compared further up
        std::vector<RelativeChange> found;
        // The empty suffix keeps the stored changes independent of where the models are used, so
        // the result can be repeated at other places.
        compare_nodes(old_node, new_node, role, std::string(), found, depth);
        // The key has to leave active_ before it is moved into the memo on the next line, because
        // a moved-from string could no longer find its entry.
        active_.erase(key);
        memo = memo_.emplace(std::move(key), std::move(found)).first;
      }
      // A stored suffix "/quantity" used at "/request/body/lines[]" becomes
      // "/request/body/lines[]/quantity". Results computed just now and results from the memo both
      // pass through here.
      for (const RelativeChange& change : memo->second)
        out.push_back({suffix + change.suffix, change.code, change.detail});
      return;
    }
    // At least one side is inline and has no model id to form a key, so the pair is walked in
    // place with the full suffix.
    compare_nodes(old_node, new_node, role, suffix, out, depth);
  }

 private:
  // Follows references until it reaches a map without "$ref", which is the only successful result.
  // Each failure returns a default Resolved, whose null schema makes compare skip the node. A
  // non-null result is therefore always a map, and compare_nodes relies on that.
  static Resolved resolve(const Value& raw, const Scope& scope, const NormalizedModelRegistry& registry) {
    Resolved resolved{&raw, std::string(), scope};
    for (int hop = 0; hop < MAX_REFERENCE_HOPS; ++hop) {
      const Value& node = *resolved.schema;
      std::string reference;
      // The shorthand form is a text such as "$Order", which refers to "Order". Text without the
      // leading "$" is not a reference and does not resolve.
      if (node.is_text()) {
        if (!node.as_text().starts_with('$')) return {};
        reference = node.as_text().substr(1);
      } else if (node.is_map()) {
        // The target's schema takes the place of the whole node, which is why property_required
        // reads `required` from the raw property and not from the resolved schema.
        const Value* ref = node.find("$ref");
        if (ref == nullptr) return resolved;
        if (!ref->is_text()) return {};
        reference = ref->as_text();
      } else {
        return {};
      }
      // Uses the scope reached so far, not the caller's, so a reference found inside a model is
      // looked up from where that model stands.
      const RefResolution target = resolve_model_reference(reference, resolved.scope.kind, resolved.scope.owner,
                                                           resolved.scope.locals, registry);
      if (target.kind != "resolved") return {};
      resolved.model_id = target.target;
      if (auto local = registry.local_models.find(target.target); local != registry.local_models.end()) {
        resolved.schema = &local->second.schema;
        // Only the kind changes. The owner and the local names stay, so a local model can refer to
        // other local models of the same operation.
        resolved.scope.kind = "local_model";
      } else if (target.target.starts_with("shared_model:")) {
        // The registry of shared models is keyed by the bare name: "shared_model:Order" is looked
        // up as "Order".
        auto shared = registry.shared_models.find(target.target.substr(std::string_view("shared_model:").size()));
        if (shared == registry.shared_models.end()) return {};
        resolved.schema = &shared->second.schema;
        // Drops the owner and the local names, so references inside a shared model are no longer
        // looked up with those of the operation that used it.
        resolved.scope = Scope{"shared_model", std::nullopt, {}};
      } else {
        return {};
      }
    }
    // Reached when the hops run out, which is also how models that are only references to each
    // other end. A chain of 63 references still resolves, as the 64th pass finds the plain node;
    // after 64 references the loop ends before looking at the target.
    return {};
  }

  // Both schemas must be non-null maps, as resolve delivers them. Changes are appended in a fixed
  // order: type, nullable, enum, properties, then list items.
  void compare_nodes(const Resolved& old_node, const Resolved& new_node, Role role, const std::string& suffix,
                     std::vector<RelativeChange>& out, int depth) {
    const Value& old_schema = *old_node.schema;
    const Value& new_schema = *new_node.schema;
    const std::string prefix(role_prefix(role));

    const Value* old_type = old_schema.find("type");
    const Value* new_type = new_schema.find("type");
    if (old_type != nullptr && new_type != nullptr && !(*old_type == *new_type)) {
      const std::string detail = change_detail("type", python_str(*old_type), python_str(*new_type));
      // In a request, "integer" to "number" passes this test and the comparison goes on. "number"
      // to "integer" does not, and neither does any type change in a response or error body.
      if (role != Role::REQUEST || !widens(*old_type, *new_type)) {
        // Nothing below a changed type is comparable.
        out.push_back({suffix, prefix + "field-type-changed", detail});
        return;
      }
      // Every value clients sent before is still accepted; what else changed
      // on the node (nullable, enum) is still compared.
      out.push_back({suffix, "request-field-type-widened", detail});
    }

    const bool old_nullable = lenient_true(old_schema.find("nullable"));
    const bool new_nullable = lenient_true(new_schema.find("nullable"));
    // An absent `nullable` reads as false, so writing `nullable: false` where nothing stood before
    // is not a change.
    if (old_nullable != new_nullable) {
      out.push_back({suffix, prefix + (new_nullable ? "field-made-nullable" : "field-made-non-nullable"),
                     change_detail("nullable", bool_text(old_nullable), bool_text(new_nullable))});
    }

    compare_enums(old_schema.find("enum"), new_schema.find("enum"), prefix, suffix, out);
    compare_properties(old_node, new_node, role, suffix, out, depth);

    const Value* old_items = old_schema.find("items");
    const Value* new_items = new_schema.find("items");
    // Each side keeps its own scope, because the two item schemas may sit in different models. The
    // "[]" marks one step into a list, as in "/lines[]".
    if (old_items != nullptr && new_items != nullptr) {
      compare(*old_items, old_node.scope, *new_items, new_node.scope, role, suffix + "[]", out, depth + 1);
    }
  }

  // With old values [a, b] and new values [b, c] this reports "enum: a -> absent" and then "enum:
  // absent -> c". When only one side has a list, a single change carries the entire list, with
  // "any" for the other side.
  static void compare_enums(const Value* old_enum, const Value* new_enum, const std::string& prefix,
                            const std::string& suffix, std::vector<RelativeChange>& out) {
    const bool old_listed = old_enum != nullptr && old_enum->is_list();
    const bool new_listed = new_enum != nullptr && new_enum->is_list();
    if (!old_listed && !new_listed) return;
    if (!old_listed || !new_listed) {
      // A list of allowed values appears (narrower) or goes away (wider).
      out.push_back({suffix, prefix + (new_listed ? "enum-restricted" : "enum-unrestricted"),
                     change_detail("enum", old_listed ? python_str(*old_enum) : "any",
                                   new_listed ? python_str(*new_enum) : "any")});
      return;
    }
    // Comparing as sets means that reordered or repeated values are not reported.
    const std::unordered_set<Value, ValueHash> old_values(old_enum->items().begin(), old_enum->items().end());
    const std::unordered_set<Value, ValueHash> new_values(new_enum->items().begin(), new_enum->items().end());
    // Ordered sets of text put the changes in ascending order, whatever the order in the
    // contracts.
    std::set<std::string> removed;
    std::set<std::string> added;
    for (const Value& value : old_enum->items()) {
      if (!new_values.contains(value)) removed.insert(python_str(value));
    }
    for (const Value& value : new_enum->items()) {
      if (!old_values.contains(value)) added.insert(python_str(value));
    }
    for (const std::string& value : removed) {
      out.push_back({suffix, prefix + "enum-value-removed", change_detail("enum", value, "absent")});
    }
    for (const std::string& value : added) {
      out.push_back({suffix, prefix + "enum-value-added", change_detail("enum", "absent", value)});
    }
  }

  // Merges two name-ordered maps in one pass. With old properties a, b and new properties b, c, it
  // reports a as removed, compares b on both sides and reports c as added, so the changes come out
  // in ascending order of name.
  void compare_properties(const Resolved& old_node, const Resolved& new_node, Role role, const std::string& suffix,
                          std::vector<RelativeChange>& out, int depth) {
    const std::map<std::string, const Value*> old_properties = properties_of(*old_node.schema);
    const std::map<std::string, const Value*> new_properties = properties_of(*new_node.schema);
    const std::string prefix(role_prefix(role));
    auto old_it = old_properties.begin();
    auto new_it = new_properties.begin();
    while (old_it != old_properties.end() || new_it != new_properties.end()) {
      const bool only_old =
          new_it == new_properties.end() || (old_it != old_properties.end() && old_it->first < new_it->first);
      // If neither flag is set, both iterators stand on the same name. only_old is true whenever
      // the new names have run out, so new_it can be dereferenced after the branch below.
      const bool only_new = !only_old && (old_it == old_properties.end() || new_it->first < old_it->first);
      if (only_old) {
        out.push_back({suffix + "/" + old_it->first, prefix + "field-removed", "field: present -> absent"});
        ++old_it;
        continue;
      }
      const std::string where = suffix + "/" + new_it->first;
      const bool new_required = property_required(*new_it->second);
      if (only_new) {
        // A new request field matters differently to existing clients depending on whether they
        // must send it, so the two cases get separate codes. In the other roles `required` does
        // not affect the code of an added field.
        if (role == Role::REQUEST) {
          out.push_back({where, new_required ? "request-required-field-added" : "request-optional-field-added",
                         change_detail("required", "absent", bool_text(new_required))});
        } else {
          out.push_back({where, prefix + "field-added", "field: absent -> present"});
        }
        ++new_it;
        continue;
      }
      const bool old_required = property_required(*old_it->second);
      if (old_required != new_required) {
        out.push_back({where, prefix + (new_required ? "field-made-required" : "field-made-optional"),
                       change_detail("required", bool_text(old_required), bool_text(new_required))});
      }
      // Goes on into the property even when `required` changed, so one property can yield several
      // changes.
      compare(*old_it->second, old_node.scope, *new_it->second, new_node.scope, role, where, out, depth + 1);
      ++old_it;
      ++new_it;
    }
  }

  // The pointers refer into `schema`, which must outlive the map. A missing `properties`, or one
  // that is not a map, counts as having none; if two names have the same text, the first is kept.
  static std::map<std::string, const Value*> properties_of(const Value& schema) {
    std::map<std::string, const Value*> properties;
    const Value* declared = schema.find("properties");
    if (declared == nullptr || !declared->is_map()) return properties;
    for (const auto& [name, value] : declared->entries()) properties.emplace(python_str(name), &value);
    return properties;
  }

  // The registries are held by reference and must outlive the comparer.
  const NormalizedModelRegistry& baseline_;
  const NormalizedModelRegistry& current_;
  // Finished changes per role and model pair, with suffixes relative to the models. Entries are
  // never removed, so later operations reuse them.
  std::map<std::string, std::vector<RelativeChange>> memo_;
  // Keys of the pairs being compared further up the call stack. A key is here only between the
  // start of its comparison and its memo entry.
  std::set<std::string> active_;
};

// The starting scope for schemas written in the operation itself: its id as owner and the names of
// its local models.
Scope operation_scope(const Operation& operation) {
  std::set<std::string> names;
  for (const auto& [name, schema] : operation.contract.local_models.entries()) names.insert(python_str(name));
  return Scope{"operation", operation.operation_id, LocalModelNames(std::move(names))};
}

/// The declared errors by code (trimmed); an entry without a code by its position.
std::map<std::string, const Value*> errors_by_code(const std::vector<Value>& errors) {
  std::map<std::string, const Value*> by_code;
  for (std::size_t index = 0; index < errors.size(); ++index) {
    const Value* code = errors[index].find("code");
    // A code " not_found " gives the key "not_found". A missing, null or blank code at index 2
    // gives "#2", so such entries are matched between the sides by position alone.
    std::string key = code != nullptr && !code->is_null() ? std::string(trim(python_str(*code))) : std::string();
    if (key.empty()) key = "#" + std::to_string(index);
    // emplace keeps the first entry when a code is repeated. The pointers refer into `errors`,
    // which must outlive the map.
    by_code.emplace(std::move(key), &errors[index]);
  }
  return by_code;
}

// An absent or null status becomes "unset", so giving a status to an error that had none reads
// "status: unset -> 404".
std::string error_status_text(const Value& error) {
  const Value* status = error.find("http_status");
  return status == nullptr || status->is_null() ? std::string("unset") : python_str(*status);
}

// A missing body, or one that is not a map, is compared as an empty schema, so the properties of a
// newly written body are reported as added. The empty value is static because a reference to it is
// returned.
const Value& error_body(const Value& error) {
  static const Value empty = Value::map({});
  const Value* body = error.find("body");
  return body != nullptr && body->is_map() ? *body : empty;
}

// The location uses the new operation's id, also for a renamed pair. Route-level and error-level
// changes go straight to `changes`, while field changes wait in `found` and follow at the end.
void compare_operation(const Operation& old_operation, const Operation& new_operation, FieldComparer& comparer,
                       std::vector<CompatibilityChange>& changes) {
  const std::string location = "operation:" + new_operation.operation_id;
  const EndpointContract& was = old_operation.contract;
  const EndpointContract& is = new_operation.contract;
  auto key_change = [&](std::string_view key, std::string code, const std::string& old_text,
                        const std::string& new_text) {
    if (old_text == new_text) return;
    changes.push_back({std::move(code), location + "/" + std::string(key), change_detail(key, old_text, new_text)});
  };
  // Both methods are uppercased, so "get" and "GET" count as equal. The path is compared exactly
  // as written.
  key_change("method", "method-changed", to_upper(was.method), to_upper(is.method));
  key_change("path", "path-changed", was.path, is.path);
  key_change("status", "success-status-changed", std::to_string(was.response_status),
             std::to_string(is.response_status));
  key_change("media_type", "media-type-changed", was.response_media_type, is.response_media_type);
  // The code depends only on the new value: "public" gives "auth-removed" and any other value
  // "auth-added". It is used only when the two values differ.
  key_change("auth", is.auth == "public" ? "auth-removed" : "auth-added", was.auth, is.auth);

  const Scope old_scope = operation_scope(old_operation);
  const Scope new_scope = operation_scope(new_operation);
  std::vector<RelativeChange> found;
  comparer.compare(was.request_path, old_scope, is.request_path, new_scope, Role::REQUEST, "/request/path", found, 0);
  comparer.compare(was.request_query, old_scope, is.request_query, new_scope, Role::REQUEST, "/request/query", found,
                   0);
  comparer.compare(was.request_body, old_scope, is.request_body, new_scope, Role::REQUEST, "/request/body", found, 0);
  comparer.compare(was.response_body, old_scope, is.response_body, new_scope, Role::RESPONSE, "/response", found, 0);

  const std::map<std::string, const Value*> old_errors = errors_by_code(was.errors);
  const std::map<std::string, const Value*> new_errors = errors_by_code(is.errors);
  for (const auto& [code, error] : old_errors) {
    if (!new_errors.contains(code)) {
      changes.push_back(
          {"error-removed", location + "/errors/" + code, change_detail("error", error_status_text(*error), "absent")});
    }
  }
  for (const auto& [code, error] : new_errors) {
    const std::string where = "/errors/" + code;
    auto old_error = old_errors.find(code);
    if (old_error == old_errors.end()) {
      changes.push_back({"error-added", location + where, change_detail("error", "absent", error_status_text(*error))});
      continue;
    }
    const std::string old_status = error_status_text(*old_error->second);
    const std::string new_status = error_status_text(*error);
    if (old_status != new_status) {
      changes.push_back(
          {"error-status-changed", location + where + "/status", change_detail("status", old_status, new_status)});
    }
    // The suffix is the error's own path without a "body" step, so a property of the body appears
    // as "/errors/not_found/reason".
    comparer.compare(error_body(*old_error->second), old_scope, error_body(*error), new_scope, Role::ERROR_BODY, where,
                     found, 0);
  }
  // The comparer knows nothing of operations, so its relative suffixes become full locations here.
  for (RelativeChange& change : found) {
    changes.push_back({std::move(change.code), location + change.suffix, std::move(change.detail)});
  }
}

// The map points into `operations`, which must outlive it and stay unmodified. Iterating it gives
// ascending ids, and this sets the order of the reports built from it.
std::map<std::string, const Operation*> operations_by_id(const std::vector<Operation>& operations) {
  std::map<std::string, const Operation*> by_id;
  for (const Operation& operation : operations) by_id[operation.operation_id] = &operation;  // later ones win
  return by_id;
}

}  // namespace

std::vector<OperationRename> find_operation_renames(const CompatibilityContracts& current,
                                                    const CompatibilityContracts& baseline) {
  const std::map<std::string, const Operation*> current_operations = operations_by_id(current.operations);
  const std::map<std::string, const Operation*> baseline_operations = operations_by_id(baseline.operations);
  // Route (method, path) to the ids found on one side only, ascending.
  using Route = std::pair<std::string, std::string>;
  // An id present on both sides is never a rename candidate, even if its route changed. `side` is
  // walked in ascending order, so each route's ids are already sorted for the pairing below.
  auto one_sided = [](const std::map<std::string, const Operation*>& side,
                      const std::map<std::string, const Operation*>& other) {
    std::map<Route, std::vector<std::string>> by_route;
    for (const auto& [id, operation] : side) {
      if (!other.contains(id)) by_route[{to_upper(operation->contract.method), operation->contract.path}].push_back(id);
    }
    return by_route;
  };
  const std::map<Route, std::vector<std::string>> gone = one_sided(baseline_operations, current_operations);
  const std::map<Route, std::vector<std::string>> added = one_sided(current_operations, baseline_operations);

  std::vector<OperationRename> renames;
  for (const auto& [route, old_ids] : gone) {
    auto new_ids = added.find(route);
    if (new_ids == added.end()) continue;
    // Pairs by position up to the shorter list. If a and b are gone from a route and only x was
    // added, a pairs with x and b stays unpaired.
    for (std::size_t index = 0; index < old_ids.size() && index < new_ids->second.size(); ++index) {
      renames.push_back({old_ids[index], new_ids->second[index]});
    }
  }
  // The pairs were collected in route order, so they are sorted again by current id. Each current
  // id occurs in at most one pair, so there are no ties.
  std::sort(renames.begin(), renames.end(),
            [](const OperationRename& a, const OperationRename& b) { return a.to < b.to; });
  return renames;
}

std::vector<CompatibilityChange> compare_contract_fields(const CompatibilityContracts& current,
                                                         const CompatibilityContracts& baseline,
                                                         const std::vector<OperationRename>& renames) {
  // Diagnostics from building the registries are dropped, as contract_reference_problem is the
  // function that reports unusable references.
  std::vector<ValidationDiagnostic> ignored;
  const NormalizedModelRegistry baseline_registry =
      build_normalized_model_registry(baseline.operations, baseline.shared_models, ignored);
  const NormalizedModelRegistry current_registry =
      build_normalized_model_registry(current.operations, current.shared_models, ignored);
  // One comparer serves all operations, so a model pair they share is walked once per role. It
  // refers to both registries, which must therefore be declared before it.
  FieldComparer comparer(baseline_registry, current_registry);

  const std::map<std::string, const Operation*> baseline_operations = operations_by_id(baseline.operations);
  std::map<std::string, std::string> renamed_from;
  for (const OperationRename& rename : renames) renamed_from.emplace(rename.to, rename.from);
  std::vector<CompatibilityChange> changes;
  for (const auto& [id, operation] : operations_by_id(current.operations)) {
    auto old_operation = baseline_operations.find(id);
    // A match by id comes first, and `renames` is consulted only for ids missing from the
    // baseline. An id with no match either way is skipped, and baseline operations without a
    // counterpart are not visited, so plain additions and removals are not reported here.
    if (old_operation == baseline_operations.end()) {
      auto from = renamed_from.find(id);
      if (from == renamed_from.end()) continue;
      old_operation = baseline_operations.find(from->second);
      if (old_operation == baseline_operations.end()) continue;
      // Added before compare_operation runs, so the rename precedes the other changes of its
      // operation.
      changes.push_back({"operation-renamed", "operation:" + id, change_detail("operation_id", from->second, id)});
    }
    compare_operation(*old_operation->second, *operation, comparer, changes);
  }
  return changes;
}

// Runs the semantic validation of the shared models and returns the first finding of the four
// kinds tested below, in the order the validation gives them. Findings of other kinds do not stop
// a comparison and are passed over.
std::optional<std::string> contract_reference_problem(const CompatibilityContracts& contracts) {
  for (const ValidationDiagnostic& finding :
       validate_shared_model_semantics(contracts.operations, {}, contracts.shared_models)) {
    if (finding.code == SEMANTIC_MISSING_MODEL_REFERENCE || finding.code == SEMANTIC_AMBIGUOUS_MODEL_REFERENCE ||
        finding.code == SEMANTIC_SCOPE_LEAK || finding.code == SEMANTIC_CONTRACT_REFERENCE_CYCLE) {
      return finding.message + " at " + finding.location;
    }
  }
  return std::nullopt;
}

}  // namespace tembro
