/*
 * Runs the response and errors section validators over small YAML snippets and compares everything
 * they report. Each table row goes through yaml() into the validator, which returns a pair of
 * normalised output and findings, and lines() flattens each finding into one text line of code,
 * rule word, place and message. Whole lists are compared, so a finding that is extra, missing or
 * out of order fails the row. The tests that are not tables check the other half of the pair:
 * which schema, media type and example survive normalisation.
 */
#include "core/rules/schema/error_section.h"
#include "core/rules/schema/response_section.h"
#include "schema_test_support.h"

namespace tembro {
namespace {

using testing::lines;
using testing::Lines;
using testing::yaml;

// A null is judged by the field it sits in. A null status counts as missing, and a null media_type
// or schema inside content is a type error, but a null content or body at the top level satisfies
// the demand for a success schema. So {status: 200, body: null} is accepted while {status: 99}
// with neither key is told to declare one.
TEST(ResponseSection, Findings) {
  // The status rows separate type from range. true passes as an integer and then fails 100..599,
  // while 200.0 is refused as a float before any range check. The 23-digit number must come out as
  // a range finding too, so the check has to cope with integers wider than a machine word. Within
  // content, the row with extra, a blank media_type and a null schema fixes the order: unknown
  // field, then wrong type, then bad value.
  const std::pair<std::string_view, Lines> cases[] = {
      {"{status: 200, content: null}", {}},
      {"{status: 204, body: {type: object}}", {}},
      {"{status: true, body: {type: object}}",
       {"SCHEMA_INVALID_VALUE | field_value | r.yaml:response.status | Field 'response.status' must be within HTTP "
        "range 100..599."}},
      {"{status: 600, body: {type: object}}",
       {"SCHEMA_INVALID_VALUE | field_value | r.yaml:response.status | Field 'response.status' must be within HTTP "
        "range 100..599."}},
      {"{status: 99999999999999999999999, body: {type: object}}",
       {"SCHEMA_INVALID_VALUE | field_value | r.yaml:response.status | Field 'response.status' must be within HTTP "
        "range 100..599."}},
      {"{status: 200.0, body: {type: object}}",
       {"SCHEMA_INVALID_TYPE | field_type | r.yaml:response.status | Field 'response.status' must be of type int, "
        "got float."}},
      {"{status: null, body: {type: object}, x: 1}",
       {"SCHEMA_UNKNOWN_FIELD | unknown_field | r.yaml:response.x | Unknown field 'x' in response.",
        "SCHEMA_MISSING_FIELD | required_field | r.yaml:response.status | Missing required field 'response.status'."}},
      {"{status: 99}",
       {"SCHEMA_MISSING_FIELD | required_field | r.yaml:response | Missing required success schema. Declare either "
        "'response.content' or legacy 'response.body'.",
        "SCHEMA_INVALID_VALUE | field_value | r.yaml:response.status | Field 'response.status' must be within HTTP "
        "range 100..599."}},
      {"{status: 200, body: null}", {}},
      {"{status: 200, body: [x]}",
       {"SCHEMA_INVALID_TYPE | field_type | r.yaml:response.body | Field 'response.body' must be of type object, got "
        "list."}},
      {"{status: 200, body: {type: object, items: {}}}",
       {"SCHEMA_MISSING_FIELD | required_field | r.yaml:response.body.items.type | Missing required field "
        "'response.body.items.type'.",
        "SCHEMA_INVALID_VALUE | field_value | r.yaml:response.body.items | Field 'response.body.items' is only valid "
        "when type is array."}},
      // With a content form, a broken legacy body is not looked at here.
      {"{status: 200, body: 5, content: {media_type: application/json, schema: {type: object}}}", {}},
      {"{status: 200, content: []}",
       {"SCHEMA_INVALID_TYPE | field_type | r.yaml:response.content | Field 'response.content' must be of type "
        "object, got list."}},
      {"{status: 200, content: {media_type: null, schema: {type: object}}}",
       {"SCHEMA_INVALID_TYPE | field_type | r.yaml:response.content.media_type | Field 'response.content.media_type' "
        "must be of type str, got NoneType."}},
      {"{status: 200, content: {}}",
       {"SCHEMA_MISSING_FIELD | required_field | r.yaml:response.content.media_type | Missing required field "
        "'response.content.media_type'.",
        "SCHEMA_MISSING_FIELD | required_field | r.yaml:response.content.schema | Missing required field "
        "'response.content.schema'."}},
      {"{status: 200, content: {extra: 1, media_type: ' ', schema: null}}",
       {"SCHEMA_UNKNOWN_FIELD | unknown_field | r.yaml:response.content.extra | Unknown field 'extra' in "
        "response.content.",
        "SCHEMA_INVALID_TYPE | field_type | r.yaml:response.content.schema | Field 'response.content.schema' must be "
        "of type object, got NoneType.",
        "SCHEMA_INVALID_VALUE | field_value | r.yaml:response.content.media_type | Field "
        "'response.content.media_type' must be non-empty."}},
      {"{status: 200, content: {media_type: 5, schema: {type: nope}}}",
       {"SCHEMA_INVALID_TYPE | field_type | r.yaml:response.content.media_type | Field 'response.content.media_type' "
        "must be of type str, got int.",
        "SCHEMA_INVALID_VALUE | field_value | r.yaml:response.content.schema.type | Field "
        "'response.content.schema.type' must be one of: array, boolean, integer, null, number, object, string."}},
  };
  for (const auto& [text, expected] : cases) {
    // The file name given here comes back as the part before the colon in every location, which is
    // why the rows spell out r.yaml.
    auto [result, findings] = validate_response_section("r.yaml", yaml(text));
    // Streaming the YAML text into the failure message shows which row broke, since all rows share
    // this one assertion.
    EXPECT_EQ(lines(findings), expected) << text;
  }
}

// Covers the value handed to later code, for the content form, the legacy body form and a section
// that fails validation.
TEST(ResponseSection, HandsBackStatusSchemaAndMediaType) {
  // Both forms are present on purpose and disagree, string against array, so the result shows
  // which one is used.
  auto [content, f1] = validate_response_section(
      "r.yaml", yaml("{status: 201, body: {type: string}, content: {media_type: ' text/csv ', schema: {type: array, "
                     "items: $Row}}}"));
  EXPECT_EQ(content.status, Value::integer(201));
  // The content schema wins over the legacy body, and $Row comes back as written, not expanded.
  EXPECT_EQ(content.body, yaml("{type: array, items: $Row}"));
  // The blanks around ' text/csv ' are trimmed off.
  EXPECT_EQ(content.media_type, "text/csv");

  // The legacy form has no place for a media type, so application/json is filled in.
  auto [legacy, f2] = validate_response_section("r.yaml", yaml("{status: 200, body: {type: string}}"));
  EXPECT_EQ(legacy.body, yaml("{type: string}"));
  EXPECT_EQ(legacy.media_type, "application/json");

  // A content of the wrong type leaves the body empty, yet the result is still returned and the
  // media type keeps its default.
  auto [broken, f3] = validate_response_section("r.yaml", yaml("{status: 200, content: 5}"));
  EXPECT_FALSE(broken.body);
  EXPECT_EQ(broken.media_type, "application/json");
}

// Indexes in locations are positions in the source list: in [5, {code: 7, ...}] the second item is
// errors[1] although the first one is unusable. Null items draw no finding, and neither does an
// item without a code.
TEST(ErrorSection, Findings) {
  // Codes are trimmed before the format and duplicate checks, so ' GONE' repeats GONE. Upper case
  // is not limited to ASCII, and a leading digit or a lone underscore is accepted. A code that
  // already failed still takes part in the duplicate check: '' followed by ' ' gives the second
  // item two findings, non-empty first and then a duplicate of ''. The http_status limits 400 and
  // 599 are both inside the range. Examples {a: 1} and {a: 1.0} count as equal, so they do not
  // conflict.
  const std::pair<std::string_view, Lines> cases[] = {
      {"[null, {code: X}]", {}},
      {"[{code: A1_B}, {code: _}, {code: 1ST}, {code: ' ÉTÉ_²Ⅻ '}, {code: NOT_FOUND, http_status: 400}, {http_status: "
       "599}]",
       {}},
      {"[{code: NotFound}, {code: NOT-FOUND}, {code: été}]",
       {"SCHEMA_INVALID_VALUE | field_value | r.yaml:errors[0].code | Field 'errors[0].code' must use "
        "UPPER_SNAKE_CASE format.",
        "SCHEMA_INVALID_VALUE | field_value | r.yaml:errors[1].code | Field 'errors[1].code' must use "
        "UPPER_SNAKE_CASE format.",
        "SCHEMA_INVALID_VALUE | field_value | r.yaml:errors[2].code | Field 'errors[2].code' must use "
        "UPPER_SNAKE_CASE format."}},
      {"[{code: GONE}, {code: ' GONE'}, {code: ''}, {code: ' '}]",
       {"SCHEMA_INVALID_VALUE | field_value | r.yaml:errors[1].code | Duplicate error code 'GONE' in errors list.",
        "SCHEMA_INVALID_VALUE | field_value | r.yaml:errors[2].code | Field 'errors[2].code' must be non-empty.",
        "SCHEMA_INVALID_VALUE | field_value | r.yaml:errors[3].code | Field 'errors[3].code' must be non-empty.",
        "SCHEMA_INVALID_VALUE | field_value | r.yaml:errors[3].code | Duplicate error code '' in errors list."}},
      {"[{code: bad}, {code: bad}]",
       {"SCHEMA_INVALID_VALUE | field_value | r.yaml:errors[0].code | Field 'errors[0].code' must use "
        "UPPER_SNAKE_CASE format.",
        "SCHEMA_INVALID_VALUE | field_value | r.yaml:errors[1].code | Field 'errors[1].code' must use "
        "UPPER_SNAKE_CASE format.",
        "SCHEMA_INVALID_VALUE | field_value | r.yaml:errors[1].code | Duplicate error code 'bad' in errors list."}},
      {"[{http_status: 399}, {http_status: 600}, {http_status: true}]",
       {"SCHEMA_INVALID_VALUE | field_value | r.yaml:errors[0].http_status | Field 'errors[0].http_status' must be "
        "within 400..599.",
        "SCHEMA_INVALID_VALUE | field_value | r.yaml:errors[1].http_status | Field 'errors[1].http_status' must be "
        "within 400..599.",
        "SCHEMA_INVALID_VALUE | field_value | r.yaml:errors[2].http_status | Field 'errors[2].http_status' must be "
        "within 400..599."}},
      {"[5, {code: 7, http_status: '404', body: [], detail: x}]",
       {"SCHEMA_INVALID_TYPE | field_type | r.yaml:errors[0] | Field 'errors[0]' must be of type object, got int.",
        "SCHEMA_UNKNOWN_FIELD | unknown_field | r.yaml:errors[1].detail | Unknown field 'detail' in errors[1].",
        "SCHEMA_INVALID_TYPE | field_type | r.yaml:errors[1].code | Field 'errors[1].code' must be of type str, got "
        "int.",
        "SCHEMA_INVALID_TYPE | field_type | r.yaml:errors[1].http_status | Field 'errors[1].http_status' must be of "
        "type int, got str.",
        "SCHEMA_INVALID_TYPE | field_type | r.yaml:errors[1].body | Field 'errors[1].body' must be of type object, "
        "got list."}},
      // The short example is folded into the body and checked there.
      {"[{code: E, example: {a: 1}, body: {type: object, properties: {a: {type: string}}}}]",
       {"SCHEMA_INVALID_VALUE | field_value | r.yaml:errors[0].body.properties.a.example | Field "
        "'errors[0].body.properties.a.example' must be compatible with type 'string'."}},
      {"[{code: E, example: {a: 1}, body: {type: object, example: {a: 2}}, zz: 1}]",
       {"SCHEMA_INVALID_VALUE | field_value | r.yaml:errors[0].example | Field 'errors[0].example' conflicts with "
        "'errors[0].body.example'.",
        "SCHEMA_UNKNOWN_FIELD | unknown_field | r.yaml:errors[0].zz | Unknown field 'zz' in errors[0]."}},
      {"[{code: E, example: {a: 1}, body: {type: object, example: {a: 1.0}}}]", {}},
      {"[{code: E, example: {a: 1}, body: {$ref: Problem}}]",
       {"SCHEMA_INVALID_VALUE | field_value | r.yaml:errors[0].body.example | Field 'errors[0].body.example' is not "
        "allowed for '$ref' nodes."}},
      {"[{code: E, example: {a: 1}}, {code: F, example: 1, body: null}]", {}},
  };
  for (const auto& [text, expected] : cases) {
    auto [items, findings] = validate_error_section("r.yaml", yaml(text));
    EXPECT_EQ(lines(findings), expected) << text;
  }
}

// Checks the item list that comes back: which entries are dropped and where an item's short
// example ends up.
TEST(ErrorSection, NormalisedItems) {
  // Five entries go in. The null and the 3 are dropped, and the other three each take a different
  // path for example: moved into the body, in conflict with the body, and with no body to go to.
  auto [items, findings] = validate_error_section("r.yaml", yaml(R"([null, 3,
  {code: NOT_FOUND, http_status: 404, example: {error_code: NOT_FOUND},
   body: {type: object, properties: {error_code: {type: string}}}},
  {code: GONE, example: {a: 1}, body: {type: object, example: {a: 2}}},
  {code: LOST, example: 1}])"));
  // An assertion that stops the test, because the lines below index items[0] to items[2].
  ASSERT_EQ(items.size(), 3u);
  // With a body that has no example of its own, the item's example moves into it and the outer key
  // disappears.
  EXPECT_EQ(items[0], yaml("{code: NOT_FOUND, http_status: 404, body: {type: object, properties: {error_code: {type: "
                           "string}}, example: {error_code: NOT_FOUND}}}"));
  // On a conflict the body's own example {a: 2} stays and the item's {a: 1} is discarded.
  EXPECT_EQ(items[1], yaml("{code: GONE, body: {type: object, example: {a: 2}}}"));
  // Without a body there is nothing to fold into, so the example is simply removed.
  EXPECT_EQ(items[2], yaml("{code: LOST}"));
  // Key order: the item keeps its own, the folded example goes last in the body.
  EXPECT_EQ(items[0].entries()[2].first, Value::text("body"));
  EXPECT_EQ(items[0].find("body")->entries().back().first, Value::text("example"));

  std::vector<ValidationDiagnostic> diagnostics;
  // Calls the folding step directly. The caller supplies the path prefix, here errors[4], and
  // findings are appended to the vector passed in, while the changed item is the return value.
  Value item = normalize_error_example("r.yaml", "errors[4]", yaml("{example: 1, body: {type: integer, example: 2}}"),
                                       diagnostics);
  EXPECT_EQ(item, yaml("{body: {type: integer, example: 2}}"));
  EXPECT_EQ(lines(diagnostics), Lines{"SCHEMA_INVALID_VALUE | field_value | r.yaml:errors[4].example | Field "
                                      "'errors[4].example' conflicts with 'errors[4].body.example'."});
}

}  // namespace
}  // namespace tembro
