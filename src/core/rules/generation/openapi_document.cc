/*
 * Turns contract operations into an OpenAPI 3.0.3 document, either as one Value or directly as
 * compact JSON text. An operation is first made into a registry entry, then into an OperationDoc
 * whose schemas are converted to what Python would read back from the generated literals, and
 * finally into a member of a path. Shared models and the local models of operations become
 * components, and references between them are resolved by name within the scope of one operation.
 * Both output routes are put together from the same four steps, routes(), head(), operation() and
 * tail(), so a change to the order of members in one route has to be made in the other.
 */
#include "core/rules/generation/openapi_document.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/models/errors.h"
#include "core/models/python_text.h"
#include "core/parallel/in_parallel.h"
#include "core/rules/contracts/auth_mode.h"
#include "core/rules/generation/fingerprints.h"
#include "core/rules/generation/naming.h"
#include "core/rules/generation/python_literal.h"
#include "core/rules/generation/schema_terms.h"
#include "core/rules/schema/model_index.h"
#include "core/text/document_text.h"
#include "core/text/unicode.h"

namespace tembro {
namespace {

// The schema code relies on this being 3.0: null is expressed with `nullable`, and members beside
// a `$ref` are wrapped in `allOf`. Another version needs changes in openapi_type and
// openapi_schema as well.
constexpr std::string_view OPENAPI_VERSION = "3.0.3";
// Written by reference() and cut off again by plain(), so both must agree on it.
constexpr std::string_view REF_PREFIX = "#/components/schemas/";
constexpr std::string_view JSON_MEDIA_TYPE = "application/json";

Value text(std::string_view value) { return Value::text(std::string(value)); }

// Two different keys can end up with the same text, for example the integer 404 and the text
// "404". Callers that store the result in a Dict then keep the later value.
std::string key_text(const Value& key) { return key.is_text() ? key.as_text() : python_str(key); }

// A mapping under construction that behaves as a Python dict: assigning an
// existing key replaces its value in place.
class Dict {
 public:
  // The index holds positions and not addresses, because entries_ may move its elements as it
  // grows. Setting a, b and then a again leaves a in first place with the newer value.
  void set(std::string_view key, Value value) {
    auto [found, added] = index_.try_emplace(std::string(key), entries_.size());
    if (added) {
      entries_.emplace_back(text(key), std::move(value));
    } else {
      entries_[found->second].second = std::move(value);
    }
  }
  /// Sets the key only when absent (dict.setdefault).
  void set_default(std::string_view key, Value value) {
    if (!contains(key)) set(key, std::move(value));
  }
  bool contains(std::string_view key) const { return index_.count(std::string(key)) != 0; }
  // The pointer leads into entries_, so it is good only until a new key is set or take() is
  // called.
  const Value* find(std::string_view key) const {
    auto found = index_.find(std::string(key));
    return found == index_.end() ? nullptr : &entries_[found->second].second;
  }
  bool empty() const { return entries_.empty(); }
  // The index is emptied together with the entries, since its positions would otherwise refer to
  // values that have been moved out.
  Value take() {
    index_.clear();
    return Value::map(std::move(entries_));
  }

