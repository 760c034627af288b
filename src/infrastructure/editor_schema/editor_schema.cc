/*
 * Builds the JSON Schema text an editor uses to check a contract or configuration file. Small
 * helpers return schema fragments as ordered JSON, and one builder per file kind combines them
 * with the key tables from the rule and configuration headers, so allowed and required keys are
 * not listed again here. Both contract builders also embed the recursive schema node definition
 * under `$defs`. `editor_schema_json` picks the builder and turns its document into text. Nothing
 * is cached: each call builds the document anew.
 */
#include "infrastructure/editor_schema/editor_schema.h"

#include <toml++/toml.h>

#include <nlohmann/json.hpp>
#include <span>
#include <stdexcept>

#include "core/rules/contracts/auth_mode.h"
#include "core/rules/contracts/operation_metadata.h"
#include "core/rules/schema/contract_key_docs.h"
#include "core/rules/schema/error_section.h"
#include "core/rules/schema/operation_contract.h"
#include "core/rules/schema/response_section.h"
#include "core/rules/schema/schema_node.h"
#include "core/rules/schema/shared_model.h"
#include "infrastructure/config/config_keys.h"
#include "infrastructure/config/toml_config_loader.h"

namespace tembro {
namespace {

using Json = nlohmann::ordered_json;
using Names = std::span<const std::string_view>;

constexpr std::string_view DRAFT = "https://json-schema.org/draft/2020-12/schema";
// Text that is not blank once trimmed.
constexpr std::string_view NOT_BLANK = "\\S";

Json names(Names values) {
  Json list = Json::array();
  for (std::string_view value : values) list.push_back(value);
  return list;
}

// A pattern that accepts one of `words` in any letter case with white space
// around it, as the checks that trim and fold case do.
std::string any_case_pattern(Names words) {
  // The group makes both anchors apply to every alternative; without it, `^a|b$` would accept
  // "ax". The word "get" becomes `^\s*([Gg][Ee][Tt])\s*$`.
  std::string pattern = "^\\s*(";
  bool first = true;
  for (std::string_view word : words) {
    if (!first) pattern += '|';
    first = false;
    for (char c : word) {
      const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
      // The two forms differ only for ASCII letters, so this is the test for a letter.
      if (lower != upper) {
        pattern += std::string("[") + upper + lower + "]";
      } else if (c == '_' || c == '-' || (c >= '0' && c <= '9')) {
        // Added bare, because a backslash would change what a digit means: `\1` is a back
        // reference, not the digit 1.
        pattern += c;
      } else {
        // Escaped so that a character such as `.` matches only itself.
        pattern += std::string("\\") + c;
      }
    }
  }
  return pattern + ")\\s*$";
}

// The canonical words offered for completion, and any spelling the check accepts.
Json any_case_choice(Names words) {
  // `anyOf` and not `oneOf`: a canonical spelling meets both branches, which `oneOf` would reject.
  return Json{{"anyOf", Json::array({Json{{"enum", names(words)}}, Json{{"pattern", any_case_pattern(words)}}})}};
}

std::string route_path_pattern() {
  std::string pattern = "^/[";
  for (char c : PATH_SAFE_CHARACTERS) {
    // These four have a meaning of their own inside a bracketed set (range, end, escape,
    // negation), so they are escaped to stand for themselves.
    if (c == '-' || c == ']' || c == '\\' || c == '^') pattern += '\\';
    pattern += c;
  }
  // The `*` lets the bare root path "/" pass; an empty text still fails on the leading slash.
  return pattern + "]*$";
}

// Puts the description before the keys of `schema`; a `description` inside `schema` would replace
// it, as `update` overwrites. A key without a text throws, so a key added to a table needs an
// entry in the key descriptions before its schema can be built.
Json described(ContractSection section, std::string_view key, Json schema) {
  const std::string_view text = contract_key_description(section, key);
  if (text.empty()) throw std::logic_error("no description for contract key " + std::string(key));
  Json result{{"description", text}};
  result.update(schema);
  return result;
}

// Wraps instead of extending `type`, so it also works for a schema that is only a `$ref` and has
// no `type` to extend.
Json nullable(Json schema) { return Json{{"anyOf", Json::array({std::move(schema), Json{{"type", "null"}}})}}; }

// The pointer is resolved from the root of the document, so each schema that uses it must put
// `schema_node` under its top-level `$defs`.
Json node_ref() { return Json{{"$ref", "#/$defs/schema_node"}}; }
// The pattern wants a non-blank character somewhere after the dollar sign: "$Pet" passes, "$" and
// "$ " do not.
Json shorthand_ref() {
  return Json{{"type", "string"}, {"pattern", "^\\$.*\\S"}, {"description", "Shorthand reference: `$ModelName`."}};
}

// Schema nodes: a `$ref` node, or a typed node.
Json schema_node_def() {
  using S = ContractSection;
  Json properties = Json::object();
  for (std::string_view key : SCHEMA_ALLOWED_FIELDS) {
    Json value;
    if (key == "type") {
      value = Json{{"enum", names(JSON_SCHEMA_TYPES)}};
    } else if (key == "properties") {
      value = nullable(Json{{"type", "object"},
                            {"propertyNames", Json{{"pattern", NOT_BLANK}}},
                            {"additionalProperties", Json{{"anyOf", Json::array({node_ref(), shorthand_ref()})}}}});
    } else if (key == "items") {
      value = Json{{"anyOf", Json::array({node_ref(), shorthand_ref(), Json{{"type", "null"}}})}};
    } else if (key == "nullable") {
      value = Json{{"type", Json::array({"boolean", "null"})}};
    } else if (key == "enum") {
      // An empty list is rejected, while null passes.
      value = nullable(Json{{"type", "array"}, {"minItems", 1}});
    } else if (key == "$ref") {
      value = Json{{"type", "string"}, {"pattern", NOT_BLANK}};
    } else {
      // An empty schema accepts any value, so an allowed key without a branch above is still
      // offered with its description but its value is not checked.
      value = Json::object();
    }
    properties[std::string(key)] = described(S::kSchemaNode, key, value);
  }
  // One `required` per key, joined by `anyOf` under `not`: a `$ref` node fails as soon as one of
  // these keys is present. A single `required` listing them all would reject only a node that
  // holds every one of them.
  Json forbidden = Json::array();
  for (std::string_view key : REF_FORBIDDEN_INLINE_FIELDS) forbidden.push_back(Json{{"required", {key}}});
  // In a node directly under `properties`, `required` is a flag: true, false and null pass, a list
  // of names does not. A string property is left to the shorthand pattern above.
  Json property_nodes = Json{
      {"additionalProperties",
       Json{{"anyOf", Json::array({Json{{"type", "string"}},
                                   Json{{"properties",
                                         Json{{"required", Json{{"type", Json::array({"boolean", "null"})}}}}}}})}}}};
  // Without `$ref`, `type` is required and `dependentSchemas` ties the children to it: a
  // `properties` mapping needs type "object", an `items` mapping needs "array". A null for either,
  // or a string for `items`, leaves the type free. So type "string" with `items: {type: string}`
  // fails, but with `items: null` it passes.
  return Json{
      {"type", "object"},
      {"properties", properties},
      {"additionalProperties", false},
      {"if", Json{{"required", {"$ref"}}}},
      {"then", Json{{"not", Json{{"anyOf", forbidden}}}}},
      {"else",
       Json{{"required", {"type"}},
            {"properties", Json{{"type", Json{{"type", "string"}}}, {"properties", nullable(property_nodes)}}},
            {"dependentSchemas",
             Json{{"properties",
                   Json{{"anyOf", Json::array({Json{{"properties", Json{{"properties", Json{{"type", "null"}}}}}},
                                               Json{{"properties", Json{{"type", Json{{"const", "object"}}}}}}})}}},
                  {"items",
                   Json{{"anyOf", Json::array({Json{{"properties",
                                                     Json{{"items", Json{{"type", Json::array({"string", "null"})}}}}}},
                                               Json{{"properties", Json{{"type", Json{{"const", "array"}}}}}}})}}}}}}}};
}

// Insertion order is kept, so `$schema` and `title` come first in the output and the keys of
// `body` follow at the top level.
Json schema_document(std::string_view title, Json body) {
  Json document{{"$schema", DRAFT}, {"title", title}};
  document.update(body);
  return document;
}

// Makes a closed object: `allowed` decides which keys exist and their order. An entry of
// `properties_by_key` that is not in `allowed` is dropped without an error, and an allowed key
// without an entry accepts any value. Callers add `required` themselves.
Json object_of(ContractSection section, Names allowed, Json properties_by_key) {
  Json properties = Json::object();
  for (std::string_view key : allowed) {
    const std::string name(key);
    properties[name] =
        described(section, key, properties_by_key.contains(name) ? properties_by_key[name] : Json::object());
  }
  return Json{{"type", "object"}, {"properties", properties}, {"additionalProperties", false}};
}

Json operation_schema() {
  using S = ContractSection;
  const Json text = Json{{"type", "string"}};
  const Json not_blank = Json{{"type", "string"}, {"pattern", NOT_BLANK}};
  constexpr std::string_view CONTRACT_TYPES[] = {"operation", "shared_model"};

  Json request =
      object_of(S::kRequest, REQUEST_ALLOWED_FIELDS,
                Json{{"path", nullable(node_ref())}, {"query", nullable(node_ref())}, {"body", nullable(node_ref())}});

  Json content = object_of(S::kResponseContent, RESPONSE_CONTENT_ALLOWED_FIELDS,
                           Json{{"media_type", not_blank}, {"schema", node_ref()}});
  // The allowed keys double as the required ones, so a key added to that table becomes mandatory
  // too.
  content["required"] = names(RESPONSE_CONTENT_ALLOWED_FIELDS);
  Json response = object_of(S::kResponse, RESPONSE_ALLOWED_FIELDS,
                            Json{{"status", Json{{"type", "integer"}, {"minimum", 100}, {"maximum", 599}}},
                                 {"content", nullable(content)},
                                 {"body", nullable(node_ref())}});
  response["required"] = Json::array({"status"});
  // `required` tests presence, not value: status 204 with `body: null` passes, status 204 alone
  // does not. Having both keys is accepted.
  response["anyOf"] = Json::array({Json{{"required", {"content"}}}, Json{{"required", {"body"}}}});

  // No `required` is set, so an error item may leave out any key. For `code`, " NOT_FOUND " passes
  // and "not_found" fails; for `http_status`, 404 passes and 200 fails.
  Json error_item =
      object_of(S::kErrorItem, ERROR_ALLOWED_FIELDS,
                Json{{"code", nullable(Json{{"type", "string"}, {"pattern", "^\\s*[A-Z0-9_]+\\s*$"}})},
                     {"http_status", nullable(Json{{"type", "integer"}, {"minimum", 400}, {"maximum", 599}})},
                     {"body", nullable(node_ref())}});

  // The order here does not reach the output. `intent` and `access_pattern` take any text that is
  // not blank and list the known values only as `examples`, whereas `method` and `auth` are held
  // to their words.
  Json by_key{
      {"contract_type", nullable(Json{{"type", "string"}, {"pattern", any_case_pattern(CONTRACT_TYPES)}})},
      {"method", any_case_choice(HTTP_METHODS)},
      {"path", Json{{"type", "string"}, {"pattern", route_path_pattern()}}},
      {"auth", any_case_choice(SUPPORTED_AUTH_MODES)},
      {"description", not_blank},
      {"summary", nullable(text)},
      {"intent", Json{{"type", "string"}, {"pattern", NOT_BLANK}, {"examples", names(OPERATION_INTENT_VALUES)}}},
      {"access_pattern", Json{{"type", "string"}, {"pattern", NOT_BLANK}, {"examples", names(ACCESS_PATTERN_VALUES)}}},
      {"request", nullable(request)},
      {"response", response},
      {"errors", Json{{"type", "array"}, {"items", nullable(error_item)}}},
      {"local_models", nullable(Json{{"type", "object"},
                                     {"propertyNames", Json{{"pattern", NOT_BLANK}}},
                                     {"additionalProperties", nullable(node_ref())}})},
  };
  Json body = object_of(S::kOperation, ROOT_ALLOWED_FIELDS, by_key);
  body["required"] = names(OPERATION_REQUIRED_FIELDS);
  // Must sit on the body itself, which is merged into the document root, or the `$ref` pointers of
  // the nodes would not resolve.
  body["$defs"] = Json{{"schema_node", schema_node_def()}};
  return schema_document("tembro operation contract", body);
}

Json shared_model_schema() {
  using S = ContractSection;
  constexpr std::string_view SHARED[] = {"shared_model"};
  // Unlike in the operation schema, `contract_type` cannot be null here. The other three can, even
  // where the key is required.
  Json by_key{
      {"contract_type", Json{{"type", "string"}, {"pattern", any_case_pattern(SHARED)}}},
      {"name", nullable(Json{{"type", "string"}, {"pattern", NOT_BLANK}})},
      {"description", nullable(Json{{"type", "string"}, {"pattern", NOT_BLANK}})},
      {"model", nullable(node_ref())},
  };
  Json body = object_of(S::kSharedModel, SHARED_ROOT_ALLOWED_FIELDS, by_key);
  body["required"] = names(SHARED_MODEL_REQUIRED_FIELDS);
  body["$defs"] = Json{{"schema_node", schema_node_def()}};
  return schema_document("tembro shared model contract", body);
}

// Converts strings, booleans and integers; a default of another TOML type, such as a float or an
// array, throws.
Json toml_default(const toml::node& node) {
  if (const auto* text = node.as_string()) return text->get();
  if (const auto* flag = node.as_boolean()) return flag->get();
  if (const auto* number = node.as_integer()) return number->get();
  throw std::logic_error("unexpected default in the configuration text");
}

Json config_schema() {
  const toml::table defaults = toml::parse(default_config_text());
  Json sections = Json::object();
  for (const ConfigSection& section : config_sections()) {
    Json keys = Json::object();
    for (const ConfigKey& key : config_keys()) {
      // Sections set the outer order and keys the inner one; a key whose section is not listed
      // would appear nowhere.
      if (key.section != section.name) continue;
      Json value{{"description", key.description}};
      switch (key.kind) {
        case ConfigValueKind::kPath:
          value.update(Json{{"type", "string"}, {"pattern", NOT_BLANK}});
          break;
        case ConfigValueKind::kRelativePath:
          // The first character that is not white space must exist and not be a slash: "data/x"
          // passes, "/data" and a blank text fail.
          value.update(Json{{"type", "string"}, {"pattern", "^\\s*[^\\s/]"}});
          break;
        case ConfigValueKind::kChoice:
          // Exact spelling only, unlike the choices in contracts, which ignore letter case.
          value.update(Json{{"type", "string"}, {"enum", names(key.choices)}});
          break;
        case ConfigValueKind::kFlag:
          value.update(Json{{"type", "boolean"}});
          break;
        case ConfigValueKind::kPositiveInteger:
          value.update(Json{{"type", "integer"}, {"minimum", 1}});
          break;
      }
      // The default text must hold each listed key under its section, since the node found there
      // is dereferenced.
      value["default"] = toml_default(*defaults[section.name][key.key].node());
      keys[std::string(key.key)] = value;
    }
    // Unknown keys are rejected, but none is required, so a file may set only some of them.
    sections[std::string(section.name)] = Json{{"description", section.description},
                                               {"type", "object"},
                                               {"properties", keys},
                                               {"additionalProperties", false}};
  }
  return schema_document("tembro configuration (.tembro/config.toml)",
                         Json{{"type", "object"}, {"properties", sections}, {"additionalProperties", false}});
}

}  // namespace

// Compares exactly, letter case included. A new kind needs a branch here, a name in
// `EDITOR_SCHEMA_NAMES` and a case in `editor_schema_json`.
std::optional<EditorSchemaKind> editor_schema_kind(std::string_view name) {
  if (name == "operation") return EditorSchemaKind::kOperation;
  if (name == "shared-model") return EditorSchemaKind::kSharedModel;
  if (name == "config") return EditorSchemaKind::kConfig;
  return std::nullopt;
}

std::string editor_schema_json(EditorSchemaKind kind) {
  Json document;
  switch (kind) {
    case EditorSchemaKind::kOperation:
      document = operation_schema();
      break;
    case EditorSchemaKind::kSharedModel:
      document = shared_model_schema();
      break;
    case EditorSchemaKind::kConfig:
      document = config_schema();
      break;
  }
  return document.dump(2, ' ', false, Json::error_handler_t::strict) + "\n";
}

}  // namespace tembro
