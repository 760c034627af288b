/*
 * Describes generated Python model modules as value records that hold classes, aliases and
 * imports, worked out from contracts and shared components. shared_model_names has to run first,
 * as its names and index feed the other builders. A ModuleWriter is made for one module: type_of
 * and bare_type recurse through a schema and return a type text, and along the way they add the
 * classes, aliases and imports this text relies on. record comes last, since it derives the
 * remaining imports from what was collected. route_parameters borrows a writer for its type texts
 * and builds its own result.
 */
#include "core/rules/generation/python_models.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/models/errors.h"
#include "core/models/python_text.h"
#include "core/rules/generation/naming.h"
#include "core/rules/generation/python_literal.h"
#include "core/rules/generation/schema_terms.h"
#include "core/rules/generation/transport.h"
#include "core/text/unicode.h"

namespace tembro {
namespace {

// Bounds the nesting type_of follows before it settles for Any or str. Param and Text modes expand
// a reference in place, so a model that refers to itself ends here; Json mode refers to models by
// name and starts counting afresh for each definition.
constexpr int MAX_DEPTH = 32;

// The mode decides how strict the type texts are and what a reference turns into. An integer is
// StrictInt in Json and int in the other two; a reference is a class or alias name in Json and the
// type of its target in the others; an object is a class in Json and Param when it lists its
// properties, but str in Text.
enum class Mode {
  Json,   // bodies: values taken strictly as JSON gives them
  Param,  // models of the path and query parts: values already read from text
  Text,   // the parameters as the framework reads them from text
};

Value text(std::string_view value) { return Value::text(std::string(value)); }

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

const std::set<std::string, std::less<>>& python_keywords() {
  static const std::set<std::string, std::less<>> words{
      "False", "None",     "True",  "and",    "as",   "assert", "async",  "await",    "break",
      "class", "continue", "def",   "del",    "elif", "else",   "except", "finally",  "for",
      "from",  "global",   "if",    "import", "in",   "is",     "lambda", "nonlocal", "not",
      "or",    "pass",     "raise", "return", "try",  "while",  "with",   "yield"};
  return words;
}

// Names the declarations of a model module use: a field or class cannot take them.
const std::set<std::string, std::less<>>& declaration_names() {
  static const std::set<std::string, std::less<>> names{
      "Any",       "Dict",      "List",          "Literal", "Optional", "Union",         "StrictBool", "StrictFloat",
      "StrictInt", "StrictStr", "ContractModel", "aliased", "not_null", "finish_models", "PATH_MODEL", "QUERY_MODEL"};
  return names;
}

// Attributes of the model base class under pydantic 1 and 2 that a field
// would hide, and "Config", which pydantic 1 reads as the configuration.
const std::set<std::string, std::less<>>& base_attributes() {
  static const std::set<std::string, std::less<>> names{"Config",    "construct", "copy",        "dict",
                                                        "from_orm",  "json",      "parse_file",  "parse_obj",
                                                        "parse_raw", "schema",    "schema_json", "update_forward_refs",
                                                        "validate"};
  return names;
}

bool is_ascii_identifier(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

/// A Python field name for the contract name `wire`, unique in `taken`.
std::string field_name(std::string_view wire, std::set<std::string>& taken) {
  // Wire names that are already identifiers are kept where possible: user_id stays user_id,
  // user-id becomes user_id, 2fa becomes f_2fa and class becomes f_class. An empty name ends up as
  // f_. If user-id follows user_id in the same class, the loop below makes it user_id_, so the
  // order of the properties decides which one gets the suffix.
  std::string name;
  if (is_ascii_identifier(wire)) {
    name = wire;
  } else {
    // Every character outside the ASCII word characters becomes `_`.
    for (std::size_t i = 0; i < wire.size();) {
      const unsigned char c = static_cast<unsigned char>(wire[i]);
      if (c < 0x80) {
        name += std::isalnum(c) != 0 || c == '_' ? static_cast<char>(c) : '_';
        ++i;
      } else {
        decode_utf8(wire, i);
        name += '_';
      }
    }
  }
  // Pydantic treats a leading underscore as private and reserves the model_ prefix, so such names
  // cannot be ordinary fields. One prefix is enough: nothing that starts with f_ meets any of
  // these conditions again.
  if (name.empty() || (name[0] >= '0' && name[0] <= '9') || starts_with(name, "_") || starts_with(name, "model_") ||
      python_keywords().count(name) != 0 || base_attributes().count(name) != 0 ||
      declaration_names().count(name) != 0) {
    name = "f_" + name;
  }
  while (taken.count(name) != 0) name += '_';
  taken.insert(name);
  return name;
}

bool is_true(const Value* value) { return value != nullptr && is_contract_yes(*value); }

bool truthy(const Value* value) { return value != nullptr && is_truthy(*value); }

bool is_text_equal(const Value* value, std::string_view expected) {
  return value != nullptr && value->is_text() && value->as_text() == expected;
}

bool is_nullable(const Value& schema) {
  if (!schema.is_map()) return false;
  const Value* nullable = schema.find("nullable");
  return (nullable != nullptr && nullable->is_bool() && nullable->as_bool()) ||
         is_text_equal(schema.find("type"), "null");
}

std::string key_text(const Value& key) { return key.is_text() ? key.as_text() : python_str(key); }

std::string model_name(const Value& ref) { return model_reference_name(ref); }

/// The Literal of an enum's members, when every member can be one.
std::optional<std::string> literal_of(const Value& schema, Mode mode) {
  // Null members are left out, since None is added by type_of when the schema is nullable: ["a",
  // null] gives Literal["a"]. A member such as a list makes the whole enum unusable, and the
  // caller falls back to the declared type.
  const Value* members = schema.find("enum");
  if (members == nullptr || !members->is_list()) return std::nullopt;
  std::vector<std::string> literals;
  bool all_text = true;
  for (const Value& member : members->items()) {
    switch (member.kind()) {
      case ValueKind::Null:
        continue;
      case ValueKind::Text:
        literals.push_back(python_text_literal(member.as_text()));
        continue;
      case ValueKind::Bool:
      case ValueKind::Int:
      case ValueKind::Float:
        all_text = false;
        literals.push_back(stable_python_literal(member));
        continue;
      default:
        return std::nullopt;
    }
  }
  // Parameters arrive as text, and "1" would not match the literal 1, so in Text mode an enum with
  // a number or boolean gives up its Literal. An empty enum, or one holding only null, has nothing
  // to list.
  if (literals.empty() || (mode == Mode::Text && !all_text)) return std::nullopt;
  std::string out = "Literal[";
  for (std::size_t i = 0; i < literals.size(); ++i) out += (i ? ", " : "") + literals[i];
  return out + "]";
}

/// True when the schema becomes a class of its own (an object that lists its properties).
bool is_class_schema(const Value& schema, Mode mode) {
  // Has to agree with bare_type, which also looks at the reference and the enum before the
  // properties: define picks object_class or an alias by this answer. A schema of type object
  // without properties is no class, and becomes an alias of Dict[str, Any].
  if (!schema.is_map() || schema.find("$ref") != nullptr || literal_of(schema, mode)) return false;
  const Value* properties = schema.find("properties");
  return properties != nullptr && properties->is_map();
}

std::string optional_of(const std::string& type) {
  if (type == "Any" || type == "None" || starts_with(type, "Optional[")) return type;
  return "Optional[" + type + "]";
}

std::string capitalised(std::string_view kind) {
  std::string out(kind);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

/// A class name Python accepts: one that starts with a digit gets `_` before it.
std::string python_safe(std::string name) {
  if (!name.empty() && name[0] >= '0' && name[0] <= '9') name.insert(name.begin(), '_');
  return name;
}

std::string docstring_text(std::string_view text) {
  // The text ends up inside a docstring, where a quote could close it, a backslash could start an
  // escape and a line break would split the line. Each is replaced by a plain character, so say
  // "hi" becomes say 'hi'.
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += '/';
    } else if (c == '"') {
      out += '\'';
    } else if (c == '\n' || c == '\r') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return std::string(trim(out));
}

struct ModelTarget {
  std::string component;  // "{namespace}.{name}" or "{operation}.{name}"
  const Value* schema = nullptr;
  bool local = false;
};

// One module's classes, aliases and imports, built as the types are written.
class ModuleWriter {
 public:
  // Declaration names and keywords are claimed before anything else, so a class that wants one of
  // them gets an underscore. names and operation are kept by reference and pointer and must
  // outlive the writer; operation is null for shared modules, which have no local models.
  ModuleWriter(const SharedModelNames& names, const Operation* operation) : names_(names), operation_(operation) {
    for (const auto& name : declaration_names()) claimed_[name] = "";
    for (const auto& name : python_keywords()) claimed_[name] = "";
  }

  /// Shared modules: the namespace whose models are defined here.
  void define_namespace(std::string namespace_name) {
    own_namespace_ = std::move(namespace_name);
    // All class names of the namespace are reserved before any schema is read. Otherwise an inline
    // object met early could take the name of a model defined further on.
    for (const auto& [component, class_name] : names_.classes) {
      if (namespace_of(component) == *own_namespace_) reserve(class_name, component);
    }
  }

  /// Operation modules: the local models, the module each is defined in
  /// (empty: this one), and the transport class names this module binds.
  void define_locals(const std::map<std::string, std::string>& defined_in, const std::vector<std::string>& reserved) {
    // set_local_names must come before this call: local_class_name would otherwise reserve the
    // plain name while later references use the adjusted one.
    local_defined_in_ = defined_in;
    for (const auto& name : reserved) reserve(name, "");
    for (const auto& [name, module] : defined_in) reserve(local_class_name(name), local_component(name));
  }

  void reserve(const std::string& name, const std::string& owner) { claimed_[name] = owner; }
  /// The docstring of the class that `name` will be, when its schema has no description.
  void describe(const std::string& name, std::string doc) { descriptions_[name] = std::move(doc); }

  /// Frees a reserved name for the class or alias it was kept for.
  void release(const std::string& name) { claimed_.erase(name); }

  std::string local_component(const std::string& name) const { return operation_->operation_id + "." + name; }

  std::string local_class_name(const std::string& name) const {
    auto found = local_names_.find(name);
    return found != local_names_.end() ? found->second : python_safe(python_class_name(name));
  }

  void set_local_names(std::map<std::string, std::string> names) { local_names_ = std::move(names); }

  std::optional<ModelTarget> resolve(const Value& ref, bool in_operation_scope) const {
    // Local models are offered only inside the operation's scope, so a reference within a shared
    // model cannot pick up a local model of the same name. The local flag of the result carries
    // this scope on to the references inside the target.
    const Value* locals = in_operation_scope && operation_ != nullptr ? &operation_->contract.local_models : nullptr;
    const std::optional<ResolvedModel> found = names_.index.resolve_name(model_name(ref), locals);
    if (!found) return std::nullopt;
    const bool local = found->local_models != nullptr;
    return ModelTarget{local ? local_component(found->name) : found->name, found->schema, local};
  }

  /// The schema behind references at the top of `schema`, and whether it is
  /// in the operation's scope.
  std::pair<Value, bool> resolved(Value schema, bool scope) const {
    // The scope is part of the key because one name can mean a local model in the operation and a
    // shared one outside it. A chain that comes back to a pair already seen, or a name that cannot
    // be resolved, ends in an empty map, which the callers treat as a schema without properties.
    std::set<std::pair<std::string, bool>> seen;
    while (true) {
      if (schema.is_text() && starts_with(schema.as_text(), "$")) schema = Value::map({{text("$ref"), schema}});
      if (!schema.is_map() || schema.find("$ref") == nullptr) return {schema, scope};
      const Value ref = *schema.find("$ref");
      auto key = std::make_pair(model_name(ref), scope);
      const std::optional<ModelTarget> target = resolve(ref, scope);
      if (!target || seen.count(key) != 0) return {Value::map({}), scope};
      seen.insert(std::move(key));
      schema = *target->schema;
      scope = target->local;
    }
  }

  /// The Python type of the values of `schema`; `name` names the class of an inline object.
  std::string type_of(const Value& node, bool scope, const std::string& name, Mode mode, int depth) {
    Value schema = node;
    if (schema.is_text()) {
      // A text that is not a reference becomes an empty schema and so ends as Any, or as str in
      // Text mode. A reference in text form is put into the map form bare_type expects.
      schema = starts_with(schema.as_text(), "$") ? Value::map({{text("$ref"), schema}}) : Value::map({});
    }
    if (!schema.is_map() || depth > MAX_DEPTH) return mode == Mode::Text ? "str" : "Any";
    std::string kind = bare_type(schema, scope, name, mode, depth);
    return is_nullable(schema) ? optional_of(kind) : kind;
  }

  /// The class of an object schema: one field per property, aliased to its contract name.
  std::string object_class(const std::string& wanted, const Value& schema, bool scope, Mode mode, bool all_required,
                           int depth, std::string doc = std::string()) {
    // The class actually made can differ from wanted by a suffix, so the classes of inline
    // properties are named after name. In class Order, an inline object under ship-to becomes
    // OrderShipTo, and the objects in an array under lines become OrderLinesItem.
    const std::string name = claim_class(wanted);
    ValueList fields;
    ValueList not_null;
    std::set<std::string> taken;
    const Value* properties = schema.find("properties");
    if (properties != nullptr && properties->is_map()) {
      for (const auto& [key, prop] : properties->entries()) {
        const std::string wire = key_text(key);
        const std::string python = field_name(wire, taken);
        std::string type = type_of(prop, scope, name + python_class_name(wire), mode, depth);
        const bool required = all_required || (prop.is_map() && is_true(prop.find("required")));
        if (!required) {
          // A field that may be absent needs a type that admits None. When its own schema does not
          // allow null, its name also goes to not_null, which keeps absent apart from an explicit
          // null: in a body, an integer that is not required is Optional[StrictInt] and listed
          // there.
          type = optional_of(type);
          if (!is_nullable(prop)) not_null.push_back(text(python));
        }
        fields.push_back(Value::map({{text("name"), text(python)},
                                     {text("wire"), text(wire)},
                                     {text("type"), text(type)},
                                     {text("required"), Value::boolean(required)},
                                     {text("aliased"), Value::boolean(python != wire)}}));
      }
    }
    if (doc.empty()) {
      const Value* description = schema.find("description");
      doc = description != nullptr && description->is_text() ? docstring_text(description->as_text()) : std::string();
    }
    // Looked up by wanted, the name describe was given, because name may carry a suffix by now.
    // The text is the third choice, after the caller's doc and the schema's description.
    if (auto described = descriptions_.find(wanted); doc.empty() && described != descriptions_.end()) {
      doc = described->second;
    }
    if (doc.empty()) doc = "The " + wanted + " object.";
    // Added after the loop over the properties, so the classes of inline objects stand before the
    // class whose fields mention them.
    classes_.push_back(Value::map({{text("name"), text(name)},
                                   {text("doc"), text(doc)},
                                   {text("fields"), Value::list(std::move(fields))},
                                   {text("not_null"), Value::list(std::move(not_null))}}));
    return name;
  }

  /// Binds `name` to `type` after the classes, unless the type is that name.
  void alias(const std::string& name, const std::string& type) {
    // A nullable inline object keeps its class under the name.
    if (name == type || type == "Optional[" + name + "]") return;
    aliases_.push_back(Value::map({{text("name"), text(name)}, {text("type"), text(type)}}));
  }

  void import_name(const std::string& module, const std::string& name) { imports_[module].insert(name); }

  Value record(std::string_view runtime, std::vector<std::string> extra_typing, bool needs_base = false) const {
    // The imports are read off the finished type texts, so record must follow the last type_of,
    // object_class or alias call. extra_typing and needs_base cover names the module needs even
    // when no collected type mentions them.
    std::set<std::string> typing(extra_typing.begin(), extra_typing.end());
    std::set<std::string> strict;
    bool datetime = false;
    bool uuid = false;
    auto scan = [&](const std::string& type) {
      for (std::string_view word : {"Any", "Dict", "List", "Literal", "Optional", "Union"}) {
        if (contains_word(type, word)) typing.insert(std::string(word));
      }
      for (std::string_view word : {"StrictBool", "StrictFloat", "StrictInt", "StrictStr"}) {
        if (contains_word(type, word)) strict.insert(std::string(word));
      }
      datetime = datetime || type.find("_dt.") != std::string::npos;
      uuid = uuid || type.find("_uuid.") != std::string::npos;
    };
    std::set<std::string> runtime_names{"finish_models"};
    if (needs_base || !classes_.empty()) runtime_names.insert("ContractModel");
    for (const Value& cls : classes_) {
      for (const Value& field : cls.find("fields")->items()) {
        scan(field.find("type")->as_text());
        if (field.find("aliased")->as_bool()) runtime_names.insert("aliased");
      }
      if (cls.find("not_null")->size() != 0) runtime_names.insert("not_null");
    }
    for (const Value& entry : aliases_) scan(entry.find("type")->as_text());
    auto import_list = [](const std::map<std::string, std::set<std::string>>& imports) {
      ValueList out;
      for (const auto& [module, names] : imports) {
        ValueList listed;
        for (const auto& name : names) listed.push_back(text(name));
        out.push_back(Value::map({{text("module"), text(module)}, {text("names"), Value::list(std::move(listed))}}));
      }
      return Value::list(std::move(out));
    };
    auto texts = [](const std::set<std::string>& words) {
      ValueList out;
      for (const auto& word : words) out.push_back(text(word));
      return Value::list(std::move(out));
    };
    return Value::map({{text("runtime"), text(runtime)},
                       {text("runtime_names"), texts(runtime_names)},
                       {text("imports"), import_list(imports_)},
                       {text("late_imports"), import_list(late_imports_)},
                       {text("typing"), texts(typing)},
                       {text("strict"), texts(strict)},
                       {text("datetime"), Value::boolean(datetime)},
                       {text("uuid"), Value::boolean(uuid)},
                       {text("classes"), Value::list(classes_)},
                       {text("aliases"), Value::list(aliases_)}});
  }

  /// The name under which the model `component` is bound at module level,
  /// defining or importing it first; "Any" for a model met again while its
  /// own alias is being written.
  std::string component_type(const ModelTarget& target) {
    if (auto done = done_.find(target.component); done != done_.end()) return done->second;
    const bool is_class = is_class_schema(*target.schema, Mode::Json);
    if (target.local) {
      const std::string short_name = target.component.substr(operation_->operation_id.size() + 1);
      const std::string class_name = local_class_name(short_name);
      auto where = local_defined_in_.find(short_name);
      if (where != local_defined_in_.end() && !where->second.empty()) {
        import_name("." + where->second, class_name);
        return done_[target.component] = with_null(*target.schema, class_name);
      }
      return define(target, class_name, true, is_class);
    }
    const std::string ns = namespace_of(target.component);
    const std::string& class_name = names_.classes.at(target.component);
    if (own_namespace_ && *own_namespace_ == ns) return define(target, class_name, false, is_class);
    // A model of another namespace: imported under its own name, or
    // under its namespace's name when that is taken here.
    std::string local_name = class_name;
    // The same name claimed for this very component is no conflict. If Address is already taken by
    // something else, the model of namespace billing is imported with the text "Address as
    // BillingAddress", and underscores are added while that name is taken too.
    if (auto claimed = claimed_.find(local_name); claimed != claimed_.end() && claimed->second != target.component) {
      local_name = python_class_name(ns) + class_name;
      while (claimed_.count(local_name) != 0 && claimed_[local_name] != target.component) local_name += '_';
    }
    claimed_[local_name] = target.component;
    const std::string module = names_.modules.at(ns);
    const std::string imported = local_name == class_name ? class_name : class_name + " as " + local_name;
    // Two namespaces can refer to each other, and imports at the top of both modules would form a
    // cycle, so those between shared modules are kept in a list of their own. Shared models do not
    // refer back to operation modules, which therefore use the ordinary list.
    if (own_namespace_) {
      late_imports_["." + module].insert(imported);
    } else {
      imports_[std::string(shared_prefix_) + module].insert(imported);
    }
    return done_[target.component] = with_null(*target.schema, local_name);
  }

  void set_shared_prefix(std::string prefix) { shared_prefix_ = std::move(prefix); }

  std::string claim_class(const std::string& wanted) {
    // Names set through reserve count as taken here, so a caller that wants its reserved name has
    // to release it first; otherwise it gets the name with an underscore.
    std::string name = python_safe(wanted);
    while (claimed_.count(name) != 0) name += '_';
    claimed_[name] = "";
    return name;
  }

 private:
  static std::string namespace_of(const std::string& component) {
    const std::size_t dot = component.find('.');
    return component.substr(0, dot);
  }

  static bool contains_word(const std::string& text, std::string_view word) {
    // A match inside a longer name does not count: List is not found in ListItem, but is found in
    // List[ListItem]. A dot before the word also rules it out, as in a name qualified by a module.
    // The search moves on by one character after each miss.
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
      const bool start_ok = at == 0 || !(std::isalnum(static_cast<unsigned char>(text[at - 1])) != 0 ||
                                         text[at - 1] == '_' || text[at - 1] == '.');
      const std::size_t end = at + word.size();
      const bool end_ok =
          end == text.size() || !(std::isalnum(static_cast<unsigned char>(text[end])) != 0 || text[end] == '_');
      if (start_ok && end_ok) return true;
    }
    return false;
  }

  std::string with_null(const Value& schema, const std::string& name) const {
    return is_nullable(schema) ? optional_of(name) : name;
  }

  std::string define(const ModelTarget& target, const std::string& class_name, bool local, bool is_class) {
    if (in_progress_.count(target.component) != 0) {
      // Met again inside itself: a class is named ahead of its statement; an
      // alias cannot be, and holds anything there.
      return is_class ? with_null(*target.schema, class_name) : "Any";
    }
    in_progress_.insert(target.component);
    // The class statement takes the name reserved for it; the claim is released first.
    claimed_.erase(class_name);
    Value bare = *target.schema;
    std::string type;
    if (is_class) {
      type = object_class(class_name, bare, local, Mode::Json, false, 1);
    } else {
      // The alias is written without Optional; with_null adds it at the references. A nullable
      // model Tags that is an array of strings is bound to List[StrictStr] and referred to as
      // Optional[Tags]. The name is claimed again because no class statement took it after the
      // release above.
      type = bare_type_of(bare, local, class_name);
      claimed_[class_name] = target.component;
      alias(class_name, type);
    }
    in_progress_.erase(target.component);
    return done_[target.component] = with_null(*target.schema, class_name);
  }

  std::string bare_type_of(const Value& node, bool scope, const std::string& name) {
    Value schema = node;
    if (schema.is_text()) {
      schema = starts_with(schema.as_text(), "$") ? Value::map({{text("$ref"), schema}}) : Value::map({});
    }
    if (!schema.is_map()) return "Any";
    return bare_type(schema, scope, name, Mode::Json, 1);
  }

  std::string bare_type(const Value& schema, bool scope, const std::string& name, Mode mode, int depth) {
    if (const Value* ref = schema.find("$ref")) {
      const std::optional<ModelTarget> target = resolve(*ref, scope);
      if (!target) return mode == Mode::Text ? "str" : "Any";
      // Named models are built with the Json types. Outside Json mode the target's type is
      // therefore worked out again in the current mode, one level deeper, so that the depth limit
      // ends a cycle.
      if (mode != Mode::Json) return type_of(*target->schema, target->local, name, mode, depth + 1);
      const std::string type = component_type(*target);
      // The reference's own nullability is applied by the caller; the model's
      // is part of its name's type.
      return type;
    }
    const Value* kind = schema.find("type");
    if (std::optional<std::string> literal = literal_of(schema, mode)) return *literal;
    const Value* properties = schema.find("properties");
    if (is_text_equal(kind, "object") || (properties != nullptr && properties->is_map())) {
      if (mode == Mode::Text) return "str";
      if (properties != nullptr && properties->is_map()) {
        return object_class(name, schema, scope, mode, false, depth + 1);
      }
      return "Dict[str, Any]";
    }
    if (is_text_equal(kind, "array")) {
      const Value* items = schema.find("items");
      if (items == nullptr) return "List[Any]";
      return "List[" + type_of(*items, scope, name + "Item", mode, depth + 1) + "]";
    }
    if (is_text_equal(kind, "string")) {
      const Value* format = schema.find("format");
      // JSON has no dates or UUIDs, so these stay types that are parsed from text, in every mode.
      if (is_text_equal(format, "date-time")) return "_dt.datetime";
      if (is_text_equal(format, "date")) return "_dt.date";
      if (is_text_equal(format, "uuid")) return "_uuid.UUID";
      return mode == Mode::Json ? "StrictStr" : "str";
    }
    if (is_text_equal(kind, "integer")) return mode == Mode::Json ? "StrictInt" : "int";
    // JSON can write a whole number such as 5 without a fraction, and StrictFloat refuses an int,
    // so a strict number has to accept both.
    if (is_text_equal(kind, "number")) return mode == Mode::Json ? "Union[StrictInt, StrictFloat]" : "float";
    if (is_text_equal(kind, "boolean")) return mode == Mode::Json ? "StrictBool" : "bool";
    if (is_text_equal(kind, "null")) return "None";
    return mode == Mode::Text ? "str" : "Any";
  }

  const SharedModelNames& names_;
  const Operation* operation_;
  std::optional<std::string> own_namespace_;
  std::map<std::string, std::string> local_defined_in_;
  std::map<std::string, std::string> local_names_;
  std::string shared_prefix_;
  std::map<std::string, std::string> claimed_;  // name -> what it is bound to ("" for this module's own)
  std::map<std::string, std::string> done_;     // component -> type at its references
  std::set<std::string> in_progress_;
  std::map<std::string, std::string> descriptions_;
  std::map<std::string, std::set<std::string>> imports_;
  std::map<std::string, std::set<std::string>> late_imports_;
  ValueList classes_;
  ValueList aliases_;
};

/// The local models reachable from `node` as a body (references followed
/// through other local models).
void reachable_locals(const Value& node, const Operation& operation, std::set<std::string>& out, int depth = 0) {
  if (depth > MAX_DEPTH * 4) return;
  if (node.is_text()) {
    if (!starts_with(node.as_text(), "$")) return;
    const std::string name = model_name(node);
    if (name.find('.') != std::string::npos) return;
    if (const Value* model = operation.contract.local_models.find(name)) {
      // out is both the result and the record of what was visited: a model is inserted before its
      // schema is walked, so models that refer to each other end the recursion at the second
      // meeting.
      if (out.insert(name).second) reachable_locals(*model, operation, out, depth + 1);
    }
    return;
  }
  if (node.is_map()) {
    for (const auto& [key, value] : node.entries()) {
      if (key_text(key) == "$ref") {
        // A $ref may hold its name without the leading $; it is added so that the text branch
        // above recognises the reference.
        reachable_locals(
            value.is_text() && !starts_with(value.as_text(), "$") ? Value::text("$" + value.as_text()) : value,
            operation, out, depth + 1);
      } else {
        reachable_locals(value, operation, out, depth + 1);
      }
    }
  } else if (node.is_list()) {
    for (const Value& item : node.items()) reachable_locals(item, operation, out, depth + 1);
  }
}

const Value& member(const Value& map, std::string_view key) {
  // Missing members and values that are not maps give this shared null, so callers need no pointer
  // checks. Otherwise the result refers into map and lives no longer than it.
  static const Value none;
  const Value* found = map.is_map() ? map.find(key) : nullptr;
  return found != nullptr ? *found : none;
}

/// The parts of an operation each schema module writes as bodies.
std::vector<Value> json_parts(const Operation& operation, std::string_view kind) {
  // The path and query parts of a request are left out: Param mode expands their references in
  // place, so they need no local model class.
  const Value fragment = model_schema_fragment(operation, kind);
  std::vector<Value> parts;
  if (kind == MODEL_KIND_REQUEST) {
    if (truthy(&member(fragment, "body"))) parts.push_back(member(fragment, "body"));
  } else if (kind == MODEL_KIND_RESPONSE) {
    parts.push_back(fragment);
  } else if (kind == MODEL_KIND_ERROR && fragment.is_list()) {
    for (const Value& error : fragment.items()) {
      if (truthy(&member(error, "body"))) parts.push_back(member(error, "body"));
    }
  }
  return parts;
}

std::map<std::string, std::string> local_class_names(const Operation& operation,
                                                     const std::vector<std::string>& reserved) {
  // Each local model gets one name for the whole operation. operation_models_module passes the
  // transport class names of all kinds, not only those of the module at hand, so the modules of an
  // operation agree on the name and can import it from each other. A local model called List
  // becomes ListModel.
  std::set<std::string> taken(reserved.begin(), reserved.end());
  for (const auto& name : declaration_names()) taken.insert(name);
  std::map<std::string, std::string> out;
  for (const auto& [key, model] : operation.contract.local_models.entries()) {
    std::string name = python_safe(python_class_name(key_text(key)));
    if (python_keywords().count(name) != 0 || declaration_names().count(name) != 0) name += "Model";
    while (taken.count(name) != 0) name += '_';
    taken.insert(name);
    out[key_text(key)] = name;
  }
  return out;
}

std::vector<std::string> transport_names(const std::string& class_name, std::string_view kind) {
  const std::string base = python_safe(class_name);
  if (kind == MODEL_KIND_REQUEST) return {base, base + "Path", base + "Query", base + "Body"};
  return {base};
}

}  // namespace

std::string python_class_name(std::string_view text) {
  // Anything but ASCII letters and digits ends a word and is dropped, and the first letter of each
  // word is raised while the rest stays as it is: user_profile-v2 gives UserProfileV2 and userID
  // gives UserID. A result that is empty or starts with a digit gets Model in front, so 404 gives
  // Model404.
  std::string name;
  bool word_start = true;
  for (char c : text) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) {
      word_start = true;
      continue;
    }
    name += word_start && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    word_start = false;
  }
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) name = "Model" + name;
  return name;
}

