/*
 * Pins how validate_contract_schema treats operation contracts: which findings it reports, in
 * which order, and what contract it builds. Most cases append top-level keys to kValid, parse the
 * text through document() and compare the findings as text lines, so order and count must match as
 * well as wording. Separate tests cover documents that fail as a whole, the contract_type key, and
 * the normalised contract that a clean run returns. The appending cases depend on kValid itself
 * giving no findings, which the first test establishes.
 */
#include "core/rules/schema/contract_schema.h"
#include "schema_test_support.h"

namespace tembro {
namespace {

using testing::document;
using testing::lines;
using testing::Lines;

// A valid operation contract. A case appends top-level keys: a repeated key keeps
// its first position and takes the last value, so an appended key replaces one.
constexpr std::string_view kValid = R"(method: GET
path: /users/{id}
auth: bearer
description: Get a user
intent: read
access_pattern: cached
request:
  path:
    type: object
    properties:
      id: {type: string, required: true}
response:
  status: 200
  content:
    media_type: application/json
    schema:
      type: object
      properties:
        id: {type: string}
errors:
  - code: NOT_FOUND
    http_status: 404
)";

// Drops the contract and keeps only the findings, so a test that also looks at the contract calls
// validate_contract_schema itself.
Lines check(std::string_view text) { return lines(validate_contract_schema(document(text)).diagnostics); }

// Baseline for the cases built on kValid: a finding caused by kValid itself could show up in them
// and hide what the appended keys do.
TEST(OperationContract, ValidContractHasNoFindings) {
  auto result = validate_contract_schema(document(kValid));
  EXPECT_EQ(lines(result.diagnostics), Lines{});
  // kValid has no contract_type key, so this also shows that a contract is built when that key is
  // left out.
  EXPECT_TRUE(result.contract.has_value());
}

// A problem with the document as a whole is located at the relative path alone, with no key after
// a colon.
TEST(OperationContract, WholeFileFindings) {
  // Filled in by hand because document() parses its text and would fail the test on broken YAML.
  // The parser's message is supplied directly instead.
  ContractDocument broken;
  broken.contract_relpath = "users/get.yaml";
  broken.parse_error = "mapping values are not allowed here (line 2, column 7)";
  // The parse error is the sole finding: no data was set, yet no root or missing-field finding
  // follows it.
  EXPECT_EQ(lines(validate_contract_schema(broken).diagnostics),
            Lines{"SCHEMA_INVALID_YAML | schema.yaml.parse | users/get.yaml | Invalid YAML: mapping values are not "
                  "allowed here (line 2, column 7)"});
  // A list, a string and an integer: each is legal YAML but not a mapping. Empty text would not
  // work here, because yaml() turns a null document into an empty map.
  for (std::string_view text : {"- a\n- b\n", "just text\n", "42\n"}) {
    auto result = validate_contract_schema(document(text));
    EXPECT_EQ(lines(result.diagnostics),
              Lines{"SCHEMA_ROOT_NOT_MAPPING | root | users/get.yaml | Contract root must be a "
                    "mapping object."})
        << text;
    EXPECT_FALSE(result.contract);
  }
}

// The order of the expected lines is part of each case. Known fields follow a fixed order, not
// that of the text: summary is reported before description although it is written after it.
// Unknown keys are sorted, so zeta, alpha, 7 comes out as 7, alpha, zeta. A null counts as
// missing, as auth: null shows. The first case does not list summary, request or local_models as
// missing, but a wrong type in them is still reported.
TEST(OperationContract, Findings) {
  // The texts are std::string because they are joined to kValid at run time; a string_view would
  // dangle once the temporary was gone. For /users/{id}/roles/{id}/{b}/{b} only the duplicates are
  // reported, though b is also undeclared in request.path. For /files/{b}/{file_path:path}/{a} the
  // whole text between the braces is compared, so file_path:path is missing and the id from kValid
  // is extra. A request that is a list counts as having no path, which adds the request.path
  // finding after the type findings.
  const std::pair<std::string, Lines> cases[] = {
      {"contract_type: operation\n",
       {"SCHEMA_MISSING_FIELD | required_field | users/get.yaml:method | Missing required field 'method'.",
        "SCHEMA_MISSING_FIELD | required_field | users/get.yaml:path | Missing required field 'path'.",
        "SCHEMA_MISSING_FIELD | required_field | users/get.yaml:auth | Missing required field 'auth'.",
        "SCHEMA_MISSING_FIELD | required_field | users/get.yaml:description | Missing required field 'description'.",
        "SCHEMA_MISSING_FIELD | required_field | users/get.yaml:response | Missing required field 'response'.",
        "SCHEMA_MISSING_FIELD | required_field | users/get.yaml:errors | Missing required field 'errors'.",
        "SCHEMA_MISSING_FIELD | required_field | users/get.yaml:intent | Missing required field 'intent'.",
        "SCHEMA_MISSING_FIELD | required_field | users/get.yaml:access_pattern | Missing required field "
        "'access_pattern'."}},
      {std::string(kValid) + "auth: null\n",
       {"SCHEMA_MISSING_FIELD | required_field | users/get.yaml:auth | Missing required field 'auth'."}},
      {std::string(kValid) + "zeta: 1\nalpha: 2\n7: x\n",
       {"SCHEMA_UNKNOWN_FIELD | unknown_field | users/get.yaml:contract.7 | Unknown field '7' in contract.",
        "SCHEMA_UNKNOWN_FIELD | unknown_field | users/get.yaml:contract.alpha | Unknown field 'alpha' in contract.",
        "SCHEMA_UNKNOWN_FIELD | unknown_field | users/get.yaml:contract.zeta | Unknown field 'zeta' in contract."}},
      {std::string(kValid) + "method: true\ndescription: 2024-01-01\nsummary: 1.5\nerrors: {}\n",
       {"SCHEMA_INVALID_TYPE | field_type | users/get.yaml:method | Field 'method' must be of type str, got bool.",
        "SCHEMA_INVALID_TYPE | field_type | users/get.yaml:summary | Field 'summary' must be of type str, got float.",
        "SCHEMA_INVALID_TYPE | field_type | users/get.yaml:description | Field 'description' must be of type str, "
        "got date.",
        "SCHEMA_INVALID_TYPE | field_type | users/get.yaml:errors | Field 'errors' must be of type array, got "
        "dict."}},
      {std::string(kValid) + "request: [1]\nresponse: text\nlocal_models: []\n",
       {"SCHEMA_INVALID_TYPE | field_type | users/get.yaml:request | Field 'request' must be of type object, got "
        "list.",
        "SCHEMA_INVALID_TYPE | field_type | users/get.yaml:response | Field 'response' must be of type object, got "
        "str.",
        "SCHEMA_INVALID_TYPE | field_type | users/get.yaml:local_models | Field 'local_models' must be of type "
        "object, got list.",
        "validation.missing-request-path | required_field | users/get.yaml:request.path | Field 'request.path' is "
        "required when route path contains placeholders."}},
      {std::string(kValid) + "method: ''\n",
       {"SCHEMA_INVALID_VALUE | field_value | users/get.yaml:method | Field 'method' must be non-empty."}},
      {std::string(kValid) + "method: fetch\n",
       {"SCHEMA_INVALID_VALUE | field_value | users/get.yaml:method | Field 'method' must be one of: DELETE, GET, "
        "HEAD, OPTIONS, PATCH, POST, PUT."}},
      {std::string(kValid) + "path: v1/users\n",
       {"SCHEMA_INVALID_VALUE | field_value | users/get.yaml:path | Field 'path' must start with '/'."}},
      {std::string(kValid) + "path: '/users/{id} '\n",
       {"SCHEMA_INVALID_VALUE | field_value | users/get.yaml:path | Field 'path' must not contain spaces.",
        "SCHEMA_INVALID_VALUE | field_value | users/get.yaml:path | Field 'path' must contain only URL-safe "
        "characters and parameter braces."}},
      {std::string(kValid) + "path: \"/users/{id}\\t\"\n",
       {"SCHEMA_INVALID_VALUE | field_value | users/get.yaml:path | Field 'path' contains unsupported characters "
        "for code generation safety.",
        "SCHEMA_INVALID_VALUE | field_value | users/get.yaml:path | Field 'path' must contain only URL-safe "
        "characters and parameter braces."}},
      {std::string(kValid) + "path: /users/{id}?x=1\n",
       {"SCHEMA_INVALID_VALUE | field_value | users/get.yaml:path | Field 'path' must contain only URL-safe "
        "characters and parameter braces."}},
      {std::string(kValid) + "auth: token\n",
       {"SCHEMA_INVALID_VALUE | field_value | users/get.yaml:auth | Field 'auth' must be one of: bearer, public."}},
      {std::string(kValid) + "description: '  '\nintent: ''\naccess_pattern: ' '\n",
       {"SCHEMA_INVALID_VALUE | field_value | users/get.yaml:description | Field 'description' must be non-empty.",
        "SCHEMA_INVALID_VALUE | field_value | users/get.yaml:intent | Field 'intent' must be non-empty when "
        "provided.",
        "SCHEMA_INVALID_VALUE | field_value | users/get.yaml:access_pattern | Field 'access_pattern' must be "
        "non-empty when provided."}},
      // Unknown request keys stop the fragment and placeholder checks.
      {std::string(kValid) + "request: {headers: {}, path: 5}\n",
       {"validation.request-unknown-field | unknown_field | users/get.yaml:request.headers | Unknown field "
        "'headers' in request."}},
      {std::string(kValid) + "request: {body: [], query: {type: object, extra: 1}}\n",
       {"SCHEMA_INVALID_TYPE | field_type | users/get.yaml:request.body | Field 'request.body' must be of type "
        "object, got list.",
        "validation.request-unknown-field | unknown_field | users/get.yaml:request.query.extra | Unknown field "
        "'extra' in request.query.",
        "validation.missing-request-path | required_field | users/get.yaml:request.path | Field 'request.path' is "
        "required when route path contains placeholders."}},
      {std::string(kValid) + "path: /users/{id}/roles/{id}/{b}/{b}\n",
       {"validation.duplicate-path-placeholder | field_value | users/get.yaml:path | Duplicate path "
        "placeholder(s): b, id."}},
      {std::string(kValid) + "request: {path: {type: object, properties: {user_id: {type: string}}}}\n",
       {"validation.request-path-mismatch | field_value | users/get.yaml:request.path | Route path placeholders and "
        "request.path mismatch: missing=id; extra=user_id."}},
      {std::string(kValid) + "path: /files/{b}/{file_path:path}/{a}\n",
       {"validation.request-path-mismatch | field_value | users/get.yaml:request.path | Route path placeholders and "
        "request.path mismatch: missing=a,b,file_path:path; extra=id."}},
      {std::string(kValid) + "request: {path: {type: object}}\npath: /users\n", {}},
      {std::string(kValid) + "request: {path: {type: object, properties: {id: {type: string}, 1: {type: string}}}}\n",
       {"validation.request-path-mismatch | field_value | users/get.yaml:request.path | Route path placeholders and "
        "request.path mismatch: extra=1."}},
      {std::string(kValid) + "local_models: {Zed: null, Bad: 3, ' ': {type: string}, Ok: {type: Thing}}\n",
       {"SCHEMA_INVALID_VALUE | field_value | users/get.yaml:local_models | Field 'local_models' contains an empty "
        "model name.",
        "SCHEMA_INVALID_TYPE | field_type | users/get.yaml:local_models.Bad | Field 'local_models.Bad' must be of "
        "type object, got int.",
        "SCHEMA_INVALID_VALUE | field_value | users/get.yaml:local_models.Ok.type | Field 'local_models.Ok.type' "
        "must be one of: array, boolean, integer, null, number, object, string."}},
  };
  // Comparing whole vectors catches a missing, extra or reordered finding, and the streamed text
  // tells which case failed.
  for (const auto& [text, expected] : cases) EXPECT_EQ(check(text), expected) << text;
}

TEST(OperationContract, ContractTypeFindingsComeFirstAndKeepTheContract) {
  // The value is a string but names neither kind, so it gives a value finding, not a type finding.
  auto model = validate_contract_schema(document(std::string(kValid) + "contract_type: model\n"));
  EXPECT_EQ(lines(model.diagnostics),
            Lines{"SCHEMA_INVALID_VALUE | field_value | users/get.yaml:contract_type | Field 'contract_type' must be "
                  "either 'operation' or 'shared_model'."});
  // A contract is still returned although there is an error, so callers cannot take its presence
  // to mean that there were no findings.
  EXPECT_TRUE(model.contract.has_value());

  // Two problems at once fix the order: contract_type is reported ahead of the missing method.
  auto numeric = validate_contract_schema(document(std::string(kValid) + "contract_type: 3\nmethod: null\n"));
  // The outer parentheses are needed because the commas between the braces would otherwise split
  // the macro's arguments.
  EXPECT_EQ(lines(numeric.diagnostics),
            (Lines{"SCHEMA_INVALID_TYPE | field_type | users/get.yaml:contract_type | Field 'contract_type' must be "
                   "of type str, got int.",
                   "SCHEMA_MISSING_FIELD | required_field | users/get.yaml:method | Missing required field "
                   "'method'."}));
  // With method missing as well there is no contract, unlike the run above, where contract_type
  // had the only finding.
  EXPECT_FALSE(numeric.contract);

  // Letter case and outer spaces are ignored, and null is treated like an absent key instead of a
  // wrong type.
  for (std::string_view kind : {"Operation", "null", "' operation '"}) {
    auto ok = validate_contract_schema(document(std::string(kValid) + "contract_type: " + std::string(kind) + "\n"));
    EXPECT_EQ(lines(ok.diagnostics), Lines{}) << kind;
    EXPECT_TRUE(ok.contract) << kind;
  }
}

TEST(OperationContract, BuildsTheNormalisedContract) {
  // Replaces each top-level key of kValid except request, which is left to show through unchanged.
  // The response gives both body and content, with different schemas, so that the result tells
  // which one is used.
  std::string text = std::string(kValid) + R"(method: ' post '
auth: ' Bearer'
path: /users/{id}
description: '  Create it  '
intent: ' Write'
access_pattern: NONE
summary: Not kept
response:
  status: 201
  body: {type: object}
  content:
    media_type: ' text/plain '
    schema: {type: string}
errors:
  - null
  - code: ' NOT_FOUND '
    http_status: 404
    example: {error_code: NOT_FOUND}
    body: {type: object, properties: {error_code: {type: string}}}
local_models:
  Zeta: {type: string}
  Alpha: {type: integer}
  Gone: null
)";
  auto result = validate_contract_schema(document(text));
  // ASSERT stops the test here, since the lines below dereference the optional contract.
  ASSERT_EQ(lines(result.diagnostics), Lines{});
  ASSERT_TRUE(result.contract);
  const EndpointContract& c = *result.contract;
  EXPECT_EQ(c.source_path, "/project/.tembro/contracts/users/get.yaml");
  // The method is trimmed and upper-cased, ' post ' to POST, while auth, intent and access_pattern
  // are trimmed and lower-cased.
  EXPECT_EQ(c.method, "POST");
  EXPECT_EQ(c.path, "/users/{id}");
  EXPECT_EQ(c.auth, "bearer");
  // Trimmed only: the capital C survives, unlike in the lower-cased fields around it.
  EXPECT_EQ(c.description, "Create it");
  EXPECT_EQ(c.intent, "write");
  EXPECT_EQ(c.access_pattern, "none");
  EXPECT_EQ(c.response_status, 201);
  EXPECT_EQ(c.response_media_type, "text/plain");
  // The schema under content wins over body: the result is the string schema, not {type: object}.
  EXPECT_EQ(c.response_body, testing::yaml("{type: string}"));
  // Both flags record what the text declared, so body still counts as declared although its schema
  // was not used.
  EXPECT_TRUE(c.response_declares_body);
  EXPECT_TRUE(c.response_declares_content);
  // The null entry is dropped, leaving one of two. ASSERT guards the indexing below.
  ASSERT_EQ(c.errors.size(), 1u);
  // The error's example is moved into its body schema, next to type and properties. The code keeps
  // its outer spaces here, unlike the trimmed top-level strings.
  EXPECT_EQ(c.errors[0], testing::yaml("{code: ' NOT_FOUND ', http_status: 404, body: {type: object, properties: "
                                       "{error_code: {type: string}}, example: {error_code: NOT_FOUND}}}"));
  EXPECT_EQ(c.errors[0].find("example"), nullptr);
  // Comes from kValid's own request, which the appended text does not touch.
  EXPECT_EQ(c.request_path, testing::yaml("{type: object, properties: {id: {type: string, required: true}}}"));
  // Request parts that were not declared come out as empty maps, not as null.
  EXPECT_EQ(c.request_query, Value::map({}));
  EXPECT_EQ(c.request_body, Value::map({}));
  // Local models are kept in name order, null entries dropped.
  ASSERT_EQ(c.local_models.entries().size(), 2u);
  EXPECT_EQ(c.local_models.entries()[0].first, Value::text("Alpha"));
  EXPECT_EQ(c.local_models.entries()[1].first, Value::text("Zeta"));
}

// A content key with a null value still counts as declared. The appended response replaces the
// whole of kValid's, so nothing below is left over from the earlier content.
TEST(OperationContract, NullContentDeclaresTheSuccessForm) {
  auto result = validate_contract_schema(document(std::string(kValid) + "response: {status: 200, content: null}\n"));
  ASSERT_EQ(lines(result.diagnostics), Lines{});
  ASSERT_TRUE(result.contract);
  // Without a schema the body is an empty map, and the media type falls back to application/json.
  EXPECT_EQ(result.contract->response_body, Value::map({}));
  EXPECT_EQ(result.contract->response_media_type, "application/json");
  // The flag follows the presence of the key, not its value; body is absent from the text, so its
  // flag stays false.
  EXPECT_TRUE(result.contract->response_declares_content);
  EXPECT_FALSE(result.contract->response_declares_body);
}

}  // namespace
}  // namespace tembro
