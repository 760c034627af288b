/*
 * Checks the functions that turn an operation and its YAML path into the records used for
 * generation: path segments, the index of segments, error lists, schema fragments, and the
 * registry, bridge and model records. Cases start from a fixture operation, change a few contract
 * fields, call a builder and compare the result with a fixed value. Records are compared as JSON
 * text, so key order and number form count too. The registry and bridge builders look the
 * operation up in an index, so build_transport_segment_index has to run first; the model builder
 * needs none. Refused input is checked by its exact error text.
 */
#include "core/rules/generation/transport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/models/errors.h"
#include "core/rules/generation/fingerprints.h"
#include "core/text/json_writer.h"
#include "unit/generation/generation_fixtures.h"

namespace tembro {
namespace {

using testing::errors_from_json;
using testing::invoice_operation;

// Comparing serialized text rather than values makes a changed key order or a 1.0 in place of 1
// show up as a failure.
std::string out(const Value& value) { return to_json(value, JsonStyle::output); }
// Builders that return a bare list are wrapped in a list value first, so both overloads print in
// the same style.
std::string out(const ValueList& values) { return to_json(Value::list(values), JsonStyle::output); }

// Runs the call and hands back the message of an InvalidValueError. An exception of another type
// is not caught here and fails the test through the test framework.
template <typename F>
std::string error_message(F&& call) {
  try {
    call();
  } catch (const InvalidValueError& error) {
    return error.what();
  }
  // A call that does not throw gives this marker, which matches none of the expected messages, so
  // the comparison at the call site fails with a readable text.
  return "<no error>";
}

// Segments must be usable as module names. Letters are lowered and dots and hyphens become
// underscores, so 'Billing-EU' gives 'billing_eu'. A leading digit gets an underscore in front, as
// in '_2fa', and a name with nothing usable left, such as '---', falls back to
// 'operation_segment'. Both the .yaml and the .yml ending are dropped.
TEST(TransportSegments, FromTheContractPath) {
  const struct {
    const char* relpath;
    const char* domain;
    const char* operation;
  } cases[] = {
      {"billing/get_invoice.yaml", "billing", "get_invoice"},
      {"billing/get.invoice.yaml", "billing", "get_invoice"},
      {"Billing-EU/Get-Invoice.yml", "billing_eu", "get_invoice"},
      {"2fa/---.yaml", "_2fa", "operation_segment"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(transport_path_segments(invoice_operation(c.relpath)), TransportSegments(c.domain, c.operation))
        << c.relpath;
  }
}

// A path with no directory has no domain, and one with two directories has no single domain, so
// both are refused. The message quotes the path exactly as the contract gave it.
TEST(TransportSegments, OnlyOneDirectoryDeep) {
  for (const char* relpath : {"get_invoice.yaml", "billing/eu/get_invoice.yaml"}) {
    EXPECT_EQ(error_message([&] { transport_path_segments(invoice_operation(relpath)); }),
              "Invalid contract path layout '" + std::string(relpath) +
                  "': expected single-level path '<domain>/<operation>.yaml'.");
  }
}

// The keys are the operation ids passed as the second fixture argument, while the segments come
// from the contract path. The two are independent, so a change to how ids are formed must not
// change the segments.
TEST(TransportSegmentIndex, OneEntryPerOperation) {
  const std::vector<Operation> operations = {invoice_operation("users/list.yaml", "users_list"),
                                             invoice_operation("billing/get_invoice.yaml", "billing_get_invoice")};
  const TransportSegmentIndex index = build_transport_segment_index(operations);
  EXPECT_EQ(index, (TransportSegmentIndex{{"billing_get_invoice", {"billing", "get_invoice"}},
                                          {"users_list", {"users", "list"}}}));
}

// Different files may normalize to the same target, which would make their generated modules
// overwrite each other. The input mixes the groups and starts with users, yet the message lists
// billing first. Inside a group the paths are in byte order: 'G' sorts before 'g', and '-' before
// '_'. The orders contract has a target of its own and is left out.
TEST(TransportSegmentIndex, CollisionsNameEveryGroupInTargetOrder) {
  const std::vector<Operation> operations = {
      invoice_operation("users/list.yaml", "users_list"),
      invoice_operation("billing/get_invoice.yaml", "billing_get_invoice"),
      invoice_operation("users/List.yaml", "users_List"),
      invoice_operation("billing/get-invoice.yaml", "billing_get-invoice"),
      invoice_operation("billing/Get.Invoice.yaml", "billing_Get.Invoice"),
      invoice_operation("orders/create.yaml", "orders_create"),
  };
  EXPECT_EQ(error_message([&] { build_transport_segment_index(operations); }),
            "Normalized transport path collision detected: "
            "target=billing/get_invoice,contracts=billing/Get.Invoice.yaml,billing/get-invoice.yaml,"
            "billing/get_invoice.yaml; target=users/list,contracts=users/List.yaml,users/list.yaml. "
            "Ensure each contract maps to a unique '<domain>/<operation>.yaml' target.");
}

// Both paths have a bad layout and 'z/a/b.yaml' stands first in the input, but the error names
// 'a.yaml'. Contracts are thus checked in path order, which keeps the reported error the same
// however the caller orders its list.
TEST(TransportSegmentIndex, LayoutErrorComesFirstInPathOrder) {
  const std::vector<Operation> operations = {invoice_operation("z/a/b.yaml", "b"), invoice_operation("a.yaml", "a")};
  EXPECT_EQ(error_message([&] { build_transport_segment_index(operations); }),
            "Invalid contract path layout 'a.yaml': expected single-level path '<domain>/<operation>.yaml'.");
}

// The media type is compared as a whole string. A charset parameter or a different letter case is
// enough to give 'binary', although such a response may well carry JSON.
TEST(ResponseBodyMode, JsonOnlyForExactlyApplicationJson) {
  const std::pair<const char*, const char*> cases[] = {
      {"application/json", "json"},
      {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "binary"},
      {"application/json; charset=utf-8", "binary"},
      {"Application/JSON", "binary"},
  };
  for (auto [media_type, mode] : cases) {
    Operation operation = invoice_operation();
    operation.contract.response_media_type = media_type;
    EXPECT_EQ(response_body_mode(operation), mode) << media_type;
  }
}

// An operation in the map is deprecated since the release stored there. One that is missing from
// it is active and still carries the release key, with null, so readers of the record find the
// same keys in both cases.
TEST(DeprecationMetadata, ListedOrActive) {
  const DeprecatedOperations deprecated = {{"billing_get_invoice", 3}};
  EXPECT_EQ(out(build_deprecation_metadata("billing_get_invoice", deprecated)),
            R"({"status": "deprecated", "deprecated_since_release": 3})");
  EXPECT_EQ(out(build_deprecation_metadata("users_list", deprecated)),
            R"({"status": "active", "deprecated_since_release": null})");
}

// A top-level example moves into the body when the body is a mapping, and is dropped when there is
// no body or the body is a reference string such as '$Err'. It goes after the keys the body
// already has. In the last case the body has its own example: 1.0 and 1 compare equal, so there is
// no conflict and the body's 1.0 stays.
TEST(ErrorItems, ShortFormExampleIsFoldedIntoTheBody) {
  const struct {
    const char* entry;
    const char* item;
  } cases[] = {
      {R"({"code": "a"})", R"({"code": "a"})"},
      {R"({"code": "a", "example": {"x": 1}})", R"({"code": "a"})"},
      {R"({"code": "a", "example": 1, "body": "$Err"})", R"({"code": "a", "body": "$Err"})"},
      {R"({"example": {"x": 1}, "body": {"type": "object"}, "code": "a"})",
       R"({"body": {"type": "object", "example": {"x": 1}}, "code": "a"})"},
      {R"({"code": "a", "body": {"example": {"x": 1.0}, "type": "object"}, "example": {"x": 1}})",
       R"({"code": "a", "body": {"example": {"x": 1.0}, "type": "object"}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(out(normalize_error_item(parse_json(c.entry), 0)), c.item) << c.entry;
}

// The position in the message counts raw contract entries. The string at index 0 is no mapping and
// yields no item, but it still takes up a place, so the bad entry is errors[2]. The entry before
// it passes because its two examples agree.
TEST(ErrorItems, ConflictingExamplesNameThePosition) {
  Operation operation = invoice_operation();
  operation.contract.errors = errors_from_json(R"([
      "not a mapping",
      {"code": "ok", "example": 1, "body": {"example": 1}},
      {"code": "bad", "example": {"x": 1}, "body": {"example": {"x": 2}}}
  ])");
  EXPECT_EQ(error_message([&] { normalized_error_items(operation); }),
            "Conflicting error examples at errors[2]: short-form example does not match body.example.");
}

// The entries cover the ways records are cleaned up before sorting: ' bad ' is trimmed, the text
// '422' becomes a number, a missing code becomes the empty string and therefore sorts first, and
// the bare 7 is skipped. Status then decides between equal codes, so 400 comes before 422.
TEST(ErrorRecords, SortedByCodeThenStatusWithTiesInContractOrder) {
  Operation operation = invoice_operation();
  operation.contract.errors = errors_from_json(R"([
      {"code": "not_found", "http_status": 404, "body": {"first": true}},
      {"code": "conflict", "http_status": 409, "example": {"why": "taken"}, "body": {"type": "object"}},
      7,
      {"code": "not_found", "http_status": 404, "body": {"second": true}},
      {"code": " bad ", "http_status": "422"},
      {"code": "bad", "http_status": 400},
      {"http_status": 500}
  ])");
  // Details carry just the code and the status, so the two not_found entries look alike here and
  // their order can't be seen.
  EXPECT_EQ(out(build_error_details(operation)),
            R"([{"code": "", "http_status": 500}, {"code": "bad", "http_status": 400}, )"
            R"({"code": "bad", "http_status": 422}, {"code": "conflict", "http_status": 409}, )"
            R"({"code": "not_found", "http_status": 404}, {"code": "not_found", "http_status": 404}])");
  // The bodies tell the two not_found entries apart: 'first' stays ahead of 'second', so the sort
  // has to be stable. A missing body becomes an empty mapping. The example is repeated beside the
  // body that holds it, and is null where the body has none.
  EXPECT_EQ(out(build_error_schemas(operation)),
            R"([{"code": "", "http_status": 500, "body": {}, "example": null}, )"
            R"({"code": "bad", "http_status": 400, "body": {}, "example": null}, )"
            R"({"code": "bad", "http_status": 422, "body": {}, "example": null}, )"
            R"({"code": "conflict", "http_status": 409, "body": {"type": "object", "example": {"why": "taken"}}, )"
            R"("example": {"why": "taken"}}, )"
            R"({"code": "not_found", "http_status": 404, "body": {"first": true}, "example": null}, )"
            R"({"code": "not_found", "http_status": 404, "body": {"second": true}, "example": null}])");
  // The fragment applies the same cleaning but keeps the contract's own order, so not_found leads
  // and the entry without a code ends the list. It has no separate example key.
  EXPECT_EQ(out(model_schema_fragment(operation, "error")),
            R"([{"code": "not_found", "http_status": 404, "body": {"first": true}}, )"
            R"({"code": "conflict", "http_status": 409, "body": {"type": "object", "example": {"why": "taken"}}}, )"
            R"({"code": "not_found", "http_status": 404, "body": {"second": true}}, )"
            R"({"code": "bad", "http_status": 422, "body": {}}, {"code": "bad", "http_status": 400, "body": {}}, )"
            R"({"code": "", "http_status": 500, "body": {}}])");
}

// The result for a kind without content depends on the kind: an error fragment is an empty list,
// while a request fragment or an unknown kind is an empty mapping.
TEST(ModelSchemaFragment, ByKind) {
  Operation operation = invoice_operation();
  EXPECT_EQ(out(model_schema_fragment(operation, "request")), "{}");
  EXPECT_EQ(out(model_schema_fragment(operation, "response")),
            R"({"type": "object", "properties": {"invoice_id": {"type": "string"}}})");
  EXPECT_EQ(out(model_schema_fragment(operation, "error")), "[]");
  EXPECT_EQ(out(model_schema_fragment(operation, "other")), "{}");
  // Setting a single request part is enough to bring out all three keys, with empty mappings for
  // the others. With none set, the fragment above was a plain empty mapping.
  operation.contract.request_query = parse_json(R"({"limit": {"type": "integer"}})");
  EXPECT_EQ(out(model_schema_fragment(operation, "request")),
            R"({"path": {}, "query": {"limit": {"type": "integer"}}, "body": {}})");
}

/// An operation that exercises every field of the records.
Operation rich_operation() {
  // The capital and the hyphen let the records show the difference between the operation id, which
  // is kept as it is, and the segments, which become 'billing' and 'get_invoice'.
  Operation operation = invoice_operation("Billing/get-invoice.yaml", "Billing_get-invoice");
  EndpointContract& contract = operation.contract;
  contract.path = "/invoiceItems/{invoice_id}";
  // The leading space and the capital letter are there to be cleaned: the registry entry expects
  // 'bearer'.
  contract.auth = " Bearer";
  contract.intent = "read";
  // The example value starts with a dollar sign but is ordinary text. It shows which records
  // rewrite strings of that form and which leave them alone.
  contract.response_body = parse_json(R"({"$ref": "$billing.Invoice", "example": {"id": "$5 fee"}})");
  // Listed in reverse of the sorted order, so a record that sorts by code can be told from one
  // that keeps the contract order.
  contract.errors = errors_from_json(R"([
      {"code": "not_found", "http_status": 404, "example": {"detail": "gone"}, "body": {"type": "object"}},
      {"code": "bad", "http_status": 400, "body": "$errors.Bad"}
  ])");
  contract.request_path = parse_json(R"({"invoice_id": "$billing.InvoiceId"})");
  return operation;
}

TEST(RegistryEntry, AllFieldsInOrder) {
  const Operation operation = rich_operation();
  const TransportSegmentIndex index = build_transport_segment_index({operation});
  // The fingerprint is taken from the function itself, so this test checks that the entry carries
  // it and does not tie down its value.
  const std::string fingerprint = contract_fingerprint(operation);
  // The entry resolves references. Under a '$ref' key the text '$billing.Invoice' becomes a
  // component path, while a dollar string elsewhere, even '$5 fee' in an example, becomes a whole
  // reference object. The literal fields hold the same data as Python text, with None for null and
  // with sorted keys, which is why 'body' comes before 'code' in error_schemas_literal. The error
  // examples follow the sorted errors, so None for 'bad' comes first.
  EXPECT_EQ(
      out(build_registry_entry(operation, {{"Billing_get-invoice", 2}}, index)),
      R"({"operation_id": "Billing_get-invoice", "domain": "billing", "method": "GET", )"
      R"("path": "/invoiceItems/{invoice_id}", "auth": "bearer", "intent": "read", "access_pattern": null, )"
      R"("description": "Get invoice", "response_status": 200, "response_media_type": "application/json", )"
      R"("response_body_mode": "json", "deprecation_status": "deprecated", "deprecated_since_release": 2, )"
      R"("deprecated_since_release_literal": "2", "contract_fingerprint": ")" +
          fingerprint +
          R"(", )"
          R"("response_schema": {"$ref": "#/components/schemas/billing.Invoice", )"
          R"("example": {"id": {"$ref": "#/components/schemas/5 fee"}}}, )"
          R"("response_schema_literal": "{\"$ref\": \"#/components/schemas/billing.Invoice\", )"
          R"(\"example\": {\"id\": {\"$ref\": \"#/components/schemas/5 fee\"}}}", )"
          R"("response_example_literal": "{\"id\": {\"$ref\": \"#/components/schemas/5 fee\"}}", )"
          R"("error_schemas": [{"code": "bad", "http_status": 400, )"
          R"("body": {"$ref": "#/components/schemas/errors.Bad"}, "example": null}, )"
          R"({"code": "not_found", "http_status": 404, "body": {"type": "object", "example": {"detail": "gone"}}, )"
          R"("example": {"detail": "gone"}}], )"
          R"("error_schemas_literal": "[{\"body\": {\"$ref\": \"#/components/schemas/errors.Bad\"}, )"
          R"(\"code\": \"bad\", \"example\": None, \"http_status\": 400}, {\"body\": {\"example\": )"
          R"({\"detail\": \"gone\"}, \"type\": \"object\"}, \"code\": \"not_found\", \"example\": )"
          R"({\"detail\": \"gone\"}, \"http_status\": 404}]", )"
          R"("error_examples_literal": "[None, {\"detail\": \"gone\"}]", )"
          R"("request": {"path": {"invoice_id": {"$ref": "#/components/schemas/billing.InvoiceId"}}, )"
          R"("query": {}, "body": {}}, )"
          R"("request_path_literal": "{\"invoice_id\": {\"$ref\": \"#/components/schemas/billing.InvoiceId\"}}", )"
          R"("request_query_literal": "{}", "request_body_literal": "{}", )"
          R"("router_module": "billing.routes.get_invoice", )"
          R"("models": {"request": "billing.models.get_invoice_request.BillingGetInvoiceRequest", )"
          R"("response": "billing.models.get_invoice_response.BillingGetInvoiceResponse", )"
          R"("error": "billing.models.get_invoice_error.BillingGetInvoiceError"}, )"
          R"("bridge": {"callable": "billing.routes.get_invoice.route"}, "error_codes": ["bad", "not_found"]})");
}

TEST(BridgeContract, AllFieldsInOrder) {
  const Operation operation = rich_operation();
  const TransportSegmentIndex index = build_transport_segment_index({operation});
  // With an empty deprecation map the release is null in its own field and the text 'None' in the
  // literal one. Module names use the normalized segments, and class names join the same words in
  // capitalized form.
  EXPECT_EQ(out(build_bridge_contract(operation, {}, index)),
            R"({"request_module": "billing.models.get_invoice_request", "request_class": "BillingGetInvoiceRequest", )"
            R"("response_module": "billing.models.get_invoice_response", )"
            R"("response_class": "BillingGetInvoiceResponse", "error_module": "billing.models.get_invoice_error", )"
            R"("error_class": "BillingGetInvoiceError", "response_media_type": "application/json", )"
            R"("response_body_mode": "json", "contract_fingerprint": ")" +
                contract_fingerprint(operation) +
                R"(", "deprecation_status": "active", "deprecated_since_release": null, )"
                R"("deprecated_since_release_literal": "None"})");
  // The index holds the id 'Billing_get-invoice' alone. The fixture's default id normalizes to the
  // same segments but is a different key, so the lookup fails with an error instead of guessing a
  // module.
  EXPECT_EQ(error_message([&] { build_bridge_contract(invoice_operation(), {}, index); }),
            "Operation 'billing_get_invoice' has no transport segments.");
}

