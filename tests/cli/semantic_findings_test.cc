// The cross-file findings of `validate` as the user sees them: the whole console
// output and the JSON entry of one case each.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli_runner.h"

namespace tembro::testing {
namespace {

// The base that the cases edit or misplace. It must raise no finding of its own, because each case
// compares the whole console output and expects a single error. Three cases use it unchanged:
// there the file's name, its directory or a second copy is what breaks the rule.
constexpr const char* PING = R"(method: GET
path: /ping
auth: public
description: Ping.
intent: read
access_pattern: none
response:
  status: 200
  body:
    type: object
errors: []
)";

// Builds a contract that differs from the base in one place. Only the first match is replaced, and
// `from` may span lines, so indentation in `to` decides where new keys land. For example, putting
// an indented `content:` block in front of `errors: []` makes it a child of `response`, the block
// just above, next to the existing `body`.
std::string ping_with(const std::string& from, const std::string& to) {
  std::string text = PING;
  const auto at = text.find(from);
  // Without this, editing the base could leave a case with text that no longer matches; the
  // exception names that text.
  if (at == std::string::npos) throw std::logic_error("no '" + from + "' in the base contract");
  return text.replace(at, from.size(), to);
}

struct Case {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // below .tembro/
  // Compared with all of standard output, so it must hold every finding, with its closing newline.
  std::string console;
  // Searched for as an exact substring, so key order and spacing count. The code is spelled
  // differently from the console's: `SEMANTIC_INVALID_OPERATION_ID` there is
  // `validation.semantic-invalid-operation-id` here, and the location has a key of its own instead
  // of standing in brackets after the message.
  std::string json_entry;
};

TEST(SemanticFindings, ConsoleOutputAndJsonEntry) {
  // Locations are relative to the contracts or models directory, so `models/ping.yaml` is reported
  // as plain `ping.yaml`. The duplicate endpoint is one finding naming both files, `health` before
  // `system` although `system` is written first. The operation id comes from the path:
  // `billing/Get-Invoice.yaml` gives `billing_Get-Invoice`, whose capitals and hyphen break the
  // format. A JSON media type with a `charset` parameter is held to the non-JSON rule.
  const Case cases[] = {
      {"intent outside its values",
       {{"contracts/system/ping.yaml", ping_with("intent: read", "intent: Delete")}},
       "ERROR SEMANTIC_INVALID_OPERATION_METADATA_VALUE Field 'intent' must be one of: read, write. "
       "(system/ping.yaml:intent, rule=semantic.operation_metadata.allowed_value)\n",
       R"({"code": "validation.semantic-invalid-operation-metadata-value", "severity": "error", )"
       R"("location": "system/ping.yaml:intent", "message": "Field 'intent' must be one of: read, write.", )"
       R"("category": "validation", "source": "validate-service", )"
       R"("rule": "semantic.operation_metadata.allowed_value"})"},
      {"both success forms",
       {{"contracts/system/ping.yaml",
         ping_with("errors: []", "  content:\n    media_type: text/csv\n    schema: {type: object}\nerrors: []")}},
       "ERROR SEMANTIC_AMBIGUOUS_SUCCESS_RESPONSE Ambiguous success response shape: declare either legacy "
       "'response.body' or canonical 'response.content', not both. (system/ping.yaml:response, "
       "rule=semantic.success_response.shape)\n",
       R"({"code": "validation.semantic-ambiguous-success-response", "severity": "error", )"
       R"("location": "system/ping.yaml:response", "message": "Ambiguous success response shape: declare either )"
       R"(legacy 'response.body' or canonical 'response.content', not both.", "category": "validation", )"
       R"("source": "validate-service", "rule": "semantic.success_response.shape"})"},
      {"non-JSON media type with an object schema",
       {{"contracts/system/ping.yaml",
         ping_with("  body:\n    type: object\n",
                   "  content:\n    media_type: application/json; charset=utf-8\n    schema: {type: object}\n")}},
       "ERROR SEMANTIC_INCOMPATIBLE_SUCCESS_RESPONSE Non-JSON success response.content.media_type requires schema "
       "'type: string' with 'format: binary'. (system/ping.yaml:response.content, "
       "rule=semantic.success_response.compatibility)\n",
       R"({"code": "validation.semantic-incompatible-success-response", "severity": "error", )"
       R"("location": "system/ping.yaml:response.content", "message": "Non-JSON success )"
       R"(response.content.media_type requires schema 'type: string' with 'format: binary'.", )"
       R"("category": "validation", "source": "validate-service", )"
       R"("rule": "semantic.success_response.compatibility"})"},
      {"operation id not in lower snake case",
       {{"contracts/billing/Get-Invoice.yaml", PING}},
       "ERROR SEMANTIC_INVALID_OPERATION_ID Invalid operation_id 'billing_Get-Invoice'. Use lower_snake_case with "
       "leading letter. (billing/Get-Invoice.yaml, rule=semantic.operation_id.format)\n",
       R"({"code": "validation.semantic-invalid-operation-id", "severity": "error", )"
       R"("location": "billing/Get-Invoice.yaml", "message": "Invalid operation_id 'billing_Get-Invoice'. Use )"
       R"(lower_snake_case with leading letter.", "category": "validation", "source": "validate-service", )"
       R"("rule": "semantic.operation_id.format"})"},
      {"one method and path twice",
       {{"contracts/system/ping.yaml", PING}, {"contracts/health/ping.yaml", PING}},
       "ERROR SEMANTIC_DUPLICATE_ENDPOINT_SIGNATURE Duplicate endpoint signature 'GET /ping'. "
       "(health/ping.yaml,system/ping.yaml, rule=semantic.endpoint_signature.unique)\n",
       R"({"code": "validation.semantic-duplicate-endpoint-signature", "severity": "error", )"
       R"("location": "health/ping.yaml,system/ping.yaml", "message": "Duplicate endpoint signature 'GET /ping'.", )"
       R"("category": "validation", "source": "validate-service", "rule": "semantic.endpoint_signature.unique"})"},
      {"operation contract in the shared models directory",
       {{"models/ping.yaml", PING}},
       "ERROR SEMANTIC_CONTRACT_TYPE_LOCATION_MISMATCH Operation contract is in shared models directory; move it to "
       "contracts.dir. (ping.yaml, rule=semantic.contract_type.location)\n",
       R"({"code": "validation.semantic-contract-type-location-mismatch", "severity": "error", )"
       R"("location": "ping.yaml", "message": "Operation contract is in shared models directory; move it to )"
       R"(contracts.dir.", "category": "validation", "source": "validate-service", )"
       R"("rule": "semantic.contract_type.location"})"},
      {"reference to no model",
       {{"contracts/system/ping.yaml",
         ping_with("    type: object\n", "    type: object\n    properties:\n      invoice: {$ref: $Invoice}\n")}},
       "ERROR SEMANTIC_MISSING_MODEL_REFERENCE Reference '$Invoice' cannot be resolved. "
       "(system/ping.yaml:response.body.properties.invoice.$ref, rule=semantic.model_ref.resolution)\n",
       R"({"code": "validation.semantic-missing-model-reference", "severity": "error", )"
       R"("location": "system/ping.yaml:response.body.properties.invoice.$ref", )"
       R"("message": "Reference '$Invoice' cannot be resolved.", "category": "validation", )"
       R"("source": "validate-service", "rule": "semantic.model_ref.resolution"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new project for each case, since leftovers would add findings: the two `GET /ping`
    // contracts of one case would be reported again in the next.
    TempDir project;
    // No `config.toml` is written, so the `contracts/` and `models/` prefixes have to match the
    // directories `validate` uses without one.
    for (const auto& [path, text] : c.files) project.write(".tembro/" + path, text);
    const CliResult console = run_tembro({"validate", "--project-dir", project.path().string()});
    EXPECT_EQ(console.status, 1);
    // Standard error is not compared, only printed when the output differs.
    EXPECT_EQ(console.out, c.console) << console.err;
    const CliResult json = run_tembro({"validate", "--json", "--project-dir", project.path().string()});
    EXPECT_EQ(json.status, 1);
    // Looks for the entry alone and leaves the surrounding document open. An extra finding would
    // go unnoticed here; the console comparison above is what rules it out.
    EXPECT_NE(json.out.find(c.json_entry), std::string::npos) << json.out << json.err;
  }
}

}  // namespace
}  // namespace tembro::testing
