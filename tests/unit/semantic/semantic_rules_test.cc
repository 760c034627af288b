/*
 * Tests the semantic rules, from checks on a single operation up to the whole validation run.
 * Diagnostics are mostly flattened to text and compared as complete lists, so wording, location,
 * rule name and order are all fixed. The combined entry point takes operations plus two optional
 * document lists: id and endpoint checks need just the operations, while the document rules, such
 * as contract location and reference cycles, need both lists.
 */
#include "core/rules/semantic/semantic_rules.h"

#include <gtest/gtest.h>

#include "unit/semantic/semantic_fixtures.h"

namespace tembro {
namespace {

using testing::broken_document;
using testing::document;
using testing::make_operation;
using testing::shared_model;
using testing::V;

// The whole record on one line, so a wrong field in any position fails.
std::string line(const ValidationDiagnostic& d) {
  // The context is reduced to a marker, so this text shows that it exists but not what it
  // contains. Among the expected texts, the cycle findings carry it.
  return d.severity + " " + d.code + " " + d.message + " (" + d.location + ", rule=" + d.rule + ")" +
         (d.context ? " +context" : "");
}
std::vector<std::string> lines(const std::vector<ValidationDiagnostic>& diagnostics) {
  std::vector<std::string> out;
  for (const auto& d : diagnostics) out.push_back(line(d));
  return out;
}

// Takes the operation by value, so one base can serve many table rows unchanged. The two flags say
// which response form is declared, independently of the media type and schema set with them.
Operation with_response(Operation op, bool body, bool content, const char* media_type, const char* schema) {
  op.contract.response_declares_body = body;
  op.contract.response_declares_content = content;
  op.contract.response_media_type = media_type;
  op.contract.response_body = V(schema);
  return op;
}

TEST(OperationMetadataSemantics, ValuesThenCombination) {
  auto with = [](std::optional<std::string> intent, std::optional<std::string> access_pattern) {
    Operation op = make_operation("orders/create.yaml", "orders_create");
    // nullopt leaves the field undeclared, which is accepted; an empty intent is reported as a
    // value error.
    op.contract.intent = std::move(intent);
    op.contract.access_pattern = std::move(access_pattern);
    return op;
  };
  const std::string rule_value = ", rule=semantic.operation_metadata.allowed_value)";
  const std::string bad_intent =
      "error SEMANTIC_INVALID_OPERATION_METADATA_VALUE Field 'intent' must be one of: "
      "read, write. (orders/create.yaml:intent" +
      rule_value;
  const std::string bad_pattern =
      "error SEMANTIC_INVALID_OPERATION_METADATA_VALUE Field 'access_pattern' must be "
      "one of: both, cached, imperative, none. (orders/create.yaml:access_pattern" +
      rule_value;
  const std::string incompatible =
      "error SEMANTIC_INCOMPATIBLE_OPERATION_METADATA Field 'access_pattern' is incompatible with intent 'write'. "
      "Allowed values: imperative, none. (orders/create.yaml:access_pattern, "
      "rule=semantic.operation_metadata.compatibility)";
  struct Case {
    std::optional<std::string> intent;
    std::optional<std::string> access_pattern;
    std::vector<std::string> expected;
  };
  // Write accepts imperative and none, read accepts the four patterns. The combination is judged
  // once both values are valid on their own: delete with cached gives one error for the intent and
  // none about compatibility, while delete with sometimes gives two, intent first. An empty intent
  // has its own wording instead of the list of allowed values.
  const Case cases[] = {
      {"write", "cached", {incompatible}},
      {"write", "both", {incompatible}},
      {"write", "imperative", {}},
      {"write", "none", {}},
      {"read", "both", {}},
      {"read", "cached", {}},
      {"read", "imperative", {}},
      {"read", "none", {}},
      {"delete", "sometimes", {bad_intent, bad_pattern}},
      {"delete", "cached", {bad_intent}},
      {"",
       "none",
       {"error SEMANTIC_INVALID_OPERATION_METADATA_VALUE Field 'intent' must be non-empty when provided. "
        "(orders/create.yaml:intent" +
        rule_value}},
      {std::nullopt, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lines(validate_operation_metadata_semantics(with(c.intent, c.access_pattern))), c.expected)
        << c.intent.value_or("-") << "/" << c.access_pattern.value_or("-");
  }
}

TEST(OperationSemantics, MetadataBeforeResponse) {
  // Declaring both body and content causes the ambiguity, and write with cached adds the metadata
  // conflict, so one operation fails in both groups and their order can be seen.
  Operation op = with_response(make_operation("o.yaml", "o"), true, true, "application/json", "{}");
  op.contract.intent = "write";
  op.contract.access_pattern = "cached";
  const auto found = validate_operation_semantics(op);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].code, "SEMANTIC_INCOMPATIBLE_OPERATION_METADATA");
  EXPECT_EQ(found[1].code, "SEMANTIC_AMBIGUOUS_SUCCESS_RESPONSE");
}