SharedModelNames shared_model_names(const Value& components) {
  SharedModelNames names;
  std::map<std::string, std::string> module_owner;
  std::map<std::string, std::map<std::string, std::string>> class_owner;
  for (const auto& [key, model] : components.entries()) {
    const std::string component = key_text(key);
    // The namespace is what precedes the first dot, the short name what follows the last: a.b.c
    // has namespace a and class C. a.x.c and a.y.c would therefore both be class C of one module,
    // and the second is refused below.
    const std::size_t dot = component.find('.');
    const std::string ns = component.substr(0, dot);
    // References name a model by what follows the last dot.
    const std::size_t last_dot = component.rfind('.');
    const std::string short_name = last_dot == std::string::npos ? component : component.substr(last_dot + 1);
    if (names.modules.count(ns) == 0) {
      const std::string module = normalize_module_segment(ns, "namespace");
      auto [found, added] = module_owner.try_emplace(module, ns);
      if (!added) {
        throw InvalidValueError("Shared model namespaces '" + found->second + "' and '" + ns +
                                "' would both be generated as module '" + module + "'.");
      }
      names.modules[ns] = module;
    }
    std::string class_name = python_class_name(short_name);
    if (python_keywords().count(class_name) != 0 || declaration_names().count(class_name) != 0) class_name += "Model";
    // Owners are kept per namespace, so the same class name in two namespaces is allowed;
    // component_type renames an import when the name is already taken in a module. Within one
    // namespace, line_item and line-item both give LineItem and are an error.
    auto [found, added] = class_owner[ns].try_emplace(class_name, component);
    if (!added) {
      throw InvalidValueError("Shared models '" + found->second + "' and '" + component +
                              "' would both be generated as class '" + class_name + "' of module '" +
                              names.modules[ns] + "'.");
    }
    names.classes[component] = class_name;
  }
  names.index = ModelIndex(components);
  return names;
}