TEST(TransportModel, OnePerKind) {
  Operation operation = rich_operation();
  const std::string fingerprint = contract_fingerprint(operation);
  // The part that is the same for the three kinds. It begins after the kind and ends with a comma,
  // so it has to be placed between the kind and the schema fragment.
  const std::string common = R"("method": "GET", "path": "/invoiceItems/{invoice_id}", "description": "Get invoice", )"
                             R"("deprecation_status": "deprecated", "deprecated_since_release": 3, )"
                             R"("deprecated_since_release_literal": "3", "response_media_type": "application/json", )"
                             R"("response_body_mode": "json", "contract_fingerprint": ")" +
                             fingerprint + R"(", )";
  // Error details are sorted by code and appear in the request and response models as well. The
  // text includes the record's closing brace, so it must come last.
  const std::string details = R"("error_details": [{"code": "bad", "http_status": 400}, )"
                              R"({"code": "not_found", "http_status": 404}]})";
  const DeprecatedOperations deprecated = {{"Billing_get-invoice", 3}};
  // Unlike the registry entry, the model keeps '$billing.InvoiceId' unresolved. The fragment lists
  // path, query, body, whereas its literal has sorted keys and starts with body. A request has no
  // example, so that literal is None.
  EXPECT_EQ(out(build_transport_model(operation, "request", deprecated)),
            R"({"operation_id": "Billing_get-invoice", "class_name": "BillingGetInvoiceRequest", "kind": "request", )" +
                common +
                R"("schema_fragment": {"path": {"invoice_id": "$billing.InvoiceId"}, "query": {}, "body": {}}, )"
                R"("schema_fragment_literal": "{\"body\": {}, \"path\": {\"invoice_id\": \"$billing.InvoiceId\"}, )"
                R"(\"query\": {}}", "schema_example_literal": "None", )" +
                details);
  // The response is the kind whose example literal is filled, taken from the example inside the
  // response body. '$5 fee' stays plain text here.
  EXPECT_EQ(out(build_transport_model(operation, "response", deprecated)),
            R"({"operation_id": "Billing_get-invoice", "class_name": "BillingGetInvoiceResponse", )"
            R"("kind": "response", )" +
                common +
                R"("schema_fragment": {"$ref": "$billing.Invoice", "example": {"id": "$5 fee"}}, )"
                R"("schema_fragment_literal": "{\"$ref\": \"$billing.Invoice\", \"example\": {\"id\": \"$5 fee\"}}", )"
                R"("schema_example_literal": "{\"id\": \"$5 fee\"}", )" +
                details);
  // The fragment keeps the contract order with not_found first, while the details in the same
  // record start with bad. The example literal is None even though one of the errors has an
  // example.
  EXPECT_EQ(
      out(build_transport_model(operation, "error", deprecated)),
      R"({"operation_id": "Billing_get-invoice", "class_name": "BillingGetInvoiceError", "kind": "error", )" + common +
          R"("schema_fragment": [{"code": "not_found", "http_status": 404, "body": {"type": "object", )"
          R"("example": {"detail": "gone"}}}, {"code": "bad", "http_status": 400, "body": "$errors.Bad"}], )"
          R"("schema_fragment_literal": "[{\"body\": {\"example\": {\"detail\": \"gone\"}, \"type\": \"object\"}, )"
          R"(\"code\": \"not_found\", \"http_status\": 404}, {\"body\": \"$errors.Bad\", \"code\": \"bad\", )"
          R"(\"http_status\": 400}]", "schema_example_literal": "None", )" +
          details);
}

}  // namespace
}  // namespace tembro
