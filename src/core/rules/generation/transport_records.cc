/*
 * Builds the mappings from which the registry, the routers and the schema modules of each
 * operation are generated. The build_* entry points compute the contract fingerprint and pass it
 * to their *_with_fingerprint counterparts, which callers can use directly to share one
 * fingerprint. Registry entries and bridge contracts take module paths from the segment index,
 * while transport models need only the operation and a kind. Class names in the three records come
 * from the same base plus a kind suffix, so a change to that scheme has to be made in each of
 * them.
 */
#include <string>
#include <string_view>
#include <utility>

#include "core/models/errors.h"
#include "core/rules/contracts/auth_mode.h"
#include "core/rules/generation/fingerprints.h"
#include "core/rules/generation/naming.h"
#include "core/rules/generation/python_literal.h"
#include "core/rules/generation/transport.h"

namespace tembro {

namespace {

Value text_value(std::string_view text) { return Value::text(std::string(text)); }

// An absent text becomes a null value, so the key stays in the record and readers need not test
// for it.
Value optional_text(const std::optional<std::string>& text) { return text ? Value::text(*text) : Value(); }

// Narrower than Python's falsehood: false and 0 count as content here, because they fall to the
// default branch. Only null, empty text and empty containers mean that nothing was declared.
bool is_empty_fragment(const Value& fragment) {
  switch (fragment.kind()) {
    case ValueKind::Null:
      return true;
    case ValueKind::Text:
      return fragment.as_text().empty();
    case ValueKind::List:
    case ValueKind::Set:
    case ValueKind::Map:
      return fragment.size() == 0;
    default:
      return false;
  }
}

std::string example_literal(const Value& fragment) {
  // A fragment without an example yields the literal of a null value, the same text as an example
  // that is explicitly null.
  return stable_python_literal(schema_example(fragment).value_or(Value()));
}

std::string operation_class_base(const Operation& operation) {
  return class_base(operation.operation_id, std::string_view(operation.contract.path));
}

// The result refers into `index`, so the index must outlive every use of it. An operation missing
// from the index throws instead of getting made-up segments, since a wrong path would only show up
// in the generated imports.
const TransportSegments& indexed_segments(const Operation& operation, const TransportSegmentIndex& index) {
  auto found = index.find(operation.operation_id);
  if (found == index.end()) {
    throw InvalidValueError("Operation '" + operation.operation_id + "' has no transport segments.");
  }
  return found->second;
}

// The three deprecation fields shared by the registry entry, the bridge
// contract and the transport models.
void append_deprecation(ValueEntries& entries, const Operation& operation, const DeprecatedOperations& deprecated) {
  const Value metadata = build_deprecation_metadata(operation.operation_id, deprecated);
  // `since` refers into `metadata`, so that local must stay alive until the last append. Both
  // lookups are dereferenced unchecked because build_deprecation_metadata sets both keys whether
  // or not the operation is deprecated.
  const Value& since = *metadata.find("deprecated_since_release");
  entries.emplace_back(text_value("deprecation_status"), *metadata.find("status"));
  entries.emplace_back(text_value("deprecated_since_release"), since);
  entries.emplace_back(text_value("deprecated_since_release_literal"), Value::text(stable_python_literal(since)));
}

}  // namespace

std::string response_body_mode(const Operation& operation) {
  // The comparison is exact, with no parsing of parameters or case: "application/json" gives
  // "json", while "application/json; charset=utf-8" or "text/plain" gives "binary".
  return std::string(operation.contract.response_media_type == "application/json" ? RESPONSE_BODY_MODE_JSON
                                                                                  : RESPONSE_BODY_MODE_BINARY);
}

Value build_deprecation_metadata(std::string_view operation_id, const DeprecatedOperations& deprecated) {
  auto found = deprecated.find(std::string(operation_id));
  if (found == deprecated.end()) {
    // The release key is present with a null value rather than left out; append_deprecation relies
    // on finding it.
    return Value::map({{text_value("status"), text_value(DEPRECATION_STATUS_ACTIVE)},
                       {text_value("deprecated_since_release"), Value()}});
  }
  return Value::map({{text_value("status"), text_value(DEPRECATION_STATUS_DEPRECATED)},
                     {text_value("deprecated_since_release"), Value::integer(found->second)}});
}

Value model_schema_fragment(const Operation& operation, std::string_view kind) {
  const EndpointContract& contract = operation.contract;
  if (kind == MODEL_KIND_REQUEST) {
    // The request collapses to an empty mapping only when all three parts are empty. If just the
    // query is declared, the result still has "path", "query" and "body", with the empty parts
    // carried over as the contract holds them.
    if (is_empty_fragment(contract.request_path) && is_empty_fragment(contract.request_query) &&
        is_empty_fragment(contract.request_body)) {
      return Value::map({});
    }
    return Value::map({{text_value("path"), contract.request_path},
                       {text_value("query"), contract.request_query},
                       {text_value("body"), contract.request_body}});
  }
  if (kind == MODEL_KIND_RESPONSE) return contract.response_body;
  if (kind == MODEL_KIND_ERROR) {
    ValueList fragments;
    // Items come in contract order with short-form examples already folded into their bodies.
    // Conflicting examples throw from this call, so asking for the error fragment can fail where
    // the request and response kinds just copy contract fields.
    for (const Value& item : normalized_error_items(operation)) {
      const Value* body = item.find("body");
      // An error without a "body" key gets an empty mapping, so every fragment in the list has the
      // same three keys.
      fragments.push_back(Value::map({{text_value("code"), Value::text(error_code(item))},
                                      {text_value("http_status"), Value::integer(http_status(item))},
                                      {text_value("body"), body != nullptr ? *body : Value::map({})}}));
    }
    return Value::list(std::move(fragments));
  }
  return Value::map({});
}

Value build_registry_entry(const Operation& operation, const DeprecatedOperations& deprecated,
                           const TransportSegmentIndex& index) {
  return registry_entry_with_fingerprint(operation, deprecated, index, contract_fingerprint(operation));
}

namespace {

// The literal texts are for the templates: the document builder reads only the values.
Value registry_entry_of(const Operation& operation, const DeprecatedOperations& deprecated,
                        const TransportSegmentIndex& index, const std::string& fingerprint, bool with_literals) {
  const EndpointContract& contract = operation.contract;
  // The bindings refer to strings held by the index. Looking them up first also means an unindexed
  // operation throws before any schema work is done.
  const auto& [domain, module] = indexed_segments(operation, index);
  const std::string base = operation_class_base(operation);
  // With domain "billing" and module "create_invoice", the prefixes are
  // "billing.models.create_invoice" and "billing.routes.create_invoice". The kind suffix is added
  // later, giving module paths such as "billing.models.create_invoice_request".
  const std::string models_prefix = domain + ".models." + module;
  const std::string router_module = domain + ".routes." + module;

  // Normalisation happens before both the value and its literal are stored, so the two describe
  // the same schema with references already expanded to "$ref" mappings.
  const Value response_schema = normalize_openapi_schema_fragment(contract.response_body);
  const ValueList error_schema_list = build_error_schemas(operation);
  const Value error_schemas = normalize_openapi_schema_fragment(Value::list(error_schema_list));
  ValueList error_examples;
  error_examples.reserve(error_schemas.size());
  // Examples are read from the normalised records, in the same order as `error_schemas`, so
  // position i in one list belongs to position i in the other. The unchecked dereference relies on
  // each error schema record having an "example" key, and on normalisation keeping map keys.
  for (const Value& schema : error_schemas.items()) error_examples.push_back(*schema.find("example"));
  const Value request_path = normalize_openapi_schema_fragment(contract.request_path);
  const Value request_query = normalize_openapi_schema_fragment(contract.request_query);
  const Value request_body = normalize_openapi_schema_fragment(contract.request_body);
  ValueList error_codes;
  // One code is added per error detail, without removing duplicates: two entries with the same
  // code and different statuses give that code twice.
  for (const Value& detail : build_error_details(operation)) error_codes.push_back(*detail.find("code"));

  ValueEntries entries;
  // The longest form of the entry has 29 keys, so the vector does not reallocate while it is
  // filled.
  entries.reserve(32);
  entries.emplace_back(text_value("operation_id"), Value::text(operation.operation_id));
  entries.emplace_back(text_value("domain"), Value::text(domain));
  entries.emplace_back(text_value("method"), Value::text(contract.method));
  entries.emplace_back(text_value("path"), Value::text(contract.path));
  // The auth mode is stored in canonical form, unlike the method and path beside it, which are
  // copied as the contract has them.
  entries.emplace_back(text_value("auth"), Value::text(canonicalize_auth_mode(std::string_view(contract.auth))));
  entries.emplace_back(text_value("intent"), optional_text(contract.intent));
  entries.emplace_back(text_value("access_pattern"), optional_text(contract.access_pattern));
  entries.emplace_back(text_value("description"), Value::text(contract.description));
  entries.emplace_back(text_value("response_status"), Value::integer(contract.response_status));
  entries.emplace_back(text_value("response_media_type"), Value::text(contract.response_media_type));
  entries.emplace_back(text_value(RESPONSE_BODY_MODE_KEY), Value::text(response_body_mode(operation)));
  append_deprecation(entries, operation, deprecated);
  entries.emplace_back(text_value("contract_fingerprint"), Value::text(fingerprint));
  entries.emplace_back(text_value("response_schema"), response_schema);
  if (with_literals) {
    entries.emplace_back(text_value("response_schema_literal"), Value::text(stable_python_literal(response_schema)));
  }
  if (with_literals) {
    // Only an "example" at the top level of the response schema is picked up; examples nested in
    // its properties remain visible through the schema itself.
    entries.emplace_back(text_value("response_example_literal"), Value::text(example_literal(response_schema)));
  }
  entries.emplace_back(text_value("error_schemas"), error_schemas);
  if (with_literals) {
    entries.emplace_back(text_value("error_schemas_literal"), Value::text(stable_python_literal(error_schemas)));
  }
  if (with_literals) {
    entries.emplace_back(text_value("error_examples_literal"),
                         Value::text(stable_python_literal(Value::list(std::move(error_examples)))));
  }
  // All three request parts are stored even when empty, in contrast to model_schema_fragment,
  // which reduces a wholly empty request to an empty mapping.
  entries.emplace_back(text_value("request"), Value::map({{text_value("path"), request_path},
                                                          {text_value("query"), request_query},
                                                          {text_value("body"), request_body}}));
  if (with_literals) {
    entries.emplace_back(text_value("request_path_literal"), Value::text(stable_python_literal(request_path)));
  }
  if (with_literals) {
    entries.emplace_back(text_value("request_query_literal"), Value::text(stable_python_literal(request_query)));
  }
  if (with_literals) {
    entries.emplace_back(text_value("request_body_literal"), Value::text(stable_python_literal(request_body)));
  }
  entries.emplace_back(text_value("router_module"), Value::text(router_module));
  entries.emplace_back(
      text_value("models"),
      Value::map({{text_value("request"), Value::text(models_prefix + "_request." + base + "Request")},
                  {text_value("response"), Value::text(models_prefix + "_response." + base + "Response")},
                  {text_value("error"), Value::text(models_prefix + "_error." + base + "Error")}}));
  entries.emplace_back(text_value("bridge"),
                       Value::map({{text_value("callable"), Value::text(router_module + ".route")}}));
  entries.emplace_back(text_value("error_codes"), Value::list(std::move(error_codes)));
  return Value::map(std::move(entries));
}

}  // namespace

Value registry_entry_with_fingerprint(const Operation& operation, const DeprecatedOperations& deprecated,
                                      const TransportSegmentIndex& index, const std::string& fingerprint) {
  return registry_entry_of(operation, deprecated, index, fingerprint, true);
}

Value registry_entry_without_literals(const Operation& operation, const DeprecatedOperations& deprecated,
                                      const TransportSegmentIndex& index, const std::string& fingerprint) {
  return registry_entry_of(operation, deprecated, index, fingerprint, false);
}

Value build_bridge_contract(const Operation& operation, const DeprecatedOperations& deprecated,
                            const TransportSegmentIndex& index) {
  return bridge_contract_with_fingerprint(operation, deprecated, index, contract_fingerprint(operation));
}

Value bridge_contract_with_fingerprint(const Operation& operation, const DeprecatedOperations& deprecated,
                                       const TransportSegmentIndex& index, const std::string& fingerprint) {
  // Uses the same segments and class base as the registry entry, but keeps module and class as
  // separate texts instead of one dotted path.
  const auto& [domain, module] = indexed_segments(operation, index);
  const std::string base = operation_class_base(operation);
  const std::string models_prefix = domain + ".models." + module;

  ValueEntries entries;
  // Nine entries are added here and three by append_deprecation, which makes exactly 12.
  entries.reserve(12);
  entries.emplace_back(text_value("request_module"), Value::text(models_prefix + "_request"));
  entries.emplace_back(text_value("request_class"), Value::text(base + "Request"));
  entries.emplace_back(text_value("response_module"), Value::text(models_prefix + "_response"));
  entries.emplace_back(text_value("response_class"), Value::text(base + "Response"));
  entries.emplace_back(text_value("error_module"), Value::text(models_prefix + "_error"));
  entries.emplace_back(text_value("error_class"), Value::text(base + "Error"));
  entries.emplace_back(text_value("response_media_type"), Value::text(operation.contract.response_media_type));
  entries.emplace_back(text_value(RESPONSE_BODY_MODE_KEY), Value::text(response_body_mode(operation)));
  entries.emplace_back(text_value("contract_fingerprint"), Value::text(fingerprint));
  append_deprecation(entries, operation, deprecated);
  return Value::map(std::move(entries));
}

Value build_transport_model(const Operation& operation, std::string_view kind, const DeprecatedOperations& deprecated) {
  return transport_model_with_fingerprint(operation, kind, deprecated, contract_fingerprint(operation));
}

Value transport_model_with_fingerprint(const Operation& operation, std::string_view kind,
                                       const DeprecatedOperations& deprecated, const std::string& fingerprint) {
  const EndpointContract& contract = operation.contract;
  std::string class_name = operation_class_base(operation);
  // The guard is needed because front() on an empty view is undefined; an empty kind leaves the
  // bare class base. Otherwise only the first letter is raised, by ASCII arithmetic: 'r' is 114,
  // and 114 - 97 + 65 is 82, 'R', so "request" adds "Request". This has to match the suffixes
  // spelled out in the registry entry and the bridge contract.
  if (!kind.empty()) {
    class_name +=
        static_cast<char>(kind.front() >= 'a' && kind.front() <= 'z' ? kind.front() - 'a' + 'A' : kind.front());
    class_name.append(kind.substr(1));
  }
  // The fragment is kept in the contract's own notation: unlike the registry entry, no
  // normalisation runs here, so a reference such as "$User" stays as written. An unknown kind
  // yields an empty mapping rather than an error.
  const Value fragment = model_schema_fragment(operation, kind);

  ValueEntries entries;
  entries.reserve(16);
  entries.emplace_back(text_value("operation_id"), Value::text(operation.operation_id));
  entries.emplace_back(text_value("class_name"), Value::text(std::move(class_name)));
  entries.emplace_back(text_value("kind"), text_value(kind));
  entries.emplace_back(text_value("method"), Value::text(contract.method));
  entries.emplace_back(text_value("path"), Value::text(contract.path));
  entries.emplace_back(text_value("description"), Value::text(contract.description));
  append_deprecation(entries, operation, deprecated);
  entries.emplace_back(text_value("response_media_type"), Value::text(contract.response_media_type));
  entries.emplace_back(text_value(RESPONSE_BODY_MODE_KEY), Value::text(response_body_mode(operation)));
  entries.emplace_back(text_value("contract_fingerprint"), Value::text(fingerprint));
  entries.emplace_back(text_value("schema_fragment"), fragment);
  entries.emplace_back(text_value("schema_fragment_literal"), Value::text(stable_python_literal(fragment)));
  // A request fragment has at most the keys "path", "query" and "body", so its example literal is
  // that of null; a response fragment can carry its own top-level example.
  entries.emplace_back(text_value("schema_example_literal"), Value::text(example_literal(fragment)));
  // The error details are added for each kind, so request and response records list the
  // operation's error codes and statuses too.
  entries.emplace_back(text_value("error_details"), Value::list(build_error_details(operation)));
  return Value::map(std::move(entries));
}

}  // namespace tembro
