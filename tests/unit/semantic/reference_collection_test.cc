/*
 * Fixes which reference edges are collected from contract data, in what order and with what
 * locations. Fixtures build an operation or a model registry, the collectors turn it into edge
 * records, and a local formatter flattens those to text. One comparison of whole lists then covers
 * content, order and absence, so a change in traversal order or in the spelling of a location
 * fails even when the same references are found.
 */
#include <gtest/gtest.h>

#include "core/rules/semantic/reference_edges.h"
#include "unit/semantic/semantic_fixtures.h"

namespace tembro {
namespace {

using testing::make_operation;
using testing::shared_model;
using testing::V;

// source_node | source_location | ref_raw | ref_location | context | owner
std::vector<std::string> lines(const std::vector<RefEdge>& edges) {
  std::vector<std::string> out;
  for (const auto& e : edges) {
    std::string locals;
    // The separator goes in front of a name once something is already there, so Draft and Line
    // print as {Draft,Line} and no names as {}.
    for (const auto& name : e.owner_local_models) locals += (locals.empty() ? "" : ",") + name;
    out.push_back(e.source_node + " | " + e.source_location + " | " + e.ref_raw + " | " + e.ref_location + " | " +
                  e.context_kind + " | " + e.owner_operation_id.value_or("-") + " | {" + locals + "}");
  }
  return out;
}

TEST(ReferenceCollection, OperationSchemasInOrderWithLocations) {
  Operation op = make_operation("billing/get_invoice.yaml", "billing_get_invoice");
  // The string form loses its dollar sign in ref_raw and is located at the key that holds it. The
  // source location stays at the enclosing schema: request.path, against
  // request.path.properties.id for the reference.
  op.contract.request_path = V(R"({"type": "object", "properties": {"id": "$InvoiceId"}})");
  // No edge is expected from this schema: 7 is not text, and plain has no leading dollar sign.
  op.contract.request_query = V(R"({"$ref": 7, "properties": {"page": {"type": "integer"}, "filter": "plain"}})");
  // A $ref does not stop the walk into its sibling properties, so this gives two edges. The $ref
  // form keeps its text as written, hence $Draft with the sign and Note without.
  op.contract.request_body = V(R"({"$ref": "$Draft", "properties": {"note": {"$ref": "Note"}}})");
  // Properties are visited in name order, not as written: customer, lines, other, z. Within
  // customer, properties come before items, so Address precedes Tail. allOf and
  // additionalProperties are not followed, so Hidden must not appear.
  op.contract.response_body = V(R"({"type": "object", "properties": {
      "z": {"$ref": "Zed"},
      "lines": {"type": "array", "items": "$Line"},
      "customer": {"properties": {"address": {"items": {"$ref": "Address"}}}, "items": "$Tail"},
      "other": {"allOf": [{"$ref": "Hidden"}], "additionalProperties": {"$ref": "Hidden"}}}})");
  // The second error has no body and gives no edge, yet the third keeps its list position and is
  // reported as errors[2].
  op.contract.errors = {V(R"({"status": 404, "body": {"$ref": "Problem"}})"), V(R"({"status": 409})"),
                        V(R"({"status": 500, "body": {"properties": {"detail": "$Detail"}}})")};
  // Local models come after the operation's own schemas and in name order, so Draft precedes Line
  // although written second. Both names are attached to operation edges and local-model edges
  // alike.
  op.contract.local_models = V(R"({"Line": {"properties": {"amount": "$Money"}}, "Draft": {"items": "$Line"}})");

