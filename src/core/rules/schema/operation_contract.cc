/*
 * Validates one operation contract and, if that gives no findings, builds an EndpointContract from
 * it. The checks share one FindingSink and carry on after a finding, so one run can report
 * problems from several sections. Sections with a mapping or list of their own are handed to
 * helpers that return the parts the contract needs. The building half reads its values without
 * null tests, because it runs only when the sink is empty.
 */
#include "core/rules/schema/operation_contract.h"

#include "core/rules/contracts/auth_mode.h"
#include "core/rules/contracts/operation_metadata.h"
#include "core/rules/schema/error_section.h"
#include "core/rules/schema/mapping_keys.h"
#include "core/rules/schema/request_path.h"
#include "core/rules/schema/response_section.h"
#include "core/rules/schema/schema_example.h"
#include "core/rules/schema/schema_node.h"
#include "core/text/unicode.h"

namespace tembro {
namespace {

// Lets the checks below pass over a value that is absent or not text; validate_operation_contract
// tests presence and type separately, so such a value does not get a second finding about its
// content.
const Value* text_or_null(const Value* value) { return value != nullptr && value->is_text() ? value : nullptr; }

void check_method(FindingSink& sink, const Value* method) {
  if (text_or_null(method) == nullptr) return;
  const std::string& text = method->as_text();
  if (is_blank(text)) {
    add_invalid_value(sink, FieldPath("method"), "Field 'method' must be non-empty.");
    return;
  }
  // The method is compared trimmed and in upper case, so ` get ` is accepted. The contract stores
  // it after the same two steps, which must stay in line with these.
  std::string upper = to_upper(trim(text));
  for (std::string_view known : HTTP_METHODS)
    if (upper == known) return;
  add_invalid_value(sink, FieldPath("method"),
                    "Field 'method' must be one of: DELETE, GET, HEAD, OPTIONS, PATCH, POST, PUT.");
}

void check_route_path(FindingSink& sink, const Value* path) {
  if (text_or_null(path) == nullptr) return;
  std::string_view text = path->as_text();
  const FieldPath field("path");
  // The empty test has to come first, since text[0] is read right after it. The text is not
  // trimmed here, so a space before the slash fails too. Returning at once keeps the character
  // checks for paths that at least start properly.
  if (text.empty() || text[0] != '/') {
    add_invalid_value(sink, field, "Field 'path' must start with '/'.");
    return;
  }
  if (text.find(' ') != std::string_view::npos) add_invalid_value(sink, field, "Field 'path' must not contain spaces.");
  if (text.find_first_of("\"'\\\n\r\t") != std::string_view::npos)
    add_invalid_value(sink, field, "Field 'path' contains unsupported characters for code generation safety.");
  // The search starts at 1 because the slash at 0 has been checked. For the path `/` nothing is
  // left to search, and it passes.
  if (text.find_first_not_of(PATH_SAFE_CHARACTERS, 1) != std::string_view::npos)
    add_invalid_value(sink, field, "Field 'path' must contain only URL-safe characters and parameter braces.");
}

void check_auth(FindingSink& sink, const Value* auth) {
  if (text_or_null(auth) == nullptr) return;
  std::string mode = normalize_auth_mode(*auth);
  for (std::string_view supported : SUPPORTED_AUTH_MODES)
    if (mode == supported) return;
  add_invalid_value(sink, FieldPath("auth"), "Field 'auth' must be one of: " + supported_auth_modes_text() + ".");
}

// Pointers into the request mapping, null where a fragment is absent. A fragment is stored even
// when its type is wrong, so users must still test for a mapping.
struct RequestFragments {
  const Value* path = nullptr;
  const Value* query = nullptr;
  const Value* body = nullptr;
  bool unknown_keys = false;
};

RequestFragments check_request(FindingSink& sink, ExampleChecker& examples, const Value* request) {
  RequestFragments fragments;
  if (request == nullptr || !request->is_map()) return fragments;
  const FieldPath request_path("request");
  // Unknown keys end the check before any fragment is read. The pointers then stay null, and the
  // flag lets check_request_path_consistency tell this case from a request that has no fragments.
  if (check_unknown_fields(sink, request_path, *request, REQUEST_ALLOWED_FIELDS, REQUEST_UNKNOWN_FIELD) != 0) {
    fragments.unknown_keys = true;
    return fragments;
  }
  for (std::string_view name : {"body", "path", "query"}) {
    const Value* fragment = request->find(name);
    const FieldPath field = request_path.child(name);
    // The fragment may be absent or of another type, and check_body_schema takes a reference to a
    // mapping, so both are tested before it is dereferenced.
    if (check_type(sink, field, fragment, ExpectedKind::object) && fragment != nullptr && fragment->is_map())
      check_body_schema(sink, examples, field, *fragment, REQUEST_UNKNOWN_FIELD);
    (name == "body" ? fragments.body : name == "path" ? fragments.path : fragments.query) = fragment;
  }
  return fragments;
}

Value local_models_of(FindingSink& sink, ExampleChecker& examples, const Value& local_models) {
  ValueEntries kept;
  const FieldPath field("local_models");
  // Models are visited in key order, not document order, so findings are added in the same order
  // however the contract lists them. The mapping returned has that order too.
  for (const ValueEntry* entry : sorted_entries(local_models)) {
    const auto& [name, model] = *entry;
    // The path refers to `field` and to the key inside `local_models`, both of which live longer
    // than this round of the loop.
    const FieldPath model_path = field.child(name);
    check_type(sink, model_path, &model, ExpectedKind::object);
    // The finding goes on `local_models` itself, as a path ending in a blank name would show
    // nothing after its dot. The model under that name is still checked.
    if (name.is_text() && is_blank(name.as_text()))
      add_invalid_value(sink, field, "Field 'local_models' contains an empty model name.");
    if (model.is_map()) {
      check_body_schema(sink, examples, model_path, model);
      kept.emplace_back(name, model);
    }
  }
  return Value::map(std::move(kept));
}

// Makes an absent fragment and one that is not a mapping look the same to the contract: an empty
// mapping.
Value mapping_or_empty(const Value* value) { return value != nullptr && value->is_map() ? *value : Value::map({}); }

}  // namespace

void check_operation_metadata(FindingSink& sink, const Value* intent, const Value* access_pattern) {
  for (auto& [field, message] : collect_operation_metadata_empty_value_errors(intent, access_pattern))
    sink.add(SCHEMA_INVALID_VALUE, RULE_FIELD_VALUE, field, std::move(message));
}

std::vector<ValidationDiagnostic> validate_operation_metadata(std::string_view relpath, const Value* intent,
                                                              const Value* access_pattern) {
  FindingSink sink(relpath);
  check_operation_metadata(sink, intent, access_pattern);
  return sink.take();
}

ContractSchemaResult validate_operation_contract(const ContractDocument& document, const Value& data) {
  FindingSink sink(document.contract_relpath.generic_string());
  ExampleChecker examples;

  // Absence is reported here, in one place, so the later content checks can treat a null pointer
  // as nothing to do.
  for (std::string_view field : OPERATION_REQUIRED_FIELDS)
    if (present(data, field) == nullptr) add_missing_field(sink, FieldPath(field));
  check_unknown_fields(sink, FieldPath("contract"), data, ROOT_ALLOWED_FIELDS);

  const Value* method = data.find("method");
  const Value* path = data.find("path");
  const Value* auth = data.find("auth");
  const Value* description = data.find("description");
  const Value* intent = data.find("intent");
  const Value* access_pattern = data.find("access_pattern");
  const Value* request = data.find("request");
  const Value* response = data.find("response");
  const Value* errors = data.find("errors");
  const Value* local_models = data.find("local_models");
  for (std::string_view field : {"method", "path", "auth", "summary", "description", "intent", "access_pattern"})
    check_type(sink, FieldPath(field), data.find(field), ExpectedKind::str);
  check_type(sink, FieldPath("request"), request, ExpectedKind::object);
  check_type(sink, FieldPath("response"), response, ExpectedKind::object);
  check_type(sink, FieldPath("errors"), errors, ExpectedKind::array);
  check_type(sink, FieldPath("local_models"), local_models, ExpectedKind::object);

  check_method(sink, method);
  check_route_path(sink, path);
  check_auth(sink, auth);
  if (text_or_null(description) != nullptr && is_blank(description->as_text()))
    add_invalid_value(sink, FieldPath("description"), "Field 'description' must be non-empty.");
  check_operation_metadata(sink, intent, access_pattern);

  RequestFragments fragments = check_request(sink, examples, request);
  // Has to follow check_request, because it needs the path fragment and the flag found there.
  check_request_path_consistency(sink, path, request, fragments.path, fragments.unknown_keys);

  // Stays default-constructed when the response is absent or not a mapping.
  ResponseValidationResult success;
  if (response != nullptr && response->is_map()) success = check_response_section(sink, examples, *response);
  std::vector<Value> error_items;
  if (errors != nullptr && errors->is_list()) error_items = check_error_section(sink, examples, *errors);
  Value models = Value::map({});
  if (local_models != nullptr && local_models->is_map()) models = local_models_of(sink, examples, *local_models);

  // One finding of any sort is enough to give no contract. The lines below dereference `method`,
  // `path`, `auth`, `description`, `response` and the response status untested, so they depend on
  // the checks above adding a finding whenever one of these is absent or has the wrong type. Keep
  // that true when a check is changed or a field becomes optional.
  if (sink.size() != 0) return ContractSchemaResult{std::nullopt, sink.take()};

  EndpointContract contract;
  contract.source_path = document.source_path.string();
  contract.method = to_upper(trim(method->as_text()));
  contract.path = std::string(trim(path->as_text()));
  contract.auth = canonicalize_auth_mode(*auth);
  contract.description = std::string(trim(description->as_text()));
  // A boolean counts as an integer, as in Python, so it is turned into 1 or 0 before as_int could
  // be called on it.
  contract.response_status = success.status->is_bool() ? (success.status->as_bool() ? 1 : 0) : success.status->as_int();
  // The body is optional, so the address of its content is taken only when there is one.
  contract.response_body = mapping_or_empty(success.body ? &*success.body : nullptr);
  contract.errors = std::move(error_items);
  contract.response_media_type = std::string(trim(success.media_type));
  // An absent body and an empty one both end up as an empty `response_body`. This flag and the
  // next keep what the contract really declared, and they go by the key alone, whatever its value.
  contract.response_declares_body = response->find("body") != nullptr;
  contract.response_declares_content = response->find("content") != nullptr;
  contract.intent = normalize_operation_metadata_value(intent);
  contract.access_pattern = normalize_operation_metadata_value(access_pattern);
  // The fragments point into `data`, which the caller holds for the whole call, so they are still
  // valid here.
  contract.request_path = mapping_or_empty(fragments.path);
  contract.request_query = mapping_or_empty(fragments.query);
  contract.request_body = mapping_or_empty(fragments.body);
  contract.local_models = std::move(models);
  return ContractSchemaResult{std::move(contract), {}};
}

}  // namespace tembro
