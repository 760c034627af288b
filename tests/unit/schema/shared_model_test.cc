/*
 * Feeds complete YAML documents to the contract validator and checks how it treats shared models.
 * The contract_type field picks the rule set: shared_model asks for name, description and model,
 * and a document without the field gets the operation rules. All rows go through check(), which
 * also asserts that no contract object comes back.
 */
#include "core/rules/schema/contract_schema.h"
#include "schema_test_support.h"

namespace tembro {
namespace {

using testing::document;
using testing::lines;
using testing::Lines;

// Validates the text under a fixed path and returns the findings as lines.
Lines check(std::string_view text) {
  auto result = validate_contract_schema(document(text, "common/page.yaml"));
  // The result holds no contract even for a shared model without findings, so an empty contract
  // alone does not mean that validation failed. The findings decide that.
  EXPECT_FALSE(result.contract) << text;
  return lines(result.diagnostics);
}

TEST(SharedModel, Findings) {
  // The type is compared after trimming and without regard to case, as ' SHARED_MODEL ' shows. A
  // required key needs only to be present: name: null passes, while a name of blanks is reported
  // as empty. Unknown top-level keys are located under contract., whereas missing ones carry the
  // bare field name. In the last row the unknown keys come in alphabetical order, model before
  // name, although the file has name first.
  const std::pair<std::string_view, Lines> cases[] = {
      {"contract_type: ' SHARED_MODEL '\nname: Page\ndescription: A page\nmodel: {type: object}\n", {}},
      {"contract_type: shared_model\nname: null\ndescription: null\nmodel: null\n", {}},
      {"contract_type: shared_model\n",
       {"SCHEMA_MISSING_FIELD | required_field | common/page.yaml:name | Missing required field 'name'.",
        "SCHEMA_MISSING_FIELD | required_field | common/page.yaml:description | Missing required field "
        "'description'.",
        "SCHEMA_MISSING_FIELD | required_field | common/page.yaml:model | Missing required field 'model'."}},
      {"contract_type: shared_model\nname: '  '\ndescription: ''\nmodel: {type: object}\nversion: 2\n",
       {"SCHEMA_UNKNOWN_FIELD | unknown_field | common/page.yaml:contract.version | Unknown field 'version' in "
        "contract.",
        "SCHEMA_INVALID_VALUE | field_value | common/page.yaml:name | Field 'name' must be non-empty.",
        "SCHEMA_INVALID_VALUE | field_value | common/page.yaml:description | Field 'description' must be "
        "non-empty."}},
      {"contract_type: shared_model\nname: 5\ndescription: [d]\nmodel: text\n",
       {"SCHEMA_INVALID_TYPE | field_type | common/page.yaml:name | Field 'name' must be of type str, got int.",
        "SCHEMA_INVALID_TYPE | field_type | common/page.yaml:description | Field 'description' must be of type str, "
        "got list.",
        "SCHEMA_INVALID_TYPE | field_type | common/page.yaml:model | Field 'model' must be of type object, got "
        "str."}},
      {"contract_type: shared_model\nname: Page\ndescription: d\nmodel: {properties: {page: {type: int}}}\n",
       {"SCHEMA_MISSING_FIELD | required_field | common/page.yaml:model.type | Missing required field 'model.type'.",
        "SCHEMA_INVALID_VALUE | field_value | common/page.yaml:model.properties.page.type | Field "
        "'model.properties.page.type' must be one of: array, boolean, integer, null, number, object, string."}},
      // Without a contract type the file is read as an operation contract.
      {"name: Page\ndescription: d\nmodel: {type: object}\n",
       {"SCHEMA_MISSING_FIELD | required_field | common/page.yaml:method | Missing required field 'method'.",
        "SCHEMA_MISSING_FIELD | required_field | common/page.yaml:path | Missing required field 'path'.",
        "SCHEMA_MISSING_FIELD | required_field | common/page.yaml:auth | Missing required field 'auth'.",
        "SCHEMA_MISSING_FIELD | required_field | common/page.yaml:response | Missing required field 'response'.",
        "SCHEMA_MISSING_FIELD | required_field | common/page.yaml:errors | Missing required field 'errors'.",
        "SCHEMA_MISSING_FIELD | required_field | common/page.yaml:intent | Missing required field 'intent'.",
        "SCHEMA_MISSING_FIELD | required_field | common/page.yaml:access_pattern | Missing required field "
        "'access_pattern'.",
        "SCHEMA_UNKNOWN_FIELD | unknown_field | common/page.yaml:contract.model | Unknown field 'model' in contract.",
        "SCHEMA_UNKNOWN_FIELD | unknown_field | common/page.yaml:contract.name | Unknown field 'name' in "
        "contract."}},
  };
  // The loop stays on one line because check() already does the parsing and the contract
  // assertion.
  for (const auto& [text, expected] : cases) EXPECT_EQ(check(text), expected) << text;
}

}  // namespace
}  // namespace tembro