Value shared_models_module(const Value& components, const SharedModelNames& names, std::string_view namespace_name) {
  ModuleWriter writer(names, nullptr);
  writer.define_namespace(std::string(namespace_name));
  for (const auto& [key, model] : components.entries()) {
    const std::string component = key_text(key);
    if (component.substr(0, component.find('.')) != namespace_name) continue;
    writer.component_type(ModelTarget{component, &model, false});
  }
  return writer.record(std::string("..") + std::string(RUNTIME_MODULE), {});
}

Value operation_models_module(const Operation& operation, std::string_view kind, std::string_view module_name,
                              std::string_view class_name, const SharedModelNames& names) {
  // Each local model is a class of the first module (request, response, error) that uses it.
  std::map<std::string, std::string> defined_in;
  // The loop stops at kind, since only this module and the ones before it can define a model it
  // uses. For a model used by both the request and the response, the request module gets an empty
  // entry and defines it, while the response module gets the request module's name and imports it.
  for (std::string_view each : MODEL_KINDS) {
    std::set<std::string> used;
    for (const Value& part : json_parts(operation, each)) reachable_locals(part, operation, used);
    for (const auto& name : used) {
      if (defined_in.count(name) == 0) {
        defined_in[name] = each == kind ? std::string() : std::string(module_name) + "_" + std::string(each);
      }
    }
    if (each == kind) break;
  }

  const std::string base(class_name);
  std::vector<std::string> reserved_names;
  for (std::string_view each : MODEL_KINDS) {
    // class_name has to end in the capitalised kind, which is cut off to reach the names of the
    // other modules: GetUserRequest gives GetUserResponse and GetUserError.
    std::string each_class = base.substr(0, base.size() - capitalised(kind).size()) + capitalised(each);
    for (auto& name : transport_names(each_class, each)) reserved_names.push_back(std::move(name));
  }
  ModuleWriter writer(names, &operation);
  writer.set_local_names(local_class_names(operation, reserved_names));
  writer.define_locals(defined_in, transport_names(base, kind));
  writer.set_shared_prefix("..." + std::string(SHARED_MODELS_PACKAGE) + ".");

  const std::string safe = python_safe(base);
  const Value fragment = model_schema_fragment(operation, kind);
  std::vector<std::string> typing{"Any", "Dict", "List", "Optional"};
  if (kind == MODEL_KIND_REQUEST) {
    auto parameters = [&](std::string_view where, bool all_required, const std::string& name, const char* doc) {
      auto [schema, scope] = writer.resolved(member(fragment, where), true);
      const Value* properties = schema.is_map() ? schema.find("properties") : nullptr;
      // Without listed properties the class is still written, with no fields, so the Path and
      // Query names exist in each request module.
      if (properties == nullptr || !properties->is_map()) schema = Value::map({{text("properties"), Value::map({})}});
      writer.release(name);
      return writer.object_class(name, schema, scope, Mode::Param, all_required, 1, doc);
    };
    parameters("path", true, safe + "Path", "The path parameters.");
    parameters("query", false, safe + "Query", "The query parameters.");
    const Value& body = member(fragment, "body");
    if (truthy(&body)) {
      writer.release(safe + "Body");
      // Must precede type_of, because object_class reads the description while the class is
      // written. If the body turns out to be no inline object, the text is unused and alias binds
      // the name instead.
      writer.describe(safe + "Body", "The request body.");
      const std::string type = writer.type_of(body, true, safe + "Body", Mode::Json, 0);
      writer.alias(safe + "Body", type);
    }
    Value record = writer.record(std::string("...") + std::string(RUNTIME_MODULE), typing, true);
    ValueEntries entries;
    for (const auto& [key, value] : record.entries()) entries.emplace_back(key, value);
    entries.emplace_back(text("has_body"), Value::boolean(truthy(&body)));
    return Value::map(std::move(entries));
  }
  if (kind == MODEL_KIND_RESPONSE) {
    writer.release(safe);
    writer.describe(safe, "The success body.");
    // The response name is bound even without a schema: a null fragment gives Any, and the alias
    // then binds the name to Any.
    const std::string type = writer.type_of(fragment, true, safe, Mode::Json, 0);
    writer.alias(safe, type);
    return writer.record(std::string("...") + std::string(RUNTIME_MODULE), typing);
  }
  ValueList bodies;
  if (fragment.is_list()) {
    for (const Value& error : fragment.items()) {
      const Value& body = member(error, "body");
      if (!truthy(&body)) continue;
      const std::string code = key_text(member(error, "code"));
      // The claim finds a free name and the release frees it again for the class written by
      // type_of. For GetUserError, code not_found gives GetUserErrorNotFound.
      const std::string name = writer.claim_class(safe + python_class_name(code));
      writer.release(name);
      writer.describe(name, "The body of error " + docstring_text(code) + ".");
      const std::string type = writer.type_of(body, true, name, Mode::Json, 0);
      writer.alias(name, type);
      bodies.push_back(Value::map({{text("code"), text(code)}, {text("model"), text(name)}}));
    }
  }
  Value record = writer.record(std::string("...") + std::string(RUNTIME_MODULE), typing);
  ValueEntries entries;
  for (const auto& [key, value] : record.entries()) entries.emplace_back(key, value);
  entries.emplace_back(text("error_bodies"), Value::list(std::move(bodies)));
  return Value::map(std::move(entries));
}