TEST(SuccessResponseSemantics, ShapeAndMediaType) {
  const Operation base = make_operation("files/get.yaml", "files_get");
  constexpr const char* kBinary = R"({"type": "string", "format": "binary"})";
  constexpr const char* kObject = R"({"type": "object"})";
  const std::string ambiguous =
      "error SEMANTIC_AMBIGUOUS_SUCCESS_RESPONSE Ambiguous success response shape: declare either legacy "
      "'response.body' or canonical 'response.content', not both. (files/get.yaml:response, "
      "rule=semantic.success_response.shape)";
  // Located at response.content even when the schema was declared through the legacy body form, as
  // the fourth row shows.
  const std::string binary_json =
      "error SEMANTIC_INCOMPATIBLE_SUCCESS_RESPONSE Binary success schema requires a non-JSON "
      "response.content.media_type. (files/get.yaml:response.content, rule=semantic.success_response.compatibility)";
  const std::string non_json =
      "error SEMANTIC_INCOMPATIBLE_SUCCESS_RESPONSE Non-JSON success response.content.media_type requires schema "
      "'type: string' with 'format: binary'. (files/get.yaml:response.content, "
      "rule=semantic.success_response.compatibility)";
  struct Case {
    const char* name;
    Operation op;
    std::vector<std::string> expected;
  };
  // The media type is compared exactly: application/json; charset=utf-8 and Application/JSON both
  // count as non-JSON, so an object schema fails with them. A schema is binary when the node
  // itself has type string and format binary; a $ref to Blob is not followed, and format alone is
  // not enough. The first row pairs text/plain with a binary schema, which is compatible, so the
  // double declaration is its sole error.
  const Case cases[] = {
      {"both declared, whatever the media type", with_response(base, true, true, "text/plain", kBinary), {ambiguous}},
      {"binary with octet-stream", with_response(base, false, true, "application/octet-stream", kBinary), {}},
      {"binary with JSON", with_response(base, false, true, "application/json", kBinary), {binary_json}},
      {"legacy body with binary schema", with_response(base, true, false, "application/json", kBinary), {binary_json}},
      {"JSON with parameters is not JSON",
       with_response(base, false, true, "application/json; charset=utf-8", kObject),
       {non_json}},
      {"JSON in another letter case is not JSON",
       with_response(base, false, true, "Application/JSON", kObject),
       {non_json}},
      {"a $ref node is not binary", with_response(base, false, true, "image/png", R"({"$ref": "Blob"})"), {non_json}},
      {"format without type is not binary",
       with_response(base, false, true, "image/png", R"({"format": "binary"})"),
       {non_json}},
      {"object with JSON", with_response(base, false, true, "application/json", kObject), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(lines(validate_success_response_semantics(c.op)), c.expected) << c.name;
}

TEST(SemanticRules, OperationIdsAndEndpointSignatures) {
  // Fails the format because of its capitals and hyphen; 1x further down fails because of its
  // leading digit.
  Operation invalid = make_operation("billing/Get-Invoice.yaml", "billing_Get-Invoice");
  Operation first = make_operation("b/billing/get.yaml", "billing_get");
  Operation second = make_operation("a/billing/get.yaml", "billing_get");
  // A separate path keeps the duplicated id from also being reported as a duplicated endpoint.
  second.contract.path = "/other";
  Operation items_a = make_operation("items/list.yaml", "items_list");
  items_a.contract.path = "/items";
  Operation items_b = make_operation("items/all.yaml", "items_all");
  items_b.contract.path = "/items";
  Operation by_id = make_operation("items/get.yaml", "items_get");
  by_id.contract.path = "/items/{id}";
  Operation by_key = make_operation("items/get_by_key.yaml", "items_get_by_key");
  // Signatures are compared with the parameter name included, so GET /items/{id} and GET
  // /items/{key} do not clash.
  by_key.contract.path = "/items/{key}";
  Operation digit = make_operation("v/1x.yaml", "1x");
  digit.contract.path = "/1x";

  // Findings are grouped by rule: format, duplicate ids, duplicate endpoints. Duplicates give one
  // finding for the group with its files sorted, so a/billing/get.yaml is named first although the
  // operation from b/ was passed first.
  const std::vector<std::string> expected = {
      "error SEMANTIC_INVALID_OPERATION_ID Invalid operation_id 'billing_Get-Invoice'. Use lower_snake_case with "
      "leading letter. (billing/Get-Invoice.yaml, rule=semantic.operation_id.format)",
      "error SEMANTIC_INVALID_OPERATION_ID Invalid operation_id '1x'. Use lower_snake_case with leading letter. "
      "(v/1x.yaml, rule=semantic.operation_id.format)",
      "error SEMANTIC_DUPLICATE_OPERATION_ID Duplicate operation_id 'billing_get'. "
      "(a/billing/get.yaml,b/billing/get.yaml, rule=semantic.operation_id.unique)",
      "error SEMANTIC_DUPLICATE_ENDPOINT_SIGNATURE Duplicate endpoint signature 'GET /items'. "
      "(items/all.yaml,items/list.yaml, rule=semantic.endpoint_signature.unique)",
  };
  EXPECT_EQ(lines(validate_semantic_rules({invalid, first, second, items_a, items_b, by_id, by_key, digit}, nullptr,
                                          nullptr)),
            expected);
}

TEST(SemanticRules, DocumentRulesRunOnlyWithBothDocumentLists) {
  // Each list holds one fault: here a shared model among the operations, below a model M whose
  // reference leads back to itself.
  const std::vector<ContractDocument> operation_documents = {
      document("misplaced.yaml", R"({"contract_type": "shared_model", "name": "M", "model": {}})"),
  };
  const std::vector<ContractDocument> shared_documents = {shared_model("x/m.yaml", "M", R"({"$ref": "M"})")};
  const std::vector<Operation> operations = {make_operation("ok.yaml", "ok")};
  // With one list missing neither fault is reported, not even the one in the list that was given.
  EXPECT_TRUE(validate_semantic_rules(operations, nullptr, &shared_documents).empty());
  EXPECT_TRUE(validate_semantic_rules(operations, &operation_documents, nullptr).empty());
  EXPECT_EQ(validate_semantic_rules(operations, &operation_documents, &shared_documents).size(), 2u);
}

TEST(SemanticRules, ContractTypeLocations) {
  // The type is matched after trimming and without regard to letter case, so the padded
  // Shared_Model is recognised as misplaced. A missing contract_type is accepted on this side. The
  // broken document and the bare string, which is no mapping, give no finding.
  const std::vector<ContractDocument> operation_documents = {
      document("models/money.yaml", R"({"contract_type": " Shared_Model ", "name": "Money", "model": {}})"),
      document("orders/get.yaml", R"({"method": "GET"})"),
      document("orders/list.yaml", R"({"contract_type": "operation"})"),
      broken_document("orders/broken.yaml"),
      document("orders/scalar.yaml", R"("shared_model")"),
  };
  // Here a document has to say that it is a shared model: a missing type, operation and the number
  // 3 are all reported as an operation contract. The broken document and the empty list are passed
  // over.
  const std::vector<ContractDocument> shared_documents = {
      document("billing/untyped.yaml", R"({"name": "Untyped", "model": {}})"),
      document("billing/op.yaml", R"({"contract_type": "operation", "method": "GET"})"),
      document("billing/number.yaml", R"({"contract_type": 3})"),
      shared_model("billing/money.yaml", "Money", "{}"),
      broken_document("billing/broken.yaml"),
      document("billing/list.yaml", "[]"),
  };
  const std::string to_shared =
      "SEMANTIC_CONTRACT_TYPE_LOCATION_MISMATCH Shared model contract is in operations directory; move it to "
      "contracts.shared_models_dir. (";
  const std::string to_contracts =
      "SEMANTIC_CONTRACT_TYPE_LOCATION_MISMATCH Operation contract is in shared models directory; move it to "
      "contracts.dir. (";
  const std::string rule = ", rule=semantic.contract_type.location)";
  const std::vector<std::string> expected = {
      "error " + to_shared + "models/money.yaml" + rule,
      "error " + to_contracts + "billing/untyped.yaml" + rule,
      "error " + to_contracts + "billing/op.yaml" + rule,
      "error " + to_contracts + "billing/number.yaml" + rule,
  };
  EXPECT_EQ(lines(validate_semantic_rules({}, &operation_documents, &shared_documents)), expected);
}

TEST(SemanticRules, ReferencesDuplicatesAndCyclesInStageOrder) {
  Operation orders = make_operation("orders/get.yaml", "orders_get");
  // Invoice exists in billing and in sales, so the short name is ambiguous, and Gone matches
  // nothing. Self resolves, so d adds no finding even though its target is in a cycle.
  orders.contract.response_body =
      V(R"({"properties": {"a": "$Invoice", "b": {"$ref": "$Gone"}, "c": "billing.Invoice", "d": "$Self"}})");
  // Line refers to itself for the local cycle, and it is also the local name that the shared
  // billing Invoice refers to.
  orders.contract.local_models = V(R"({"Line": {"items": "$Line"}})");
  const std::vector<ContractDocument> operation_documents = {};
  // Both billing files get the key billing.Invoice, because the key uses the directory and the
  // name field, not the file name. Line exists just as a local model of orders_get, so the
  // reference from billing is a scope leak and not a missing one. self.yaml has no directory, so
  // its key is plain Self.
  const std::vector<ContractDocument> shared_documents = {
      shared_model("billing/invoice.yaml", "Invoice", R"({"properties": {"line": "$Line"}})"),
      shared_model("billing/invoice_copy.yaml", "Invoice", "{}"),
      shared_model("sales/invoice.yaml", "Invoice", "{}"),
      shared_model("self.yaml", "Self", R"({"$ref": "Self"})"),
  };
  // The stages follow one another: duplicate keys, references of operations, references of shared
  // models, cycles. The local cycle is located at the contract file alone, the shared one at the
  // file plus :model.
  const std::vector<std::string> expected = {
      "error SEMANTIC_DUPLICATE_SHARED_MODEL_NAME Duplicate shared model key 'billing.Invoice'. "
      "(billing/invoice.yaml,billing/invoice_copy.yaml, rule=semantic.shared_model.unique)",
      "error SEMANTIC_AMBIGUOUS_MODEL_REFERENCE Reference 'Invoice' is ambiguous across shared models. "
      "(orders/get.yaml:response.body.properties.a, rule=semantic.model_ref.resolution)",
      "error SEMANTIC_MISSING_MODEL_REFERENCE Reference '$Gone' cannot be resolved. "
      "(orders/get.yaml:response.body.properties.b.$ref, rule=semantic.model_ref.resolution)",
      "error SEMANTIC_SCOPE_LEAK Reference 'Line' violates shared/local scope boundaries. "
      "(billing/invoice.yaml:model.properties.line, rule=semantic.model_ref.scope)",
      "error validation.CONTRACT_REFERENCE_CYCLE Reference cycle detected: local_model:orders_get.Line -> "
      "local_model:orders_get.Line. (orders/get.yaml, rule=semantic.model_graph.acyclic) +context",
      "error validation.CONTRACT_REFERENCE_CYCLE Reference cycle detected: shared_model:Self -> shared_model:Self. "
      "(self.yaml:model, rule=semantic.model_graph.acyclic) +context",
  };
  EXPECT_EQ(lines(validate_semantic_rules({orders}, &operation_documents, &shared_documents)), expected);
}

TEST(SemanticRules, OperationsReferringToACycleAreNeverPartOfIt) {
  Operation op = make_operation("o.yaml", "o");
  // The operation and its local model L both point into the cycle of A and B, but nothing points
  // back to them, so one finding remains. It is located at b.yaml, whose edge to A closes the
  // path.
  op.contract.response_body = V(R"({"$ref": "A"})");
  op.contract.local_models = V(R"({"L": {"$ref": "A"}})");
  const std::vector<ContractDocument> none;
  const std::vector<ContractDocument> shared = {shared_model("a.yaml", "A", R"({"$ref": "B"})"),
                                                shared_model("b.yaml", "B", R"({"items": "$A"})")};
  EXPECT_EQ(lines(validate_semantic_rules({op}, &none, &shared)),
            (std::vector<std::string>{"error validation.CONTRACT_REFERENCE_CYCLE Reference cycle detected: "
                                      "shared_model:A -> shared_model:B -> shared_model:A. (b.yaml:model, "
                                      "rule=semantic.model_graph.acyclic) +context"}));
}

TEST(SemanticRules, ChainOfAHundredThousandModels) {
  constexpr int kModels = 100000;
  auto name = [](int i) { return "M" + std::to_string(i); };
  std::vector<ContractDocument> shared;
  shared.reserve(kModels);
  for (int i = 0; i < kModels; ++i) {
    // The modulo closes the ring: model 99999 refers to M0. Without it the chain would end in a
    // reference to M100000, which does not exist, and there would be no cycle.
    const Value model = Value::map({{Value::text("$ref"), Value::text(name((i + 1) % kModels))}});
    shared.push_back(ContractDocument{"m.yaml", "m" + std::to_string(i) + ".yaml",
                                      Value::map({{Value::text("contract_type"), Value::text("shared_model")},
                                                  {Value::text("name"), Value::text(name(i))},
                                                  {Value::text("model"), model}}),
                                      std::nullopt});
  }
  const std::vector<ContractDocument> none;
  const auto found = validate_semantic_rules({}, &none, &shared);
  // A single finding also shows that none of the 100000 references was reported as missing or
  // ambiguous.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].code, "validation.CONTRACT_REFERENCE_CYCLE");
  EXPECT_EQ(*found[0].context->find("cycle_length"), Value::integer(kModels));
}

}  // namespace
}  // namespace tembro
