/*
 * Builds OpenAPI documents from a few operations and checks their summaries, security, nullable
 * schemas and written text. The document tests share one order of steps: complete the operations,
 * copy them into a vector, build the segment index from that vector, then pass pointers to both in
 * the input. A change to an operation after the copy would not reach the document.
 */
#include "core/rules/generation/openapi_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/rules/generation/transport.h"
#include "core/text/json_reader.h"
#include "core/text/json_writer.h"
#include "unit/generation/generation_fixtures.h"

namespace tembro {
namespace {

using testing::invoice_operation;

// The output style keeps key order, so these comparisons also fix the order in which keys are
// written.
std::string out(const Value& value) { return to_json(value, JsonStyle::output); }

// A sentence ends at a full stop, question mark or exclamation mark followed by white space, which
// is why "1.5" does not end one. Outer blanks go first, so a leading newline does not yield an
// empty first line. A blank description falls back to the operation id.
TEST(OpenApiSummary, FirstSentenceOfTheFirstLine) {
  const struct {
    const char* description;
    const char* summary;
  } cases[] = {
      {"Get invoice", "Get invoice"},
      {"  Reports that the service is up.  ", "Reports that the service is up."},
      {"Opens an account. Sends a welcome mail.", "Opens an account."},
      {"Is it up? Ask here.", "Is it up?"},
      {"Stop!\tNow.", "Stop!"},
      {"Costs 1.5 units per call.", "Costs 1.5 units per call."},
      {"\nLists accounts\none page at a time.\n", "Lists accounts"},
      {"Überprüft den Code. Danach nichts.", "Überprüft den Code."},
      {"", "billing_get_invoice"},
      {" \n\t ", "billing_get_invoice"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(openapi_summary(c.description, "billing_get_invoice"), c.summary) << c.description;
}

// The first operation has a second description line that must stay out of the summary. The second
// has no description and is public, so it covers both the fallback to the id and the empty
// security list.
TEST(OpenApiDocument, ServersSummariesAndSecurityOfEveryOperation) {
  Operation bearer = invoice_operation();
  bearer.contract.description = "Returns one invoice.\nThe caller must own it.";
  Operation open = invoice_operation("billing/list_invoices.yaml", "billing_list_invoices");
  open.contract.path = "/invoices";
  open.contract.auth = "public";
  open.contract.description = "";
  const std::vector<Operation> operations{bearer, open};
  const DeprecatedOperations deprecated;
  const TransportSegmentIndex index = build_transport_segment_index(operations);
  const Value document = build_openapi_document({.operations = &operations,
                                                 .deprecated_operations = &deprecated,
                                                 .segment_index = &index,
                                                 .include_extensions = false});

  // The server list is present although the input names no server.
  EXPECT_EQ(out(*document.find("servers")), R"([{"url": "/"}])");
  const struct {
    const char* path;
    const char* summary;
    const char* security;
  } cases[] = {
      {"/invoices/{invoice_id}", "Returns one invoice.", R"([{"bearerAuth": []}])"},
      {"/invoices", "billing_list_invoices", "[]"},
  };
  for (const auto& c : cases) {
    // The contract says "GET", but the document keys methods in lower case.
    const Value& operation = *document.find("paths")->find(c.path)->find("get");
    // The value is compared as JSON text, hence the quotes around the expected summary.
    EXPECT_EQ(out(*operation.find("summary")), std::string("\"") + c.summary + "\"") << c.path;
    EXPECT_EQ(out(*operation.find("security")), c.security) << c.path;
  }
}

// OpenAPI 3.0 reads `nullable` only beside a `type`.
TEST(OpenApiDocument, NullableSchemasCarryAType) {
  Operation operation = invoice_operation();
  // Covers three shapes: a type that is only null, a reference with other keys beside it, and a
  // bare reference.
  operation.contract.response_body =
      parse_json(R"({"type": "object", "properties": {"gone": {"type": "null"},)"
                 R"( "invoice": {"$ref": "$billing.Invoice", "nullable": true, "description": "The invoice."},)"
                 R"( "total": {"$ref": "$billing.Invoice"}}})");
  const std::vector<Operation> operations{operation};
  const DeprecatedOperations deprecated;
  const TransportSegmentIndex index = build_transport_segment_index(operations);
  const Value document = build_openapi_document(
      {.operations = &operations,
       .deprecated_operations = &deprecated,
       .segment_index = &index,
       .shared_components = parse_json(R"({"billing.Invoice": {"type": "object", "properties": {}}})"),
       .include_extensions = false});
  const Value& schema = *document.find("paths")
                             ->find("/invoices/{invoice_id}")
                             ->find("get")
                             ->find("responses")
                             ->find("200")
                             ->find("content")
                             ->find("application/json")
                             ->find("schema");
  // The null type becomes a nullable string whose enum admits only null. OpenAPI 3.0 ignores keys
  // beside a reference, so "invoice" moves its reference into allOf, where the description and
  // nullable take effect. "total" has no such keys and stays a plain reference.
  EXPECT_EQ(out(*schema.find("properties")),
            R"({"gone": {"type": "string", "nullable": true, "enum": [null]}, )"
            R"("invoice": {"allOf": [{"$ref": "#/components/schemas/billing.Invoice"}], )"
            R"("description": "The invoice.", "nullable": true, "type": "object"}, )"
            R"("total": {"$ref": "#/components/schemas/billing.Invoice"}})");
}

}  // namespace
}  // namespace tembro

namespace tembro {
namespace {

// The text can be made straight from the input or from a finished document, and both ways must
// agree byte for byte.
TEST(OpenApiDocument, TextWrittenAnOperationAtATimeIsTheDocumentsJson) {
  // Two paths, one with two methods, and a method met again on a path.
  Operation get = invoice_operation();
  Operation put = invoice_operation("billing/put_invoice.yaml", "billing_put_invoice");
  // The path stays that of the first operation. Since the list operation stands between the two in
  // the vector, a writer that only joins neighbours would split this path.
  put.contract.method = "PUT";
  Operation list = invoice_operation("billing/list_invoices.yaml", "billing_list_invoices");
  list.contract.path = "/invoices";
  Operation again = invoice_operation("billing/read_invoice.yaml", "billing_read_invoice");
  // Method and path equal those of the first operation, so this one competes for the same place in
  // the document.
  again.contract.description = "Reads it again.";
  const std::vector<Operation> operations{get, list, put, again};
  const DeprecatedOperations deprecated;
  const TransportSegmentIndex index = build_transport_segment_index(operations);
  // Both settings are run because extensions change what is written for an operation.
  for (bool extensions : {true, false}) {
    const OpenApiDocumentInput input{.operations = &operations,
                                     .deprecated_operations = &deprecated,
                                     .segment_index = &index,
                                     .shared_components = parse_json(R"({"billing.Invoice": {"type": "object"}})"),
                                     .include_extensions = extensions};
    const Value document = build_openapi_document(input);
    EXPECT_EQ(openapi_document_text(input), openapi_document_text(document));
    const Value& invoice = *document.find("paths")->find("/invoices/{invoice_id}");
    // Three operations share this path, but two are GET, leaving one entry for "get" and one for
    // "put".
    ASSERT_EQ(invoice.size(), 2u);
    // The later operation replaces the earlier one under the same method.
    EXPECT_EQ(invoice.find("get")->find("operationId")->as_text(), "billing_read_invoice");
  }
}

}  // namespace
}  // namespace tembro
