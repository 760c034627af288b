// One case of every kind of finding `validate` reports, each shown as the
// exact console line and the exact JSON entry.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli_runner.h"

namespace tembro::testing {
namespace {

// Runs the `validate` command on small projects with a deliberate defect and checks how the
// finding appears as console text and as JSON. A table pairs the files to write with the expected
// line and entry. Operation contracts come from editing the base text below, shared models from a
// fixed header plus model lines. One test walks the table: it writes a row's files into a
// temporary project, runs the command on them plainly and with --json, and expects exit status 1
// both times. Changing the base text affects many rows, because edits find their place by
// searching it.
constexpr const char* VALID_OPERATION = R"(method: GET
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

/// VALID_OPERATION with each `from` text replaced by its `to` text.
std::string operation_with(const std::vector<std::pair<std::string, std::string>>& edits) {
  // The edits go to a copy, so the base stays the same for every row. With {"intent: read",
  // "intent: write"} and then {"none", "cached"}, the copy holds `intent: write` and
  // `access_pattern: cached`, and its other lines are as before.
  std::string text = VALID_OPERATION;
  // Pairs apply in list order, each to the result of the one before, so a later `from` can also
  // match text that an earlier `to` put in.
  for (const auto& [from, to] : edits) {
    // Takes the first match only, and case counts: `/ping` hits the path line and passes over
    // `Ping.` in the description. A `from` text that occurs more than once needs more context to
    // reach the right place.
    const auto at = text.find(from);
    // Without this stop, an edit that no longer fits the base would leave the contract unchanged,
    // and the row would fail later with a puzzling mismatch.
    if (at == std::string::npos) throw std::logic_error("no '" + from + "' in the base contract");
    // The indent before the match stays, but further lines in `to` must bring their own: `$ref:
    // Page\n    type: object` repeats the four spaces so that both keys sit under `body`. An empty
    // `to` deletes, which is how the row without a success schema loses its body.
    text.replace(at, from.size(), to);
  }
  return text;
}

// `model_lines` goes in as it is, so its lines need at least two spaces to fall under `model:`,
// and a newline at the end. That newline lets a row append `version: 2` at column zero, where it
// becomes a key beside `model` and not one inside it.
std::string shared_model(const std::string& name, const std::string& model_lines) {
  return "contract_type: shared_model\nname: " + name + "\ndescription: A model.\nmodel:\n" + model_lines;
}

// One row of the table. The pointers refer to string literals, which last for the whole run, so
// the row owns nothing but its list of files.
struct FindingCase {
  // Appears in the trace of a failed check and is compared with nothing.
  const char* name;
  /// Paths relative to `.tembro/`.
  std::vector<std::pair<std::string, std::string>> files;
  // Must equal one whole line of console output, written here without the newline.
  const char* line;
  // Searched for as plain text, so key order, spaces and quoting count as much as the values.
  const char* json;
};

// Splits at newlines and drops them. "a\nb\n" gives "a" and "b" with no empty piece after the last
// newline, "a\n\nb" keeps the empty line in the middle, and empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    // When the last line has no newline, `end` is npos and the count is far larger than the text
    // that is left; substr then cuts it off at the end of the text.
    lines.push_back(text.substr(start, end - start));
    // npos needs its own branch: npos + 1 wraps to 0, and the loop would start again from the
    // first line.
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

// Joined to `.tembro/` when the file is written, but absent from the expected locations:
// `contracts/system/ping.yaml` is reported as `system/ping.yaml`.
const std::string C = "contracts/";
// Below this prefix the directory is part of a model's key. Two `Invoice` models in billing/ clash
// as `billing.Invoice`, whereas one in billing/ and one in sales/ make the bare reference
// `Invoice` ambiguous.
const std::string M = "models/";

// Both expectations of a row describe the same finding, so a changed message, location or rule has
// to be edited in both. The codes are spelled differently: `SCHEMA_INVALID_VALUE` on the console
// is `validation.schema-invalid-value` in JSON. The rows for request.path and for the reference
// cycle keep the `validation.` prefix on the console too, and the cycle's code is in upper case
// there but in lower case, with hyphens, in JSON.
std::vector<FindingCase> finding_cases() {
  // A location is the file, followed for a field by a colon and its path, even if the field is
  // absent: the example `{}` lacking `id` is reported at `response.body.example.id`. The rows for
  // duplicates join both file names with a comma. The cycle's path repeats its first model at the
  // end, so two models give three entries and a `cycle_length` of 2. Status 600 lies one above the
  // upper bound of 400..599.
  return {
      // Operation contract fields.
      {"unknown auth mode",
       {{C + "system/ping.yaml", operation_with({{"auth: public", "auth: secret"}})}},
       "ERROR SCHEMA_INVALID_VALUE Field 'auth' must be one of: bearer, public. (system/ping.yaml:auth, "
       "rule=schema.contract.field_value)",
       R"({"code": "validation.schema-invalid-value", "severity": "error", "location": "system/ping.yaml:auth", )"
       R"("message": "Field 'auth' must be one of: bearer, public.", "category": "validation", )"
       R"("source": "validate-service", "rule": "schema.contract.field_value"})"},
      {"root not a mapping",
       {{C + "system/ping.yaml", "- GET\n- /ping\n"}},
       "ERROR SCHEMA_ROOT_NOT_MAPPING Contract root must be a mapping object. (system/ping.yaml, "
       "rule=schema.contract.root)",
       R"({"code": "validation.schema-root-not-mapping", "severity": "error", "location": "system/ping.yaml", )"
       R"("message": "Contract root must be a mapping object.", "category": "validation", )"
       R"("source": "validate-service", "rule": "schema.contract.root"})"},
      {"placeholders and request.path differ",
       {{C + "users/get.yaml", operation_with({{"path: /ping", "path: /users/{id}"},
                                               {"errors: []",
                                                "errors: []\nrequest:\n  path:\n    type: object\n    properties:\n"
                                                "      user_id: {type: string}"}})}},
       "ERROR validation.request-path-mismatch Route path placeholders and request.path mismatch: missing=id; "
       "extra=user_id. (users/get.yaml:request.path, rule=schema.contract.field_value)",
       R"({"code": "validation.request-path-mismatch", "severity": "error", "location": "users/get.yaml:request.path", )"
       R"("message": "Route path placeholders and request.path mismatch: missing=id; extra=user_id.", )"
       R"("category": "validation", "source": "validate-service", "rule": "schema.contract.field_value"})"},
      // Schema nodes.
      {"unknown node type",
       {{C + "system/ping.yaml", operation_with({{"type: object", "type: Object"}})}},
       "ERROR SCHEMA_INVALID_VALUE Field 'response.body.type' must be one of: array, boolean, integer, null, "
       "number, object, string. (system/ping.yaml:response.body.type, rule=schema.contract.field_value)",
       R"({"code": "validation.schema-invalid-value", "severity": "error", )"
       R"("location": "system/ping.yaml:response.body.type", "message": "Field 'response.body.type' must be one )"
       R"(of: array, boolean, integer, null, number, object, string.", "category": "validation", )"
       R"("source": "validate-service", "rule": "schema.contract.field_value"})"},
      {"inline key in a reference node",
       {{C + "system/ping.yaml", operation_with({{"type: object", "$ref: Page\n    type: object"}})}},
       "ERROR SCHEMA_INVALID_VALUE Field 'response.body.type' is not allowed for '$ref' nodes. "
       "(system/ping.yaml:response.body.type, rule=schema.contract.field_value)",
       R"({"code": "validation.schema-invalid-value", "severity": "error", )"
       R"("location": "system/ping.yaml:response.body.type", )"
       R"("message": "Field 'response.body.type' is not allowed for '$ref' nodes.", "category": "validation", )"
       R"("source": "validate-service", "rule": "schema.contract.field_value"})"},
      {"example missing a required property",
       {{C + "system/ping.yaml",
         operation_with({{"type: object",
                          "type: object\n    properties:\n      id: {type: string, required: true}"
                          "\n    example: {}"}})}},
       "ERROR SCHEMA_INVALID_VALUE Field 'response.body.example' must include required property 'id'. "
       "(system/ping.yaml:response.body.example.id, rule=schema.contract.field_value)",
       R"({"code": "validation.schema-invalid-value", "severity": "error", )"
       R"("location": "system/ping.yaml:response.body.example.id", )"
       R"("message": "Field 'response.body.example' must include required property 'id'.", )"
       R"("category": "validation", "source": "validate-service", "rule": "schema.contract.field_value"})"},
      // Response and error sections.
      {"no success schema",
       {{C + "system/ping.yaml", operation_with({{"  body:\n    type: object\n", ""}})}},
       "ERROR SCHEMA_MISSING_FIELD Missing required success schema. Declare either 'response.content' or legacy "
       "'response.body'. (system/ping.yaml:response, rule=schema.contract.required_field)",
       R"({"code": "validation.schema-missing-field", "severity": "error", "location": "system/ping.yaml:response", )"
       R"("message": "Missing required success schema. Declare either 'response.content' or legacy )"
       R"('response.body'.", "category": "validation", "source": "validate-service", )"
       R"("rule": "schema.contract.required_field"})"},
      {"error status out of range",
       {{C + "system/ping.yaml",
         operation_with({{"errors: []", "errors:\n  - code: TOO_LATE\n    http_status: 600"}})}},
       "ERROR SCHEMA_INVALID_VALUE Field 'errors[0].http_status' must be within 400..599. "
       "(system/ping.yaml:errors[0].http_status, rule=schema.contract.field_value)",
       R"({"code": "validation.schema-invalid-value", "severity": "error", )"
       R"("location": "system/ping.yaml:errors[0].http_status", )"
       R"("message": "Field 'errors[0].http_status' must be within 400..599.", "category": "validation", )"
       R"("source": "validate-service", "rule": "schema.contract.field_value"})"},
      // Shared model contracts.
      {"unknown key in a shared model",
       {{M + "common/page.yaml", shared_model("Page", "  type: object\n") + "version: 2\n"}},
       "ERROR SCHEMA_UNKNOWN_FIELD Unknown field 'version' in contract. (common/page.yaml:contract.version, "
       "rule=schema.contract.unknown_field)",
       R"({"code": "validation.schema-unknown-field", "severity": "error", )"
       R"("location": "common/page.yaml:contract.version", "message": "Unknown field 'version' in contract.", )"
       R"("category": "validation", "source": "validate-service", "rule": "schema.contract.unknown_field"})"},
      {"shared model without a type",
       {{M + "common/page.yaml", shared_model("Page", "  properties: {}\n")}},
       "ERROR SCHEMA_MISSING_FIELD Missing required field 'model.type'. (common/page.yaml:model.type, "
       "rule=schema.contract.required_field)",
       R"({"code": "validation.schema-missing-field", "severity": "error", "location": "common/page.yaml:model.type", )"
       R"("message": "Missing required field 'model.type'.", "category": "validation", )"
       R"("source": "validate-service", "rule": "schema.contract.required_field"})"},
      // Semantic rules.
      {"write intent with a cached access pattern",
       {{C + "system/ping.yaml", operation_with({{"intent: read", "intent: write"}, {"none", "cached"}})}},
       "ERROR SEMANTIC_INCOMPATIBLE_OPERATION_METADATA Field 'access_pattern' is incompatible with intent 'write'. "
       "Allowed values: imperative, none. (system/ping.yaml:access_pattern, "
       "rule=semantic.operation_metadata.compatibility)",
       R"({"code": "validation.semantic-incompatible-operation-metadata", "severity": "error", )"
       R"("location": "system/ping.yaml:access_pattern", "message": "Field 'access_pattern' is incompatible with )"
       R"(intent 'write'. Allowed values: imperative, none.", "category": "validation", )"
       R"("source": "validate-service", "rule": "semantic.operation_metadata.compatibility"})"},
      {"binary schema with the JSON media type",
       {{C + "files/get.yaml", operation_with({{"  body:\n    type: object\n",
                                                "  content:\n    media_type: application/json\n"
                                                "    schema: {type: string, format: binary}\n"}})}},
       "ERROR SEMANTIC_INCOMPATIBLE_SUCCESS_RESPONSE Binary success schema requires a non-JSON "
       "response.content.media_type. (files/get.yaml:response.content, rule=semantic.success_response.compatibility)",
       R"({"code": "validation.semantic-incompatible-success-response", "severity": "error", )"
       R"("location": "files/get.yaml:response.content", "message": "Binary success schema requires a non-JSON )"
       R"(response.content.media_type.", "category": "validation", "source": "validate-service", )"
       R"("rule": "semantic.success_response.compatibility"})"},
      {"operation id used twice",
       {{C + "a/billing/get.yaml", operation_with({{"/ping", "/a"}})},
        {C + "b/billing/get.yaml", operation_with({{"/ping", "/b"}})}},
       "ERROR SEMANTIC_DUPLICATE_OPERATION_ID Duplicate operation_id 'billing_get'. "
       "(a/billing/get.yaml,b/billing/get.yaml, rule=semantic.operation_id.unique)",
       R"({"code": "validation.semantic-duplicate-operation-id", "severity": "error", )"
       R"("location": "a/billing/get.yaml,b/billing/get.yaml", "message": "Duplicate operation_id 'billing_get'.", )"
       R"("category": "validation", "source": "validate-service", "rule": "semantic.operation_id.unique"})"},
      {"shared model in the contracts directory",
       {{C + "common/page.yaml", shared_model("Page", "  type: object\n")}},
       "ERROR SEMANTIC_CONTRACT_TYPE_LOCATION_MISMATCH Shared model contract is in operations directory; move it to "
       "contracts.shared_models_dir. (common/page.yaml, rule=semantic.contract_type.location)",
       R"({"code": "validation.semantic-contract-type-location-mismatch", "severity": "error", )"
       R"("location": "common/page.yaml", "message": "Shared model contract is in operations directory; move it )"
       R"(to contracts.shared_models_dir.", "category": "validation", "source": "validate-service", )"
       R"("rule": "semantic.contract_type.location"})"},
      {"shared model key used twice",
       {{M + "billing/a.yaml", shared_model("Invoice", "  type: object\n")},
        {M + "billing/b.yaml", shared_model("Invoice", "  type: object\n")}},
       "ERROR SEMANTIC_DUPLICATE_SHARED_MODEL_NAME Duplicate shared model key 'billing.Invoice'. "
       "(billing/a.yaml,billing/b.yaml, rule=semantic.shared_model.unique)",
       R"({"code": "validation.semantic-duplicate-shared-model-name", "severity": "error", )"
       R"("location": "billing/a.yaml,billing/b.yaml", "message": "Duplicate shared model key 'billing.Invoice'.", )"
       R"("category": "validation", "source": "validate-service", "rule": "semantic.shared_model.unique"})"},
      {"reference ambiguous across shared models",
       {{M + "billing/invoice.yaml", shared_model("Invoice", "  type: object\n")},
        {M + "sales/invoice.yaml", shared_model("Invoice", "  type: object\n")},
        {C + "system/ping.yaml", operation_with({{"type: object",
                                                  "type: object\n    properties:\n"
                                                  "      invoice: $Invoice"}})}},
       "ERROR SEMANTIC_AMBIGUOUS_MODEL_REFERENCE Reference 'Invoice' is ambiguous across shared models. "
       "(system/ping.yaml:response.body.properties.invoice, rule=semantic.model_ref.resolution)",
       R"({"code": "validation.semantic-ambiguous-model-reference", "severity": "error", )"
       R"("location": "system/ping.yaml:response.body.properties.invoice", )"
       R"("message": "Reference 'Invoice' is ambiguous across shared models.", "category": "validation", )"
       R"("source": "validate-service", "rule": "semantic.model_ref.resolution"})"},
      {"shared model referring to a local model",
       {{M + "common/order.yaml", shared_model("Order", "  type: object\n  properties:\n    line: $Line\n")},
        {C + "system/ping.yaml", operation_with({{"errors: []",
                                                  "errors: []\nlocal_models:\n  Line:\n"
                                                  "    type: object"}})}},
       "ERROR SEMANTIC_SCOPE_LEAK Reference 'Line' violates shared/local scope boundaries. "
       "(common/order.yaml:model.properties.line, rule=semantic.model_ref.scope)",
       R"({"code": "validation.semantic-scope-leak", "severity": "error", )"
       R"("location": "common/order.yaml:model.properties.line", )"
       R"("message": "Reference 'Line' violates shared/local scope boundaries.", "category": "validation", )"
       R"("source": "validate-service", "rule": "semantic.model_ref.scope"})"},
      {"models referring to each other",
       {{M + "a.yaml", shared_model("A", "  type: object\n  properties:\n    b: $B\n")},
        {M + "b.yaml", shared_model("B", "  type: object\n  properties:\n    a: {$ref: A}\n")}},
       "ERROR validation.CONTRACT_REFERENCE_CYCLE Reference cycle detected: shared_model:A -> shared_model:B -> "
       "shared_model:A. (b.yaml:model, rule=semantic.model_graph.acyclic)",
       R"({"code": "validation.contract-reference-cycle", "severity": "error", "location": "b.yaml:model", )"
       R"("message": "Reference cycle detected: shared_model:A -> shared_model:B -> shared_model:A.", )"
       R"("category": "validation", "source": "validate-service", "rule": "semantic.model_graph.acyclic", )"
       R"("context": {"cycle_length": 2, "cycle_path": ["shared_model:A", "shared_model:B", "shared_model:A"]}})"},
  };
}

