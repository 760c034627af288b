/*
 * Builds operations by hand, lets plan_operation_cases turn them into requests, and passes made-up
 * answers to judge_answer, so nothing is sent over a network. The bearer operation from
 * create_order and the shared models from models() feed the first three tests, so a change to
 * either shifts the expected texts in all of them. The order of the plan matters: the judging test
 * picks its planned cases by position. The last test builds an operation of its own whose answer
 * is not JSON.
 */
#include "application/services/contract_test_cases.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "infrastructure/yaml/yaml_reader.h"

namespace tembro {
namespace {

// Uses EXPECT because a fatal gtest assertion cannot return from a function with a result: a parse
// error marks the test failed, and the test goes on with a default Value.
Value yaml(std::string_view text) {
  auto parsed = parse_yaml_document(text);
  EXPECT_FALSE(parsed.error) << parsed.error.value_or("");
  return parsed.value ? *parsed.value : Value();
}

// The key is the full dotted name that the `$ref` in create_order uses. Both members are required,
// so a total of {"amount":"1"} gives two findings: currency is missing and amount has the wrong
// type.
ModelIndex models() {
  return ModelIndex(yaml(R"(
common.Money:
  type: object
  properties:
    amount: {type: integer, required: true}
    currency: {type: string, required: true, enum: [EUR, USD]}
)"));
}

// A bearer operation with a path parameter, a required query parameter and a
// body with one required member, answering an order with local and shared models.
Operation create_order() {
  Operation op;
  op.operation_id = "orders_create";
  op.contract.method = "POST";
  op.contract.path = "/shops/{shop}/orders";
  op.contract.auth = "bearer";
  op.contract.response_status = 201;
  // Without an example the planner has to make up a value for shop; the expected request lines
  // show it as /shops/1/orders.
  op.contract.request_path = yaml("{type: object, properties: {shop: {type: string, required: true}}}");
  // Each parameter takes another route: dry_run is required and has no example, so it is sent as
  // false; tag is optional without an example and is left out; page is optional but has an
  // example, so page=3 is sent.
  op.contract.request_query = yaml(R"(
type: object
properties:
  dry_run: {type: boolean, required: true}
  tag: {type: string}
  page: {type: integer, example: 3}
)");
  // The example supplies the body that is sent. Only lines is required, so only lines gets a case
  // that leaves it out, with {"note":"gift"} remaining.
  op.contract.request_body = yaml(R"(
type: object
properties:
  lines: {type: array, required: true, items: {type: string}}
  note: {type: string, nullable: true}
example: {lines: [TEA-001], note: gift}
)");
  op.contract.response_body = yaml("$Order");
  op.contract.local_models = yaml(R"(
Order:
  type: object
  properties:
    id: {type: string, required: true}
    state: {type: string, enum: [placed, paid]}
    total: {$ref: common.Money}
    lines: {type: array, items: {type: string}}
)");
  // Two errors share status 409 with different bodies, so a 409 answer may fit either one.
  // EMPTY_ORDER declares no body, which leaves the body of a 422 answer unchecked.
  op.contract.errors = {
      yaml("{code: OUT_OF_STOCK, http_status: 409, body: {type: object, properties: {sku: {type: string, "
           "required: true}}}}"),
      yaml("{code: EMPTY_ORDER, http_status: 422}"),
      yaml("{code: LOCKED, http_status: 409, body: {type: object, properties: {until: {type: string}}}}")};
  return op;
}

// Name and value must match exactly, including case; a header repeated with another value does not
// hide a match.
bool has_header(const HttpRequest& request, std::string_view name, std::string_view value) {
  for (const auto& [key, text] : request.headers) {
    if (key == name && text == value) return true;
  }
  return false;
}

TEST(ContractTestCases, PlansTheExampleRequestAndOneRefusalPerRequiredPart) {
  const Operation op = create_order();
  const std::vector<PlannedCase> cases = plan_operation_cases(op, models(), "tok");
  struct Expected {
    std::string name, line, body;
    CaseExpectation expectation;
    bool token;
  };
  // The plan starts with the full request, and each later case drops one thing from it. The
  // required path parameter gets no such case.
  const std::vector<Expected> expected = {
      {"example request", "POST /shops/1/orders?dry_run=false&page=3", R"({"lines":["TEA-001"],"note":"gift"})",
       CaseExpectation::declared_answer, true},
      {"body without required member 'lines'", "POST /shops/1/orders?dry_run=false&page=3", R"({"note":"gift"})",
       CaseExpectation::client_error, true},
      {"without required query parameter 'dry_run'", "POST /shops/1/orders?page=3",
       R"({"lines":["TEA-001"],"note":"gift"})", CaseExpectation::client_error, true},
      {"without bearer token", "POST /shops/1/orders?dry_run=false&page=3", R"({"lines":["TEA-001"],"note":"gift"})",
       CaseExpectation::unauthorized, false},
  };
  // Fatal, because the loop indexes expected by the position in cases and a longer plan would read
  // past its end.
  ASSERT_EQ(cases.size(), expected.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(cases[i].name, expected[i].name);
    EXPECT_EQ(request_line(cases[i].request), expected[i].line);
    EXPECT_EQ(cases[i].request.body, expected[i].body);
    EXPECT_EQ(cases[i].expectation, expected[i].expectation);
    EXPECT_EQ(has_header(cases[i].request, "Authorization", "Bearer tok"), expected[i].token);
    EXPECT_TRUE(has_header(cases[i].request, "Content-Type", "application/json"));
    EXPECT_EQ(cases[i].skip_reason, "");
  }
  // 409 is listed once although two errors declare it.
  EXPECT_EQ(expectation_text(cases[0], op), "201 or a declared error (409, 422), with the schema of that status");
}

TEST(ContractTestCases, WithoutATokenOnlyTheUnauthorizedCaseIsSent) {
  const std::vector<PlannedCase> cases = plan_operation_cases(create_order(), models(), std::nullopt);
  ASSERT_EQ(cases.size(), 4u);
  // The last case is left out of the loop: it is the one that goes without a token on purpose, so
  // it stays sendable.
  for (std::size_t i = 0; i + 1 < cases.size(); ++i) {
    EXPECT_EQ(cases[i].skip_reason, "needs a bearer token (--bearer-token-env)") << cases[i].name;
  }
  EXPECT_EQ(cases.back().skip_reason, "");
  for (const PlannedCase& planned : cases) {
    for (const auto& [name, value] : planned.request.headers) EXPECT_NE(name, "Authorization");
  }
}

TEST(ContractTestCases, JudgesStatusAndBodyAgainstTheSchemaOfThatStatus) {
  const Operation op = create_order();
  const std::vector<PlannedCase> cases = plan_operation_cases(op, models(), "tok");
  struct Case {
    const char* what;
    // Index into the plan: 0 is the example request, 1 the body without lines, 3 the request
    // without a token.
    std::size_t planned;
    int status;
    std::string body;
    CaseOutcome outcome;
    // Holds the place of the first finding, while detail joins all findings with semicolons.
    std::string field;
    std::string detail;
  };
  // Undeclared members are reported before missing ones, and missing ones before wrong values. A
  // 409 with {"until":"noon"} passes through LOCKED; {"until":1} fits neither 409 error and is
  // described against the first, OUT_OF_STOCK. The case without a token accepts 401 but not 403.
  const Case table[] = {
      {"success in shape", 0, 201, R"({"id":"o1","total":{"amount":1,"currency":"EUR"}})", CaseOutcome::passed, "", ""},
      {"leaked member", 0, 201, R"({"id":"o1","cost":3})", CaseOutcome::failed, "body.cost",
       "body.cost is not declared (the 201 answer)"},
      {"required member missing and enum broken", 0, 201, R"({"state":"lost","total":{"amount":"1"}})",
       CaseOutcome::failed, "body.id",
       R"(body.id is required but missing; body.state is not one of ["placed","paid"]; body.total.currency is )"
       R"(required but missing; body.total.amount is not of type integer (the 201 answer))"},
      {"wrong type in a list", 0, 201, R"({"id":"o1","lines":["a",2]})", CaseOutcome::failed, "body.lines[1]",
       "body.lines[1] is not of type string (the 201 answer)"},
      {"declared error in shape", 0, 409, R"({"sku":"TEA-001"})", CaseOutcome::passed, "", ""},
      {"another declared error of the same status", 0, 409, R"({"until":"noon"})", CaseOutcome::passed, "", ""},
      {"declared error out of shape", 0, 409, R"({"until":1})", CaseOutcome::failed, "body.until",
       "body.until is not declared; body.sku is required but missing (error OUT_OF_STOCK)"},
      {"declared error without a body schema", 0, 422, R"({"detail":[]})", CaseOutcome::passed, "", ""},
      {"undeclared status", 0, 500, "{}", CaseOutcome::failed, "status",
       "answered 500, a status the contract does not declare"},
      {"not JSON", 0, 201, "<html>", CaseOutcome::failed, "body", "the body of the 201 answer is not JSON"},
      {"refused", 1, 422, "{}", CaseOutcome::passed, "", ""},
      {"accepted without a required member", 1, 201, R"({"id":"o1"})", CaseOutcome::failed, "status",
       "answered 201: the request was not refused"},
      {"401 without token", 3, 401, "{}", CaseOutcome::passed, "", ""},
      {"403 without token", 3, 403, "{}", CaseOutcome::failed, "status", "answered 403"},
  };
  for (const Case& c : table) {
    HttpResponse response;
    response.status = c.status;
    response.body = c.body;
    CaseResult result;
    judge_answer(result, cases[c.planned], op, models(), response);
    EXPECT_EQ(result.outcome, c.outcome) << c.what;
    EXPECT_EQ(result.field, c.field) << c.what;
    EXPECT_EQ(result.detail, c.detail) << c.what;
    EXPECT_EQ(result.status, c.status) << c.what;
  }
}

TEST(ContractTestCases, ChecksTheMediaTypeOfAnAnswerThatIsNotJson) {
  Operation image;
  image.operation_id = "image";
  image.contract.method = "GET";
  image.contract.path = "/image";
  image.contract.auth = "public";
  image.contract.response_status = 200;
  image.contract.response_media_type = "image/png";
  const std::vector<PlannedCase> cases = plan_operation_cases(image, models(), std::nullopt);
  // A public GET without parameters or a body has nothing to leave out, so the example request is
  // the only case.
  ASSERT_EQ(cases.size(), 1u);
  // The two answers differ only in their media type, so the verdict can come from nothing else.
  for (const auto& [sent, outcome] :
       {std::pair{"image/png", CaseOutcome::passed}, std::pair{"application/json", CaseOutcome::failed}}) {
    HttpResponse response;
    response.content_type = sent;
    CaseResult result;
    judge_answer(result, cases[0], image, models(), response);
    EXPECT_EQ(result.outcome, outcome) << sent;
  }
}

}  // namespace
}  // namespace tembro