  const std::vector<std::string> expected = {
      "operation:billing_get_invoice | billing/get_invoice.yaml:request.path | InvoiceId | "
      "billing/get_invoice.yaml:request.path.properties.id | operation | billing_get_invoice | {Draft,Line}",
      "operation:billing_get_invoice | billing/get_invoice.yaml:request.body | $Draft | "
      "billing/get_invoice.yaml:request.body.$ref | operation | billing_get_invoice | {Draft,Line}",
      "operation:billing_get_invoice | billing/get_invoice.yaml:request.body.properties.note | Note | "
      "billing/get_invoice.yaml:request.body.properties.note.$ref | operation | billing_get_invoice | {Draft,Line}",
      "operation:billing_get_invoice | "
      "billing/get_invoice.yaml:response.body.properties.customer.properties.address.items "
      "| Address | billing/get_invoice.yaml:response.body.properties.customer.properties.address.items.$ref | "
      "operation | "
      "billing_get_invoice | {Draft,Line}",
      "operation:billing_get_invoice | billing/get_invoice.yaml:response.body.properties.customer | Tail | "
      "billing/get_invoice.yaml:response.body.properties.customer.items | operation | billing_get_invoice | "
      "{Draft,Line}",
      "operation:billing_get_invoice | billing/get_invoice.yaml:response.body.properties.lines | Line | "
      "billing/get_invoice.yaml:response.body.properties.lines.items | operation | billing_get_invoice | {Draft,Line}",
      "operation:billing_get_invoice | billing/get_invoice.yaml:response.body.properties.z | Zed | "
      "billing/get_invoice.yaml:response.body.properties.z.$ref | operation | billing_get_invoice | {Draft,Line}",
      "operation:billing_get_invoice | billing/get_invoice.yaml:errors[0].body | Problem | "
      "billing/get_invoice.yaml:errors[0].body.$ref | operation | billing_get_invoice | {Draft,Line}",
      "operation:billing_get_invoice | billing/get_invoice.yaml:errors[2].body | Detail | "
      "billing/get_invoice.yaml:errors[2].body.properties.detail | operation | billing_get_invoice | {Draft,Line}",
      "local_model:billing_get_invoice.Draft | billing/get_invoice.yaml:local_models.Draft | Line | "
      "billing/get_invoice.yaml:local_models.Draft.items | local_model | billing_get_invoice | {Draft,Line}",
      "local_model:billing_get_invoice.Line | billing/get_invoice.yaml:local_models.Line | Money | "
      "billing/get_invoice.yaml:local_models.Line.properties.amount | local_model | billing_get_invoice | {Draft,Line}",
  };
  EXPECT_EQ(lines(collect_operation_reference_edges({op})), expected);
}

TEST(ReferenceCollection, SharedModelsByAscendingKey) {
  std::vector<ValidationDiagnostic> diagnostics;
  // Sales is passed first, yet billing.Invoice is expected first, because edges follow the
  // registry key. That key joins directory and model name: sales/order.yaml with the name Order
  // becomes sales.Order.
  const auto registry = build_normalized_model_registry(
      {},
      {shared_model("sales/order.yaml", "Order", R"({"properties": {"lines": {"items": "$Line"}}})"),
       shared_model("billing/invoice.yaml", "Invoice", R"({"$ref": "sales.Order"})")},
      diagnostics);
  const std::vector<std::string> expected = {
      "shared_model:billing.Invoice | billing/invoice.yaml:model | sales.Order | billing/invoice.yaml:model.$ref | "
      "shared_model | - | {}",
      "shared_model:sales.Order | sales/order.yaml:model.properties.lines | Line | "
      "sales/order.yaml:model.properties.lines.items | shared_model | - | {}",
  };
  EXPECT_EQ(lines(collect_shared_model_reference_edges(registry)), expected);
}

TEST(ReferenceCollection, KeysOfOtherKindsAreWrittenAsTheSchemaStageWritesThem) {
  // YAML reads `1:` and `true:` as an integer and a boolean; such names still hold references.
  Operation op = make_operation("o.yaml", "o");
  // Built by hand because JSON keys can only be text. The expected order follows the written form
  // of the keys, 1, True, b, and the boolean is spelled with a capital.
  op.contract.response_body =
      Value::map({{Value::text("properties"), Value::map({{Value::text("b"), Value::text("$B")},
                                                          {Value::integer(1), Value::text("$One")},
                                                          {Value::boolean(true), Value::text("$Yes")}})}});
  // The integer key shows up as 7 in the node id and the location, but the owner's local names
  // still print as {}.
  op.contract.local_models = Value::map({{Value::integer(7), V(R"({"items": "$Seven"})")}});
  const std::vector<std::string> expected = {
      "operation:o | o.yaml:response.body | One | o.yaml:response.body.properties.1 | operation | o | {}",
      "operation:o | o.yaml:response.body | Yes | o.yaml:response.body.properties.True | operation | o | {}",
      "operation:o | o.yaml:response.body | B | o.yaml:response.body.properties.b | operation | o | {}",
      "local_model:o.7 | o.yaml:local_models.7 | Seven | o.yaml:local_models.7.items | local_model | o | {}",
  };
  EXPECT_EQ(lines(collect_operation_reference_edges({op})), expected);
}

}  // namespace
}  // namespace tembro