// Looks for the expected finding among everything the run prints, so a row may cause further
// findings without failing. The checks are EXPECT ones, so a mismatch in one row does not keep the
// later rows from running.
TEST(ValidateFindings, ConsoleLineAndJsonEntry) {
  for (const FindingCase& c : finding_cases()) {
    // The checks below are the same source lines for every row; the trace tells which row a
    // failure belongs to.
    SCOPED_TRACE(c.name);
    // Declared inside the loop so that a row gets its own project; files left from another row
    // could add findings or hide the expected one.
    TempDir project;
    // The whole set is written before the first run, because some findings need several files
    // together, such as two models that refer to each other.
    for (const auto& [path, text] : c.files) project.write(".tembro/" + path, text);

    const CliResult console = run_tembro({"validate", "--project-dir", project.path().string()});
    EXPECT_EQ(console.status, 1);
    // Comparing whole lines makes extra text before or after the finding a failure, which a search
    // in the full output would let through.
    const auto lines = lines_of(console.out);
    // std::find compares each string with `c.line` by content, not by address. Both streams are
    // printed on failure, since the cause may be on either.
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << console.out << console.err;

    // The second run reads the same files, so a difference between the two reports comes from the
    // output form.
    const CliResult json = run_tembro({"validate", "--json", "--project-dir", project.path().string()});
    EXPECT_EQ(json.status, 1);
    // The entry is one part of a larger document, hence the search. Its closing brace is in the
    // expected text, so an entry with an additional key after the last one, such as an unexpected
    // `context`, does not match.
    EXPECT_NE(json.out.find(c.json), std::string::npos) << json.out << json.err;
  }
}

}  // namespace
}  // namespace tembro::testing