 private:
  ValueEntries entries_;
  std::unordered_map<std::string, std::size_t> index_;
};

// The data as the generated module holds it once Python has read the literal
// it was written as. Keys become text; a key repeated after that keeps its
// first place and its last value, as in a dict display. `sorted` orders the
// keys by code point (the canonical literal); otherwise they keep their order.
// Containers at max_depth are the text "<truncated>", as the literal writes them.
Value as_read_back(const Value& value, bool sorted, int depth, int max_depth) {
  // Scalars are converted at any depth; only containers are subject to the depth limit.
  switch (value.kind()) {
    case ValueKind::Null:
    case ValueKind::Bool:
    case ValueKind::Float:
    case ValueKind::Text:
      return value;
    case ValueKind::Int:
      // Templates hold integers beyond 64 bits as floats.
      return sorted || value.int_fits_64() ? value : Value::real(value.int_as_double());
    case ValueKind::Date:
      return Value::text(iso_date_text(value.as_date()));
    case ValueKind::Timestamp:
      // The canonical literal puts "T" between date and time, the contract literal a space.
      return Value::text(iso_timestamp_text(value.as_timestamp(), sorted ? 'T' : ' '));
    case ValueKind::Bytes:
      return sorted ? Value::text(python_str(value)) : Value::text(value.as_bytes());
    case ValueKind::List:
    case ValueKind::Set: {
      // The root has depth 0, so with a max_depth of 2 a list within a list is kept and a
      // container inside that one becomes the text.
      if (depth >= max_depth) return text("<truncated>");
      ValueList items;
      items.reserve(value.size());
      for (const Value& item : value.items()) items.push_back(as_read_back(item, sorted, depth + 1, max_depth));
      return Value::list(std::move(items));
    }
    case ValueKind::Map: {
      if (depth >= max_depth) return text("<truncated>");
      // Holds pointers into `value`, so sorting moves only keys and addresses and each item is
      // converted once, afterwards.
      std::vector<std::pair<std::string, const Value*>> members;
      members.reserve(value.size());
      for (const auto& [key, item] : value.entries()) members.emplace_back(key_text(key), &item);
      if (sorted) {
        // The sort must be stable: when two keys share one text they have to stay in source order,
        // so that out.set below lets the later one win. Comparing the bytes of UTF-8 text gives
        // code point order.
        std::stable_sort(members.begin(), members.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
      }
      Dict out;
      for (const auto& [key, item] : members) out.set(key, as_read_back(*item, sorted, depth + 1, max_depth));
      return out.take();
    }
  }
  return value;
}

/// What Python reads back from stable_python_literal(value).
Value from_literal(const Value& value) { return as_read_back(value, true, 0, PYTHON_LITERAL_MAX_DEPTH); }

/// What Python reads back from the operation map's literal of a contract value
/// (keys in contract order, no depth limit).
Value from_contract_literal(const Value& value) { return as_read_back(value, false, 0, INT32_MAX); }

// A missing key yields one shared null instead of a null pointer, so callers can test the value
// directly. A key that is present yields a reference into `map`, not a copy.
const Value& member(const Value& map, std::string_view key) {
  static const Value none;
  const Value* found = map.find(key);
  return found != nullptr ? *found : none;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool is_text_ref(const Value& value) { return value.is_text() && starts_with(value.as_text(), "$"); }

bool is_text_equal(const Value& value, std::string_view expected) {
  return value.is_text() && value.as_text() == expected;
}

Value list_of(ValueList items) { return Value::list(std::move(items)); }

// OpenAPI 3.0 does not allow an empty `required` list, so callers pass at least one name. The
// order of the three members is part of the output.
Value object_schema(ValueEntries properties, ValueList required) {
  return Value::map({{text("type"), text("object")},
                     {text("properties"), Value::map(std::move(properties))},
                     {text("required"), list_of(std::move(required))}});
}

/// The OpenAPI 3.0 type of a contract type. 3.0 has no null type: a null is a
/// nullable string whose only value is null.
std::string_view openapi_type(std::string_view contract_type) {
  return contract_type == "null" ? std::string_view("string") : contract_type;
}

Value string_schema() { return Value::map({{text("type"), text("string")}}); }

/// The bodies of the answers the application gives on its own, by status:
/// an unreadable body (400), a missing or rejected token (401), a request that
/// breaks the contract (422) and a missing handler (501).
Value own_schema(std::string_view status) {
  // The answer is a list of problems, each with a location, a message and a type. The items of
  // `loc` have an empty schema, which accepts any value, so names and list positions both fit.
  if (status == "422") {
    const Value problem =
        object_schema({{text("loc"), Value::map({{text("type"), text("array")}, {text("items"), Value::map({})}})},
                       {text("msg"), string_schema()},
                       {text("type"), string_schema()}},
                      {text("loc"), text("msg"), text("type")});
    return object_schema({{text("detail"), Value::map({{text("type"), text("array")}, {text("items"), problem}})}},
                         {text("detail")});
  }
  if (status == "501") {
    return object_schema({{text("detail"), string_schema()}, {text("operation_id"), string_schema()}},
                         {text("detail"), text("operation_id")});
  }
  // Statuses 400 and 401 share this form, and any status not handled above would get it too.
  return object_schema({{text("detail"), string_schema()}}, {text("detail")});
}

/// What a declared error without a body answers: its code.
Value bodiless_error_schema(const Value& code) {
  // The one-value enum ties the schema to its error: for the code NOT_FOUND only {"code":
  // "NOT_FOUND"} fits the property. That keeps the options apart when several errors of one status
  // are joined in a oneOf.
  return object_schema(
      {{text("code"), Value::map({{text("type"), text("string")}, {text("enum"), list_of({text(key_text(code))})}})}},
      {text("code")});
}

/// A copy of the mapping with `key` set to `value`, in place when present.
Value with_member(const Value& map, std::string_view key, Value value) {
  // Works on a copy, so the mapping passed in stays as it was. A key that is not there yet goes to
  // the end.
  Dict out;
  for (const auto& [k, v] : map.entries()) out.set(key_text(k), v);
  out.set(key, std::move(value));
  return out.take();
}

/// One operation as the documentation module describes it.
struct OperationDoc {
  // Kept as the registry gives it, whereas the schema members below have been through
  // from_literal.
  Value entry;  // the registry entry
  std::string operation_id;
  Value response_schema;
  Value response_example;
  Value request_path;
  Value request_query;
  Value request_body;
  Value error_schemas;
  Value deprecated_since_release;
};

// The schema pointer does not own its model. `scope` is the operation whose local models the
// references inside that schema may use; it is absent for a shared model.
struct ModelTarget {
  std::string component;
  const Value* schema;
  std::optional<std::string> scope;
};

// The constructor fills every member and the building methods are const. build_text depends on
// this, since it runs operation() for several operations at the same time; a cache added here
// would need its own locking.
class DocumentBuilder {
 public:
  DocumentBuilder(const OpenApiDocumentInput& input)
      : shared_(from_literal(input.shared_components)),
        security_by_mode_(from_literal(AUTH_SECURITY_BY_MODE)),
        include_extensions_(input.include_extensions) {
    // Built from the converted copy rather than from the input, so resolve_model works on the same
    // keys and values that tail() writes out as components.
    index_ = ModelIndex(shared_);
    for (const Operation& operation : *input.operations) {
      // Operations without local models get no entry, and resolve_model then looks among the
      // shared models only.
      if (operation.contract.local_models.size() == 0) continue;
      local_models_[operation.operation_id] = from_contract_literal(operation.contract.local_models);
    }
    // The operations, deprecations, segment index and fingerprints are held by pointer, so what
    // they point to must outlive the builder.
    input_ = input;
  }

  /// The document as a value.
  Value build() const {
    ValueEntries path_entries;
    for (const auto& [path, methods] : routes()) {
      Dict operations;
      for (const auto& [method, index] : methods) operations.set(method, operation(doc_for(index)));
      path_entries.emplace_back(text(path), operations.take());
    }
    ValueEntries document = head();
    document.emplace_back(text("paths"), Value::map(std::move(path_entries)));
    for (auto& entry : tail()) document.push_back(std::move(entry));
    return Value::map(std::move(document));
  }

  /// The document's compact JSON, written an operation at a time: the text of
  /// build(), without the whole document held as a value.
  std::string build_text() const {
    std::string out = "{";
    // An `out` longer than one character already holds a member after the opening brace, so a
    // comma is due. This saves a separate flag for the first member.
    auto member_text = [&](const Value& key, const std::string& value_text) {
      if (out.size() > 1) out += ',';
      out += to_compact_json(key);
      out += ':';
      out += value_text;
    };
    for (const auto& [key, value] : head()) member_text(key, to_compact_json(value));
    if (out.size() > 1) out += ',';
    out += to_compact_json(text("paths"));
    out += ":{";
    // Every operation's text is made on its own, on every core, a few hundred
    // at a time, and written in path order.
    struct Item {
      const std::string* path;
      const std::string* method;
      std::size_t index;
      bool first;
      bool last;
    };
    // Kept in a named variable because the items below point at its path and method strings.
    const auto all_routes = routes();
    std::vector<Item> items;
    for (const auto& [path, methods] : all_routes) {
      for (std::size_t m = 0; m < methods.size(); ++m) {
        // The flags mark where a path's object opens and closes. A path with get and post gives
        // two items: the first opens the object, the second closes it, and a path with a single
        // method does both.
        items.push_back({&path, &methods[m].first, methods[m].second, m == 0, m + 1 == methods.size()});
      }
    }
    // Limits how many finished operation texts are held beside `out`. With 600 operations the
    // rounds have 256, 256 and 88.
    constexpr std::size_t AT_A_TIME = 256;
    std::vector<std::string> texts;
    for (std::size_t from = 0; from < items.size(); from += AT_A_TIME) {
      const std::size_t count = std::min(AT_A_TIME, items.size() - from);
      // All slots exist before the parallel step, so each task writes only to its own string and
      // the vector never grows meanwhile.
      texts.assign(count, std::string());
      // The tasks may finish in any order; the loop after this one restores path order by reading
      // the slots by number.
      in_parallel(count, [&](std::size_t k) { texts[k] = to_compact_json(operation(doc_for(items[from + k].index))); });
      for (std::size_t k = 0; k < count; ++k) {
        const Item& item = items[from + k];
        if (item.first) {
          // Counts from the start of all items and not of this round, because the first path of a
          // later round needs a comma as well. A path split between rounds still joins up: if item
          // 255 is its get and item 256 its post, the post is not `first` and gets only the comma.
          if (from + k > 0) out += ',';
          out += to_compact_json(text(*item.path));
          out += ":{";
        } else {
          out += ',';
        }
        out += to_compact_json(text(*item.method));
        out += ':';
        out += texts[k];
        if (item.last) out += '}';
      }
    }
    out += '}';
    // The paths are already written, so the comma test in member_text puts a separator before the
    // first of these.
    for (const auto& [key, value] : tail()) member_text(key, to_compact_json(value));
    out += '}';
    return out;
  }

 private:
  /// Each path in the order its first operation comes, with its operations by
  /// method; a method met again on a path keeps its place and takes the later operation.
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::size_t>>>> routes() const {
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::size_t>>>> paths;
    std::unordered_map<std::string, std::size_t> path_index;
    for (std::size_t i = 0; i < input_.operations->size(); ++i) {
      const EndpointContract& contract = (*input_.operations)[i].contract;
      // The size before insertion is the position the new path will take, so the index and the
      // vector stay in step.
      auto [found, added] = path_index.try_emplace(contract.path, paths.size());
      if (added) paths.emplace_back(contract.path, std::vector<std::pair<std::string, std::size_t>>());
      auto& methods = paths[found->second].second;
      // Methods are compared in lower case, the form OpenAPI uses for its keys, so "GET" and "get"
      // on one path are the same entry.
      const std::string method = to_lower(contract.method);
      auto same =
          std::find_if(methods.begin(), methods.end(), [&](const auto& entry) { return entry.first == method; });
      if (same != methods.end()) {
        // For GET /a, GET /b and get /a, numbered 0 to 2, the result is /a with get as 2, then /b
        // with get as 1. Operation 0 does not appear among the paths.
        same->second = i;
      } else {
        methods.emplace_back(method, i);
      }
    }
    return paths;
  }

  /// The operation as the documentation module describes it.
  OperationDoc doc_for(std::size_t i) const {
    const Operation& operation = (*input_.operations)[i];
    // Given fingerprints are matched by position, so that list must run parallel to the
    // operations. Without it the fingerprint is computed here, once per documented operation.
    const std::string fingerprint =
        input_.fingerprints != nullptr ? (*input_.fingerprints)[i] : contract_fingerprint(operation);
    return operation_doc(
        registry_entry_without_literals(operation, *input_.deprecated_operations, *input_.segment_index, fingerprint));
  }

  /// The members before the paths.
  ValueEntries head() const {
    return {
        {text("openapi"), text(OPENAPI_VERSION)},
        {text("info"), Value::map({{text("title"), text("Generated API")}, {text("version"), text("1.0.0")}})},
        // Paths are relative to wherever the application is served from.
        {text("servers"), list_of({Value::map({{text("url"), text("/")}})})},
    };
  }

  /// The members after the paths: the components and the extensions.
  ValueEntries tail() const {
    Dict schemas;
    // The empty scope means that references inside a shared model are looked up among shared
    // models only, whichever operation uses it.
    for (const auto& [name, model] : shared_.entries()) schemas.set(name.as_text(), openapi_schema(model, {}));
    for (const auto& [operation_id, models] : local_models_) {
      for (const auto& [name, model] : models.entries()) {
        // The name "{operation_id}.{name}" must be the one resolve_model builds for a local model,
        // or the references would lead nowhere. If a shared model already has exactly that name,
        // the shared one stays.
        schemas.set_default(operation_id + "." + name.as_text(), openapi_schema(model, operation_id));
      }
    }
    Dict security_schemes;
    for (const auto& [mode, requirements] : security_by_mode_.entries()) {
      for (const Value& requirement : requirements.items()) {
        for (const auto& [scheme, scopes] : requirement.entries()) {
          // Every scheme named by a mode is described as HTTP bearer; `bearerAuth` is the one that
          // the bearer mode brings. A mode with a different kind of scheme would need a case of
          // its own here.
          security_schemes.set(key_text(scheme),
                               Value::map({{text("type"), text("http")}, {text("scheme"), text("bearer")}}));
        }
      }
    }
    ValueEntries document{
        {text("components"),
         Value::map({{text("schemas"), schemas.take()}, {text("securitySchemes"), security_schemes.take()}})},
    };
    if (include_extensions_) {
      ValueList modes;
      for (std::string_view mode : SUPPORTED_AUTH_MODES) modes.push_back(text(mode));
      document.emplace_back(text("x-tembro-supported-auth-modes"), list_of(std::move(modes)));
      document.emplace_back(text("x-tembro-default-auth-mode"), text(DEFAULT_AUTH_MODE));
    }
    return document;
  }

  // Takes the entry by value and needs no builder state. Each part is converted separately, so the
  // depth limit of the literal is counted from the root of that part and not from the entry.
  static OperationDoc operation_doc(Value entry) {
    OperationDoc doc;
    doc.operation_id = key_text(member(entry, "operation_id"));
    const Value& response_schema = member(entry, "response_schema");
    doc.response_schema = from_literal(response_schema);
    // The example is read from the schema before conversion and converted on its own, so its depth
    // starts again at 0. Without an example the value is null, which media() leaves out.
    doc.response_example = from_literal(schema_example(response_schema).value_or(Value()));
    const Value& request = member(entry, "request");
    doc.request_path = from_literal(member(request, "path"));
    doc.request_query = from_literal(member(request, "query"));
    doc.request_body = from_literal(member(request, "body"));
    doc.error_schemas = from_literal(member(entry, "error_schemas"));
    doc.deprecated_since_release = from_literal(member(entry, "deprecated_since_release"));
    // Must stay last: response_schema and request are references into `entry`.
    doc.entry = std::move(entry);
    return doc;
  }

  /// Component name, schema and scope of a referenced model. A qualified name
  /// names a shared model; in an operation's scope its local models hide shared
  /// models of the same short name; a short name must name exactly one shared model.
  std::optional<ModelTarget> resolve_model(const Value& ref, const std::optional<std::string>& scope) const {
    const Value* locals = nullptr;
    if (scope) {
      auto local = local_models_.find(*scope);
      if (local != local_models_.end()) locals = &local->second;
    }
    const std::optional<ResolvedModel> found = index_.resolve_name(model_reference_name(ref), locals);
    // The callers differ in how they treat this: reference() writes a schema with only a
    // description, while resolved() goes on with an empty mapping.
    if (!found) return std::nullopt;
    // Local models are looked up only when `scope` has a value, which is what makes the
    // dereference possible here.
    if (found->local_models != nullptr) return ModelTarget{*scope + "." + found->name, found->schema, scope};
    return ModelTarget{found->name, found->schema, std::nullopt};
  }

  /// The schema behind references at the top of `schema`, with its scope.
  std::pair<Value, std::optional<std::string>> resolved(Value schema, std::optional<std::string> scope) const {
    // The scope belongs to the key because the same short name can mean different models in
    // different operations.
    std::set<std::pair<std::string, std::optional<std::string>>> seen;
    while (true) {
      // Brings the shorthand "$Name" into the mapping form, so the rest of the loop has one form
      // to handle. Other members beside a `$ref` play no part in following it.
      if (is_text_ref(schema)) schema = Value::map({{text("$ref"), schema}});
      if (!schema.is_map() || schema.find("$ref") == nullptr) return {schema, scope};
      const Value ref = *schema.find("$ref");
      auto key = std::make_pair(model_reference_name(ref), scope);
      const std::optional<ModelTarget> target = resolve_model(ref, scope);
      // An unknown model and a cycle both end in an empty mapping. If A refers to B and B back to
      // A, the second visit to A finds its key in `seen` and the loop stops.
      if (!target || seen.count(key) != 0) return {Value::map({}), scope};
      seen.insert(std::move(key));
      schema = *target->schema;
      // Moving on to a shared model drops the scope, so from then on the operation's local models
      // no longer hide shared ones.
      scope = target->scope;
    }
  }

  /// A value outside schema positions with texts that were turned into references restored.
  static Value plain(const Value& value) {
    if (value.is_map()) {
      const Value* ref = value.find("$ref");
      // Only a mapping with `$ref` as its single member is turned back: {"$ref":
      // "#/components/schemas/Money"} becomes "$Money". With other members beside it, it is copied
      // as ordinary data.
      if (value.size() == 1 && ref != nullptr && ref->is_text() && starts_with(ref->as_text(), REF_PREFIX)) {
        return Value::text("$" + ref->as_text().substr(REF_PREFIX.size()));
      }
      ValueEntries entries;
      entries.reserve(value.size());
      for (const auto& [key, item] : value.entries()) entries.emplace_back(key, plain(item));
      return Value::map(std::move(entries));
    }
    if (value.is_list()) {
      ValueList items;
      items.reserve(value.size());
      for (const Value& item : value.items()) items.push_back(plain(item));
      return list_of(std::move(items));
    }
    return value;
  }

  Value reference(const Value& ref, const std::optional<std::string>& scope) const {
    const std::optional<ModelTarget> target = resolve_model(ref, scope);
    if (!target) {
      // An unresolved name does not stop the build. The resulting schema has no constraints and
      // accepts anything, with the name kept in its description.
      return Value::map(
          {{text("description"), text("Unresolved model reference '" + model_reference_name(ref) + "'.")}});
    }
    return Value::map({{text("$ref"), text(std::string(REF_PREFIX) + target->component)}});
  }

  /// A contract schema node in OpenAPI 3.0 form, references pointing at components.
  Value openapi_schema(const Value& node, const std::optional<std::string>& scope) const {
    // A text that is not a reference, like any other node that is not a mapping, becomes the empty
    // schema, which accepts every value.
    if (node.is_text()) return is_text_ref(node) ? reference(node, scope) : Value::map({});
    if (!node.is_map()) return Value::map({});
    if (const Value* ref = node.find("$ref")) {
      Value target = reference(*ref, scope);
      ValueEntries extra;
      // Only these two members survive beside a reference. `required` is read by the enclosing
      // object instead.
      for (std::string_view key : {"description", "nullable"}) {
        const Value* found = node.find(key);
        if (found != nullptr && !found->is_null()) extra.emplace_back(text(key), plain(*found));
      }
      if (extra.empty()) return target;
      // `nullable` counts only beside a `type`: the referenced model's.
      if (!member(node, "nullable").is_null()) {
        const Value& model_type = member(resolved(Value::map({{text("$ref"), *ref}}), scope).first, "type");
        if (model_type.is_text()) extra.emplace_back(text("type"), text(openapi_type(model_type.as_text())));
      }
      // In OpenAPI 3.0 members next to a `$ref` are ignored, so the reference moves into an
      // `allOf`. {"$ref": "$Money", "description": "Total"} becomes {"allOf": [{"$ref":
      // "#/components/schemas/Money"}], "description": "Total"}.
      extra.insert(extra.begin(), {text("allOf"), list_of({std::move(target)})});
      return Value::map(std::move(extra));
    }
    Dict schema;
    for (const auto& [key_value, value] : node.entries()) {
      const std::string key = key_text(key_value);
      // Contracts mark `required` on the property itself, while OpenAPI lists the names on the
      // enclosing object. The mark is dropped here and gathered by the `properties` branch of the
      // parent. A property that is itself named "required" is not affected, as property names do
      // not pass through this test.
      if (key == "required") continue;
      if (key == "properties" && value.is_map()) {
        Dict properties;
        ValueList required;
        for (const auto& [name, prop] : value.entries()) {
          properties.set(key_text(name), openapi_schema(prop, scope));
        }
        for (const auto& [name, prop] : value.entries()) {
          // Reads the contract's own property, because the converted one has already lost its
          // `required` mark.
          if (prop.is_map() && is_contract_yes(member(prop, "required"))) required.push_back(text(key_text(name)));
        }
        schema.set("properties", properties.take());
        // Left out when no property is required, since OpenAPI 3.0 does not permit an empty list.
        if (!required.empty()) schema.set("required", list_of(std::move(required)));
      } else if (key == "items") {
        schema.set("items", openapi_schema(value, scope));
      } else if (key == "type" && is_text_equal(value, "null")) {
        // {"type": "null"} becomes {"type": "string", "nullable": true, "enum": [null]}, which
        // leaves null as the only value.
        schema.set("type", text(openapi_type("null")));
        schema.set("nullable", Value::boolean(true));
        schema.set("enum", list_of({Value()}));
      } else {
        // Other keywords are copied as data: schemas nested in them are not converted, and
        // references in them go back to their "$Name" text.
        schema.set(key, plain(value));
      }
    }
    return schema.take();
  }

  void append_parameters(ValueList& out, const Value& fragment, std::string_view where,
                         const std::string& scope) const {
    // The section may itself be a reference to a model. Its properties are then converted in the
    // scope of that model, which can differ from the operation's.
    const auto [schema, model_scope] = resolved(fragment, scope);
    const Value* properties = schema.is_map() ? schema.find("properties") : nullptr;
    if (properties == nullptr || !properties->is_map()) return;
    for (const auto& [name, prop] : properties->entries()) {
      Dict parameter;
      // Each top-level property of the section becomes one parameter; nested properties stay
      // inside its schema.
      parameter.set("name", text(key_text(name)));
      parameter.set("in", text(where));
      parameter.set("required",
                    Value::boolean(where == "path" || (prop.is_map() && is_contract_yes(member(prop, "required")))));
      const Value parameter_schema = openapi_schema(prop, model_scope);
      parameter.set("schema", parameter_schema);
      if (prop.is_map() && member(prop, "description").is_text()) {
        parameter.set("description", member(prop, "description"));
      }
      if (where == "query" && is_text_equal(member(parameter_schema, "type"), "array")) {
        // Says that a list is sent by repeating the name: `tags` with the values a and b is
        // written tags=a&tags=b.
        parameter.set("style", text("form"));
        parameter.set("explode", Value::boolean(true));
      }
      out.push_back(parameter.take());
    }
  }

  Value media(const Value& schema, const std::string& scope, const Value& example) const {
    ValueEntries entries{{text("schema"), openapi_schema(schema, scope)}};
    // A null example counts as no example.
    if (!example.is_null()) entries.emplace_back(text("example"), plain(example));
    return Value::map(std::move(entries));
  }

  Value error_media(const Value& error, const std::string& scope) const {
    const Value& example = member(error, "example");
    const Value& body = member(error, "body");
    const Value& code = member(error, "code");
    // An error with an example but no body gets the empty schema here, because openapi_schema
    // turns a null node into one.
    if (!example.is_null()) return media(body, scope, example);
    if (is_truthy(body)) {
      // Raised without a body, an error that declares no example answers its code.
      return Value::map(
          {{text("schema"),
            Value::map({{text("oneOf"), list_of({openapi_schema(body, scope), bodiless_error_schema(code)})}})}});
    }
    return Value::map({{text("schema"), bodiless_error_schema(code)}});
  }

  Value responses(const OperationDoc& doc) const {
    const std::string& scope = doc.operation_id;
    const Value& status_value = member(doc.entry, "response_status");
    // A status that is not an integer counts as 0 and so gets no content.
    const std::int64_t status = status_value.is_int() ? status_value.as_int() : 0;
    ValueEntries success{{text("description"), member(doc.entry, "description")}};
    // HTTP gives no body to 1xx, 204 and 304 answers, so these are documented by their description
    // alone.
    if (status >= 200 && status != 204 && status != 304) {
      success.emplace_back(text("content"), Value::map({{text(key_text(member(doc.entry, "response_media_type"))),
                                                         media(doc.response_schema, scope, doc.response_example)}}));
    }
    Dict out;
    out.set(status_value.int_decimal(), Value::map(std::move(success)));

    // The ordered map writes error statuses in ascending order, while the errors of one status
    // keep their contract order. The pointers lead into doc.error_schemas.
    std::map<std::int64_t, std::vector<const Value*>> by_status;
    for (const Value& error : doc.error_schemas.items()) {
      by_status[member(error, "http_status").as_int()].push_back(&error);
    }
    for (const auto& [error_status, group] : by_status) {
      Value error_content;
      if (group.size() == 1) {
        error_content = error_media(*group.front(), scope);
      } else {
        ValueList options;
        Dict examples;
        for (const Value* error : group) {
          // Takes only the schema; the single `example` that error_media may add is collected
          // under `examples` instead, as OpenAPI does not allow both in one media type.
          options.push_back(member(error_media(*error, scope), "schema"));
          const Value& example = member(*error, "example");
          if (!example.is_null()) {
            // Examples are named by error code, so of two errors with the same code and status the
            // later example remains.
            examples.set(key_text(member(*error, "code")), Value::map({{text("value"), plain(example)}}));
          }
        }
        ValueEntries entries{{text("schema"), Value::map({{text("oneOf"), list_of(std::move(options))}})}};
        if (!examples.empty()) entries.emplace_back(text("examples"), examples.take());
        error_content = Value::map(std::move(entries));
      }
      std::string codes;
      for (const Value* error : group) {
        if (!codes.empty()) codes += ", ";
        codes += key_text(member(*error, "code"));
      }
      out.set(std::to_string(error_status),
              Value::map({{text("description"), text(codes)},
                          {text("content"), Value::map({{text(JSON_MEDIA_TYPE), std::move(error_content)}})}}));
    }

    const bool has_request = is_truthy(doc.request_path) || is_truthy(doc.request_query) || is_truthy(doc.request_body);
    // The answers the application gives by itself, with the condition under which each can occur.
    // They are merged after the declared errors, so that a shared status can be recognised.
    const struct {
      std::string_view status;
      bool applies;
      std::string_view description;
    } own[] = {
        {"400", is_truthy(doc.request_body), "The body is not JSON that can be read."},
        {"401", is_text_equal(member(doc.entry, "auth"), AUTH_MODE_BEARER), "Missing or rejected bearer token."},
        {"422", has_request, "The request does not match the contract."},
        {"501", true, "No handler is registered for the operation."},
    };
    for (const auto& [own_status, applies, description] : own) {
      if (!applies) continue;
      const Value* declared = out.find(own_status);
      if (declared == nullptr) {
        out.set(own_status,
                Value::map(
                    {{text("description"), text(description)},
                     {text("content"),
                      Value::map({{text(JSON_MEDIA_TYPE), Value::map({{text("schema"), own_schema(own_status)}})}})}}));
        continue;
      }
      // A declared error shares the status with the application's own answer:
      // either body can come back.
      const Value& content = member(*declared, "content");
      const Value* declared_media = content.find(JSON_MEDIA_TYPE);
      if (declared_media == nullptr || !declared_media->is_map()) {
        // Declared errors are written with JSON content above, so this point is reached only when
        // the success response itself has one of these statuses with another media type.
        throw InvalidValueError("Operation '" + doc.operation_id + "': status " + std::string(own_status) +
                                " has no application/json answer to document beside its own.");
      }
      const Value& schema = member(*declared_media, "schema");
      ValueList options;
      // A schema that is nothing but a oneOf is opened up, to avoid nesting one in another. A
      // declared 422 error with a body and no example already has two options, the body and the
      // code, and ends up with three.
      if (schema.is_map() && schema.size() == 1 && schema.find("oneOf") != nullptr) {
        for (const Value& option : member(schema, "oneOf").items()) options.push_back(option);
      } else {
        options.push_back(schema);
      }
      options.push_back(own_schema(own_status));
      const Value new_media =
          with_member(*declared_media, "schema", Value::map({{text("oneOf"), list_of(std::move(options))}}));
      // The first letter is lowered to continue the sentence: the code INVALID at 422 reads
      // "INVALID; or the request does not match the contract."
      std::string joined = key_text(member(*declared, "description")) + "; or " +
                           std::string(1, static_cast<char>(std::tolower(description.front()))) +
                           std::string(description.substr(1));
      // The new value is complete before out.set replaces the old one, which `declared`, `content`
      // and `schema` still refer to.
      Value updated = with_member(*declared, "content", with_member(content, JSON_MEDIA_TYPE, new_media));
      out.set(own_status, with_member(updated, "description", text(joined)));
    }
    return out.take();
  }

  Value operation(const OperationDoc& doc) const {
    const std::string& scope = doc.operation_id;
    const Value& entry = doc.entry;
    const Value& description = member(entry, "description");
    ValueEntries out{
        {text("operationId"), text(doc.operation_id)},
        {text("summary"), text(openapi_summary(description.is_text() ? description.as_text() : "", doc.operation_id))},
        {text("description"), description},
        {text("tags"), list_of({member(entry, "domain")})},
    };
    ValueList parameters;
    // Path parameters come before query parameters, and the order shows in the output.
    append_parameters(parameters, doc.request_path, "path", scope);
    append_parameters(parameters, doc.request_query, "query", scope);
    if (!parameters.empty()) out.emplace_back(text("parameters"), list_of(std::move(parameters)));
    if (is_truthy(doc.request_body)) {
      out.emplace_back(text("requestBody"),
                       Value::map({{text("required"), Value::boolean(true)},
                                   {text("content"),
                                    Value::map({{text(JSON_MEDIA_TYPE), media(doc.request_body, scope, Value())}})}}));
    }
    out.emplace_back(text("responses"), responses(doc));
    // An operation open to anyone says so with an empty list rather than by
    // leaving the requirement out.
    const Value* security = security_by_mode_.find(key_text(member(entry, "auth")));
    // The mode bearer gives [{"bearerAuth": []}], while public has no entry and gives [].
    out.emplace_back(text("security"), security != nullptr && is_truthy(*security) ? *security : list_of({}));
    if (is_text_equal(member(entry, "deprecation_status"), DEPRECATION_STATUS_DEPRECATED)) {
      out.emplace_back(text("deprecated"), Value::boolean(true));
    }
    if (include_extensions_) {
      out.emplace_back(text("x-tembro-intent"), member(entry, "intent"));
      out.emplace_back(text("x-tembro-access-pattern"), member(entry, "access_pattern"));
      out.emplace_back(text("x-tembro-response-body-mode"), member(entry, RESPONSE_BODY_MODE_KEY));
      // Uses the contract form, so key order is kept and no depth limit applies, unlike the
      // schemas in OperationDoc.
      out.emplace_back(text("x-tembro-error-codes"), from_contract_literal(member(entry, "error_codes")));
      out.emplace_back(text("x-tembro-contract-fingerprint"), member(entry, "contract_fingerprint"));
      out.emplace_back(text("x-tembro-deprecated-since-release"), doc.deprecated_since_release);
    }
    return Value::map(std::move(out));
  }

  Value shared_;
  Value security_by_mode_;
  bool include_extensions_;
  ModelIndex index_;
  // Keyed by operation id. Being ordered, it makes the sequence of local components in tail()
  // follow the ids and not the order of the contracts.
  std::map<std::string, Value> local_models_;
  // Operations, deprecations and segment index are dereferenced unchecked and must be set; only
  // the fingerprints may be null.
  OpenApiDocumentInput input_;
};

}  // namespace

std::string openapi_summary(std::string_view description, std::string_view operation_id) {
  std::string_view line = trim(description);
  // The first trim removes leading blank lines, so that the first line has text; this one removes
  // what is left at its end, such as a carriage return. Without a line break the whole description
  // is taken.
  line = trim(line.substr(0, line.find('\n')));
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    const char c = line[i];
    const char next = line[i + 1];
    // A sentence ends only where a blank follows, so "Uses v1.2 of the format" stays whole, while
    // "Lists users. Paged." becomes "Lists users."
    if ((c == '.' || c == '!' || c == '?') && (next == ' ' || next == '\t')) {
      line = line.substr(0, i + 1);
      break;
    }
  }
  // A blank description leaves an empty line, and the operation id takes its place so that the
  // summary is not empty.
  return std::string(line.empty() ? operation_id : line);
}

Value build_openapi_document(const OpenApiDocumentInput& input) { return DocumentBuilder(input).build(); }

std::string openapi_document_text(const Value& document) { return to_compact_json(document) + "\n"; }

std::string openapi_document_text(const OpenApiDocumentInput& input) {
  // Ends with the same line break as the overload for a finished document, so both routes give the
  // same text for the same input.
  return DocumentBuilder(input).build_text() + "\n";
}

}  // namespace tembro
