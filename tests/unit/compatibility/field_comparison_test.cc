/*
 * Tests the field-by-field comparison of two sets of contracts, a baseline and a current one.
 * Contracts are written as YAML text, edited by text replacement, built into operations and shared
 * models, and passed to compare_contract_fields, whose changes are mostly checked after
 * classify_changes has judged and sorted them. A large table covers single edits. Later tests
 * cover renames, edits that must go unnoticed, shared models reached through references, and
 * references that dangle or form a cycle.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "application/services/baseline_operation.h"
#include "core/rules/compatibility/compatibility_change.h"
#include "core/rules/compatibility/structural_comparison.h"
#include "infrastructure/yaml/yaml_reader.h"

namespace tembro {
namespace {

// A parse failure is recorded with the parser's message, and an empty map is returned so that the
// caller can continue instead of dereferencing a missing value.
Value yaml(const std::string& text) {
  YamlParseResult parsed = parse_yaml_document(text);
  EXPECT_TRUE(parsed.value.has_value()) << parsed.error.value_or("") << "\n" << text;
  return parsed.value.value_or(Value::map({}));
}

// The relative path matters beyond error texts: "orders/create_order.yaml" gives the operation the
// name orders_create_order, which appears in reported locations.
Operation operation(const std::string& relpath, const std::string& text) {
  return build_operation_from_contract_data(relpath, yaml(text));
}

// Shared models are handed over as plain documents with their parsed data, unlike operations,
// which go through a builder first.
ContractDocument model(const std::string& relpath, const std::string& text) {
  ContractDocument document;
  document.source_path = relpath;
  document.contract_relpath = relpath;
  document.data = yaml(text);
  return document;
}

/// `text` with `from` replaced by `to`; the test fails when `from` is not there.
std::string with(std::string text, const std::string& from, const std::string& to) {
  // Only the first occurrence is replaced, so the searched text must be long enough to hit the
  // intended place. If it is missing, the contract comes back unchanged after the failure has been
  // recorded.
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << "not in the contract: " << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The common starting contract, which the tests edit by exact text. Changing its spacing, the
// order of its lines or the flow-style fields can make those replacements miss or hit another
// place. It holds no references, so it can be compared without any shared models.
const std::string kContract = R"(method: POST
path: /orders
auth: public
description: Places an order.
request:
  query:
    type: object
    properties:
      dry_run: {type: boolean}
      page: {type: integer}
  body:
    type: object
    properties:
      note: {type: string}
      qty: {type: integer, required: true}
      color: {type: string, enum: [red, green], nullable: true}
      size: {type: string}
      lines:
        type: array
        items:
          type: object
          properties:
            quantity: {type: integer, required: true}
response:
  status: 200
  content:
    media_type: application/json
    schema:
      type: object
      properties:
        id: {type: string, required: true}
        state: {type: string, enum: [open, closed]}
        total: {type: integer, required: true}
        tag: {type: string}
      example: {id: a, total: 1}
errors:
  - code: NOT_FOUND
    http_status: 404
    body:
      type: object
      properties:
        message: {type: string, required: true}
  - code: GONE
    http_status: 410
)";

// One row is one edit to kContract together with the single change it must produce. Code,
// category, location and detail are compared exactly.
struct Row {
  const char* name;
  std::string from;  // replaced in the contract to make the current version...
  std::string to;
  bool reverse;  // ...or the baseline version, when true
  const char* code;
  CompatibilityCategory category;
  const char* location;  // after "operation:orders_create_order"
  const char* detail;
};

constexpr auto NON = CompatibilityCategory::NON_BREAKING;
constexpr auto POT = CompatibilityCategory::POTENTIALLY_BREAKING;
constexpr auto BRK = CompatibilityCategory::BREAKING;

TEST(FieldComparison, EachKindOfChangeHasItsCodeCategoryAndLocation) {
  // These hold a whole line with its indentation and line break. Replacing one with an empty
  // string therefore deletes the property cleanly, and appending to it adds a sibling at the same
  // level.
  const std::string size = "      size: {type: string}\n";
  const std::string tag = "        tag: {type: string}\n";
  // The same edit is often judged by who depends on it. A new enum value is non-breaking in a
  // request, where it permits more, but potentially breaking in a response, where clients may meet
  // a value they do not know. Adding an enum where any value was allowed is one restriction, not a
  // change per value. Rows with reverse set reuse an edit in the other direction: writing "number"
  // into the baseline makes the change number -> integer.
  const std::vector<Row> rows = {
      // What clients send.
      {"request optional field added", size, size + "      extra: {type: string}\n", false,
       "request-optional-field-added", NON, "/request/body/extra", "required: absent -> false"},
      {"request required field added", size, size + "      extra: {type: string, required: true}\n", false,
       "request-required-field-added", BRK, "/request/body/extra", "required: absent -> true"},
      {"request required parameter added", "dry_run: {type: boolean}",
       "dry_run: {type: boolean}\n      limit: {type: integer, required: true}", false, "request-required-field-added",
       BRK, "/request/query/limit", "required: absent -> true"},
      {"request optional parameter added", "dry_run: {type: boolean}",
       "dry_run: {type: boolean}\n      limit: {type: integer}", false, "request-optional-field-added", NON,
       "/request/query/limit", "required: absent -> false"},
      {"request optional field made required", "note: {type: string}", "note: {type: string, required: true}", false,
       "request-field-made-required", BRK, "/request/body/note", "required: false -> true"},
      {"request field removed", size, "", false, "request-field-removed", POT, "/request/body/size",
       "field: present -> absent"},
      {"request type changed", "qty: {type: integer,", "qty: {type: string,", false, "request-field-type-changed", BRK,
       "/request/body/qty", "type: integer -> string"},
      // An integer is a number: a request accepting numbers still accepts what
      // clients sent, a response sending them may not parse as before.
      {"request body field widened", "qty: {type: integer,", "qty: {type: number,", false, "request-field-type-widened",
       NON, "/request/body/qty", "type: integer -> number"},
      {"request parameter widened", "page: {type: integer}", "page: {type: number}", false,
       "request-field-type-widened", NON, "/request/query/page", "type: integer -> number"},
      {"request type widened inside array items", "quantity: {type: integer", "quantity: {type: number", false,
       "request-field-type-widened", NON, "/request/body/lines[]/quantity", "type: integer -> number"},
      {"request type narrowed", "qty: {type: integer,", "qty: {type: number,", true, "request-field-type-changed", BRK,
       "/request/body/qty", "type: number -> integer"},
      {"response type widened", "total: {type: integer", "total: {type: number", false, "response-field-type-changed",
       BRK, "/response/total", "type: integer -> number"},
      {"response type narrowed", "total: {type: integer", "total: {type: number", true, "response-field-type-changed",
       BRK, "/response/total", "type: number -> integer"},
      {"request enum value removed", "enum: [red, green]", "enum: [red]", false, "request-enum-value-removed", BRK,
       "/request/body/color", "enum: green -> absent"},
      {"request made non-nullable", "enum: [red, green], nullable: true", "enum: [red, green]", false,
       "request-field-made-non-nullable", BRK, "/request/body/color", "nullable: true -> false"},
      {"request enum value added", "enum: [red, green]", "enum: [red, green, blue]", false, "request-enum-value-added",
       NON, "/request/body/color", "enum: absent -> blue"},
      {"request required made optional", "qty: {type: integer, required: true}", "qty: {type: integer}", false,
       "request-field-made-optional", NON, "/request/body/qty", "required: true -> false"},
      {"request made nullable", "note: {type: string}", "note: {type: string, nullable: true}", false,
       "request-field-made-nullable", NON, "/request/body/note", "nullable: false -> true"},
      {"request enum where any value went", "note: {type: string}", "note: {type: string, enum: [a]}", false,
       "request-enum-restricted", BRK, "/request/body/note", "enum: any -> ['a']"},
      // What clients receive.
      {"response field removed", tag, "", false, "response-field-removed", BRK, "/response/tag",
       "field: present -> absent"},
      {"response type changed", "total: {type: integer", "total: {type: string", false, "response-field-type-changed",
       BRK, "/response/total", "type: integer -> string"},
      {"response required made optional", "id: {type: string, required: true}", "id: {type: string}", false,
       "response-field-made-optional", BRK, "/response/id", "required: true -> false"},
      {"response made nullable", tag, "        tag: {type: string, nullable: true}\n", false,
       "response-field-made-nullable", BRK, "/response/tag", "nullable: false -> true"},
      {"response field added", tag, tag + "        extra: {type: string}\n", false, "response-field-added", NON,
       "/response/extra", "field: absent -> present"},
      {"response enum value added", "enum: [open, closed]", "enum: [open, closed, held]", false,
       "response-enum-value-added", POT, "/response/state", "enum: absent -> held"},
      {"response enum value removed", "enum: [open, closed]", "enum: [open]", false, "response-enum-value-removed", NON,
       "/response/state", "enum: closed -> absent"},
      // The operation's own keys.
      {"success status changed", "status: 200", "status: 201", false, "success-status-changed", BRK, "/status",
       "status: 200 -> 201"},
      {"media type changed", "media_type: application/json", "media_type: application/x-ndjson", false,
       "media-type-changed", BRK, "/media_type", "media_type: application/json -> application/x-ndjson"},
      {"path changed", "path: /orders", "path: /orders/new", false, "path-changed", BRK, "/path",
       "path: /orders -> /orders/new"},
      {"method changed", "method: POST", "method: PUT", false, "method-changed", BRK, "/method", "method: POST -> PUT"},
      {"auth public to bearer", "auth: public", "auth: bearer", false, "auth-added", BRK, "/auth",
       "auth: public -> bearer"},
      {"auth bearer to public", "auth: public", "auth: bearer", true, "auth-removed", NON, "/auth",
       "auth: bearer -> public"},
      // Declared errors.
      {"error added", "  - code: GONE\n", "  - code: LOCKED\n    http_status: 423\n  - code: GONE\n", false,
       "error-added", NON, "/errors/LOCKED", "error: absent -> 423"},
      {"error removed", "  - code: GONE\n    http_status: 410\n", "", false, "error-removed", NON, "/errors/GONE",
       "error: 410 -> absent"},
      {"error status changed", "http_status: 404", "http_status: 400", false, "error-status-changed", BRK,
       "/errors/NOT_FOUND/status", "status: 404 -> 400"},
      {"error body type changed: one level lower", "message: {type: string", "message: {type: integer", false,
       "error-field-type-changed", POT, "/errors/NOT_FOUND/message", "type: string -> integer"},
      {"error body field made optional: one level lower", "message: {type: string, required: true}",
       "message: {type: string}", false, "error-field-made-optional", POT, "/errors/NOT_FOUND/message",
       "required: true -> false"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string changed = with(kContract, row.from, row.to);
    // Exactly one side is the edited text and the other is kContract. The references stay valid
    // because the edited string lives until the end of this iteration.
    const std::string& before = row.reverse ? changed : kContract;
    const std::string& after = row.reverse ? kContract : changed;
    // Both sides use the same relative path, so they describe the same operation and the edit is
    // the only difference. The second, empty list is for shared models.
    const CompatibilityContracts baseline{{operation("orders/create_order.yaml", before)}, {}};
    const CompatibilityContracts current{{operation("orders/create_order.yaml", after)}, {}};
    // The current version is the first argument and the baseline the second. Swapping them would
    // turn additions into removals.
    const CompatibilityReport report = classify_changes(compare_contract_fields(current, baseline));
    EXPECT_EQ(report.overall, row.category);
    // Must be fatal, since the next lines index the first item. It also shows that an edit has no
    // side findings, such as a second change for the parent object. A failure here ends the test,
    // so later rows do not run.
    ASSERT_EQ(report.items.size(), 1u);
    EXPECT_EQ(report.items[0].code, row.code);
    EXPECT_EQ(report.items[0].category, row.category);
    EXPECT_EQ(report.items[0].location, std::string("operation:orders_create_order") + row.location);
    EXPECT_EQ(report.items[0].detail, row.detail);
  }
}

// Keeps the order of the report, so comparing the result also checks the sorting by severity.
// Category and detail are left out.
std::vector<std::string> codes_and_locations(const CompatibilityReport& report) {
  std::vector<std::string> out;
  for (const auto& item : report.items) out.push_back(item.code + " " + item.location);
  return out;
}

// Nothing links the old name to the new one, so a rename gives two findings. The removal is listed
// first because it is the more severe: by code alone "error-field-added" would precede
// "error-field-removed".
TEST(FieldComparison, ARenamedFieldIsARemovalAndAnAddition) {
  const CompatibilityContracts baseline{{operation("orders/create_order.yaml", kContract)}, {}};
  const CompatibilityContracts parameter{
      {operation("orders/create_order.yaml", with(kContract, "dry_run:", "preview:"))}, {}};
  EXPECT_EQ(
      codes_and_locations(classify_changes(compare_contract_fields(parameter, baseline))),
      (std::vector<std::string>{"request-field-removed operation:orders_create_order/request/query/dry_run",
                                "request-optional-field-added operation:orders_create_order/request/query/preview"}));
  const CompatibilityContracts error_body{
      {operation("orders/create_order.yaml",
                 with(kContract, "message: {type: string, required: true}", "text: {type: string, required: true}"))},
      {}};
  EXPECT_EQ(codes_and_locations(classify_changes(compare_contract_fields(error_body, baseline))),
            (std::vector<std::string>{"error-field-removed operation:orders_create_order/errors/NOT_FOUND/message",
                                      "error-field-added operation:orders_create_order/errors/NOT_FOUND/text"}));
}

// Widening integer to number is harmless by itself, but the same edit drops 2 from the enum. If
// the comparison stopped at the type change, the report would contain only the non-breaking item
// and the lost value would go unnoticed.
TEST(FieldComparison, AWidenedRequestFieldIsStillComparedBelowItsType) {
  const std::string before = with(kContract, "page: {type: integer}", "page: {type: integer, enum: [1, 2]}");
  const std::string after = with(kContract, "page: {type: integer}", "page: {type: number, enum: [1]}");
  const CompatibilityContracts baseline{{operation("orders/create_order.yaml", before)}, {}};
  const CompatibilityContracts current{{operation("orders/create_order.yaml", after)}, {}};
  const CompatibilityReport report = classify_changes(compare_contract_fields(current, baseline));
  EXPECT_EQ(report.overall, BRK);
  EXPECT_EQ(codes_and_locations(report),
            (std::vector<std::string>{"request-enum-value-removed operation:orders_create_order/request/query/page",
                                      "request-field-type-widened operation:orders_create_order/request/query/page"}));
}

// Piles several edits onto one contract and expects none of them to count. The raw list of changes
// is checked for emptiness, so even a non-breaking finding would fail the test.
TEST(FieldComparison, DescriptionsExamplesAndOrderAreNotChanges) {
  std::string edited = with(kContract, "description: Places an order.", "description: Places one order.\nsummary: x");
  edited = with(edited, "example: {id: a, total: 1}", "example: {id: b, total: 2}");
  // Swaps two properties and also the keys inside qty, and gives qty a description. Fields must
  // therefore be paired by name, not by position.
  edited = with(edited, "      note: {type: string}\n      qty: {type: integer, required: true}\n",
                "      qty: {required: true, type: integer, description: how many}\n      note: {type: string}\n");
  // The two errors swapped.
  edited = with(edited, "  - code: GONE\n    http_status: 410\n", "");
  // GONE was cut from the end just before, and is put back here ahead of NOT_FOUND. Errors are
  // thus matched by their code.
  edited = with(edited, "errors:\n", "errors:\n  - code: GONE\n    http_status: 410\n");
  const CompatibilityContracts baseline{{operation("orders/create_order.yaml", kContract)}, {}};
  const CompatibilityContracts current{{operation("orders/create_order.yaml", edited)}, {}};
  EXPECT_TRUE(compare_contract_fields(current, baseline).empty());
}

// One shared model that the tests reach by different spellings, "common.Money", "$Money" and
// "Money". It is edited by text replacement too, so its exact wording matters.
const std::string kMoney = R"(contract_type: shared_model
name: Money
model:
  type: object
  properties:
    amount: {type: integer, required: true}
    currency: {type: string, enum: [EUR, USD]}
)";

// The operations are identical on both sides and only the model differs, so a comparison of the
// operation files alone would find nothing.
TEST(FieldComparison, ASharedModelChangeIsReportedForEveryOperationAtItsOwnPath) {
  const std::string get_order = R"(path: /orders/{id}
response:
  status: 200
  body:
    type: object
    properties:
      total: {$ref: common.Money, required: true}
)";
  // Money is reached here through two references and an array: the items of lines are the local
  // model Line, whose price is Money. The reported path is therefore lines[]/price/amount, and
  // neither model name appears in it.
  const std::string create_order = R"(method: POST
path: /orders
request:
  body:
    type: object
    properties:
      lines:
        type: array
        items: $Line
response:
  status: 201
  body: {type: object}
local_models:
  Line:
    type: object
    properties:
      price: $Money
)";
  const std::vector<Operation> operations = {operation("orders/get_order.yaml", get_order),
                                             operation("orders/create_order.yaml", create_order)};
  const CompatibilityContracts baseline{operations, {model("common/money.yaml", kMoney)}};
  // Two edits to the model, the type of amount and a new currency, seen from two operations, give
  // four findings.
  const CompatibilityContracts current{
      operations,
      {model("common/money.yaml", with(with(kMoney, "amount: {type: integer", "amount: {type: string"),
                                       "enum: [EUR, USD]", "enum: [EUR, USD, GBP]"))}};
  // Where the model is used decides the code and the severity. The added currency GBP is
  // potentially breaking in the response of orders_get_order but non-breaking in the request of
  // orders_create_order, so it appears twice at different places in the order.
  EXPECT_EQ(codes_and_locations(classify_changes(compare_contract_fields(current, baseline))),
            (std::vector<std::string>{
                "request-field-type-changed operation:orders_create_order/request/body/lines[]/price/amount",
                "response-field-type-changed operation:orders_get_order/response/total/amount",
                "response-enum-value-added operation:orders_get_order/response/total/currency",
                "request-enum-value-added operation:orders_create_order/request/body/lines[]/price/currency",
            }));
}

TEST(FieldComparison, ReferencesResolveOnEachSideAgainstItsOwnModels) {
  // The baseline wrote the shape inline; the current version moved it into a
  // shared model under another name. Same shape: nothing to report.
  const std::string inline_shape = R"(path: /a
response:
  status: 200
  body:
    type: object
    properties:
      total:
        type: object
        required: true
        properties:
          amount: {type: integer, required: true}
          currency: {type: string, enum: [EUR, USD]}
)";
  // The searched block must repeat the inline text exactly, indentation included. "required" stays
  // next to the reference because it belongs to the field total, not to the Money model.
  const std::string by_reference = with(inline_shape,
                                        R"(      total:
        type: object
        required: true
        properties:
          amount: {type: integer, required: true}
          currency: {type: string, enum: [EUR, USD]}
)",
                                        "      total: {$ref: Money, required: true}\n");
  // Only the current side has the shared model. Looking up its reference among the baseline's
  // models would find nothing, so each side must be resolved with its own list before the shapes
  // are compared.
  const CompatibilityContracts baseline{{operation("a/get.yaml", inline_shape)}, {}};
  const CompatibilityContracts current{{operation("a/get.yaml", by_reference)}, {model("money.yaml", kMoney)}};
  EXPECT_TRUE(compare_contract_fields(current, baseline).empty());
  // Repeats the check with the sides exchanged, so that a reference on the baseline side is
  // resolved as well.
  EXPECT_TRUE(compare_contract_fields(baseline, current).empty());
}

TEST(ContractReferenceProblem, DanglingReferencesAndCyclesAreNamed) {
  const std::string dangling = "path: /a\nresponse:\n  status: 200\n  body: {$ref: common.Missing}\n";
  // The message gives the reference as written, then the file and the dotted path down to the $ref
  // key, so the author can find the spot.
  EXPECT_EQ(contract_reference_problem({{operation("a/get.yaml", dangling)}, {}}),
            "Reference 'common.Missing' cannot be resolved. at a/get.yaml:response.body.$ref");
  // Node refers to itself through its property next, the shortest possible cycle. Expanding the
  // reference without remembering what is already being expanded would never finish.
  const std::string cyclic = R"(path: /a
response:
  status: 200
  body: {$ref: Node}
local_models:
  Node:
    type: object
    properties:
      next: $Node
)";
  const std::optional<std::string> problem = contract_reference_problem({{operation("a/get.yaml", cyclic)}, {}});
  // Must be fatal, because the next line dereferences the optional.
  ASSERT_TRUE(problem.has_value());
  EXPECT_NE(problem->find("cycle"), std::string::npos) << *problem;
  // A contract without references has no problem to report, and the result is then an empty
  // optional rather than an empty text.
  EXPECT_FALSE(contract_reference_problem({{operation("a/get.yaml", kContract)}, {}}).has_value());
  // Comparing contracts with a cycle still ends.
  const CompatibilityContracts with_cycle{{operation("a/get.yaml", cyclic)}, {}};
  // Both sides are the same object, so besides finishing, the comparison must not report the point
  // where it stops following the cycle as a change.
  EXPECT_TRUE(compare_contract_fields(with_cycle, with_cycle).empty());
}

}  // namespace
}  // namespace tembro