Value route_parameters(const Operation& operation, const SharedModelNames& names) {
  // In Text mode the writer adds no classes or imports, because objects are str and references are
  // expanded. record is therefore not used, and the typing, datetime and uuid members are worked
  // out from the declared types here.
  ModuleWriter writer(names, &operation);
  const Value fragment = model_schema_fragment(operation, MODEL_KIND_REQUEST);
  ValueEntries out;
  std::set<std::string> typing;
  bool datetime = false;
  bool uuid = false;
  for (std::string_view where : {"path", "query"}) {
    auto [schema, scope] = writer.resolved(member(fragment, where), true);
    const Value* properties = schema.is_map() ? schema.find("properties") : nullptr;
    ValueList parameters;
    std::set<std::string> taken;
    if (properties != nullptr && properties->is_map()) {
      for (const auto& [key, prop] : properties->entries()) {
        const std::string wire = key_text(key);
        // Walks the same properties in the same order as the Path and Query classes, with a fresh
        // set for each part, so the Python names equal the field names of those classes.
        const std::string python = field_name(wire, taken);
        const std::string type = writer.type_of(prop, scope, std::string(), Mode::Text, 0);
        // A path parameter is required whatever its schema says, as a path without it would not
        // match the route.
        const bool required = where == std::string_view("path") || (prop.is_map() && is_true(prop.find("required")));
        const std::string declared = required ? type : optional_of(type);
        for (std::string_view word : {"List", "Literal", "Optional"}) {
          if (declared.find(std::string(word) + "[") != std::string::npos) typing.insert(std::string(word));
        }
        datetime = datetime || declared.find("_dt.") != std::string::npos;
        uuid = uuid || declared.find("_uuid.") != std::string::npos;
        parameters.push_back(Value::map({{text("name"), text(python)},
                                         {text("wire"), text(wire)},
                                         {text("type"), text(declared)},
                                         {text("required"), Value::boolean(required)}}));
      }
    }
    out.emplace_back(text(where), Value::list(std::move(parameters)));
  }
  // Whether the success body is a model class, which a mapping can stand for.
  auto [response, response_scope] = writer.resolved(model_schema_fragment(operation, MODEL_KIND_RESPONSE), true);
  (void)response_scope;
  // The reference is followed first, so a response that names a model counts like an inline
  // object. A nullable one does not count, since its value can also be None.
  out.emplace_back(text("response_is_class"),
                   Value::boolean(is_class_schema(response, Mode::Json) && !is_nullable(response)));
  ValueList typing_list;
  for (const auto& word : typing) typing_list.push_back(text(word));
  out.emplace_back(text("typing"), Value::list(std::move(typing_list)));
  out.emplace_back(text("datetime"), Value::boolean(datetime));
  out.emplace_back(text("uuid"), Value::boolean(uuid));
  return Value::map(std::move(out));
}

}  // namespace tembro
