/*
 * Pins down how raw contract text becomes Python names and OpenAPI references, and how loosely
 * written error entries are read. Class names are tested as a whole and in their steps: splitting
 * the operation id into words, collecting the spelling of path words, and casing a single word.
 * Larger sets of cases are tables walked in a loop that prints the input on failure, so the
 * failing row can be found.
 */
#include "core/rules/generation/naming.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/models/errors.h"
#include "core/text/json_reader.h"
#include "core/text/json_writer.h"

namespace tembro {
namespace {

// Sorts the keys, so a comparison through this helper says nothing about key order; KeepsKeyOrder
// needs the output style for that.
std::string json(const Value& value) { return to_json(value, JsonStyle::compact_sorted); }

// A run of characters other than ASCII letters and digits becomes one underscore, and outer
// underscores are stripped. The digit prefix comes after stripping: "__9_" shrinks to "9" and then
// becomes "_9". When nothing is left, the kind supplies the name, as "---" gives
// "operation_segment".
TEST(ModuleSegment, NormalisesRawNames) {
  const struct {
    const char* raw;
    std::string_view kind;
    const char* segment;
  } cases[] = {
      {"Billing", SEGMENT_KIND_DOMAIN, "billing"}, {" Get-Invoice ", SEGMENT_KIND_OPERATION, "get_invoice"},
      {"_a__b_", SEGMENT_KIND_DOMAIN, "a_b"},      {"api.Users", SEGMENT_KIND_DOMAIN, "api_users"},
      {"2fa", SEGMENT_KIND_OPERATION, "_2fa"},     {"---", SEGMENT_KIND_OPERATION, "operation_segment"},
      {"", SEGMENT_KIND_DOMAIN, "domain_segment"}, {" \t ", SEGMENT_KIND_DOMAIN, "domain_segment"},
      {"Größe", SEGMENT_KIND_DOMAIN, "gr_e"},      {"a-_-b", SEGMENT_KIND_DOMAIN, "a_b"},
      {"__9_", SEGMENT_KIND_OPERATION, "_9"},      {"ÉTÉ", SEGMENT_KIND_DOMAIN, "t"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_module_segment(c.raw, c.kind), c.segment) << c.raw;
}

// Unlike a module segment, the last path component is not repaired: it is taken with its case
// unchanged or refused. A dash, a leading digit, a keyword and a non-ASCII letter are each
// refused.
TEST(GeneratedPackageName, IsTheLastComponentWhenPythonCanImportIt) {
  EXPECT_EQ(generated_package_name("/p/.tembro/output/api"), "api");
  EXPECT_EQ(generated_package_name("/p/app/generated/"), "generated");
  EXPECT_EQ(generated_package_name("/p/out/_Gen2"), "_Gen2");
  for (const char* dir : {"/p/out/my-api", "/p/out/2api", "/p/out/class", "/p/out/None", "/p/out/apí"}) {
    try {
      generated_package_name(dir);
      ADD_FAILURE() << dir;
    } catch (const InvalidValueError& error) {
      // Only the start of the message is fixed, up to the offending directory, so the explanation
      // after it can change freely.
      EXPECT_NE(std::string(error.what()).find(std::string("Invalid generator.generated_dir '") + dir),
                std::string::npos)
          << error.what();
    }
  }
}

// The third word is dropped when it repeats the first, ignoring case, and more words follow:
// "users_list_users_active" loses its second "users", while "users_get_users" keeps it. An id
// without words falls back to "Operation".
TEST(ClassBase, FromOperationIdAndPath) {
  const struct {
    const char* operation_id;
    std::optional<std::string_view> path;
    std::vector<std::string> parts;
    const char* base;
  } cases[] = {
      {"billing_get_invoice", "/invoices/{invoice_id}", {"billing", "get", "invoice"}, "BillingGetInvoice"},
      {"users_list_users_active", "/users", {"users", "list", "active"}, "UsersListActive"},
      {"Users_list_USERS_active", "/users", {"Users", "list", "active"}, "UsersListActive"},
      {"users_get_users", "/users", {"users", "get", "users"}, "UsersGetUsers"},
      {"billing_get_invoiceitems", "/invoiceItems", {"billing", "get", "invoiceitems"}, "BillingGetInvoiceItems"},
      {"orders_post_orders_bulk_import",
       "/orders/bulkImport",
       {"orders", "post", "bulk", "import"},
       "OrdersPostBulkImport"},
      {"a_b", std::nullopt, {"a", "b"}, "AB"},
      {"___", std::nullopt, {}, "Operation"},
      {"users_search.beta", "/users/search", {"users", "search", "beta"}, "UsersSearchBeta"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(class_base_parts(c.operation_id), c.parts) << c.operation_id;
    // The path changes only the case of the result. The parts still hold "invoiceitems", and
    // "/invoiceItems" turns that into "InvoiceItems".
    EXPECT_EQ(class_base(c.operation_id, c.path), c.base) << c.operation_id;
  }
}

// Keys are lower-case words and values keep the spelling of the path. Both invoice words share one
// key, so three path words leave two entries.
TEST(ClassBase, LaterPathWordWinsForTheSameLowerCaseForm) {
  const TokenNames names = class_token_names("/invoiceItems/{id}/InvoiceITEMS");
  EXPECT_EQ(names.at("invoiceitems"), "InvoiceITEMS");
  EXPECT_EQ(names.at("id"), "id");
  EXPECT_EQ(names.size(), 2u);
  EXPECT_TRUE(class_token_names(std::nullopt).empty());
}

// With an empty map the word's own capitals decide the chunks. An acronym stays whole before a new
// word or at the end, and a capital directly before a digit drops out, as "AB1" gives "A1".
TEST(PascalToken, ChunksSingleWords) {
  const std::pair<const char*, const char*> cases[] = {
      {"HTTPServer", "HTTPServer"},
      {"getHTTPResponse", "GetHTTPResponse"},
      {"userID", "UserID"},
      {"page2", "Page2"},
      {"AB1", "A1"},
      {"A1b", "1B"},
      {"invoice", "Invoice"},
      {"X", "X"},
  };
  for (auto [word, token] : cases) EXPECT_EQ(pascal_token(word, {}), token) << word;
}

// The map is looked up first and its spelling is then chunked: "invoiceItems" splits at the
// capital I. Without an entry there is no inner boundary to find.
TEST(PascalToken, PathWordSuppliesTheCase) {
  EXPECT_EQ(pascal_token("invoiceitems", {{"invoiceitems", "invoiceItems"}}), "InvoiceItems");
  EXPECT_EQ(pascal_token("invoiceitems", {}), "Invoiceitems");
}

// Fractions are cut towards zero, so -404.9 gives -404. Text may have outer blanks and one sign,
// but otherwise only digits. Numbers too large for 64 bits and unusable types give 500, while a
// readable value such as -1 passes without a range check.
TEST(HttpStatus, ReadsTheEntryLeniently) {
  const std::pair<const char*, std::int64_t> cases[] = {
      {R"({"http_status": 404})", 404},
      {R"({"http_status": " 404 "})", 404},
      {R"({"http_status": ""})", 500},
      {R"({"http_status": "abc"})", 500},
      {R"({"http_status": 404.9})", 404},
      {R"({"http_status": -404.9})", -404},
      {R"({"http_status": true})", 1},
      {R"({"http_status": false})", 0},
      {R"({})", 500},
      {R"({"http_status": null})", 500},
      {R"({"http_status": [404]})", 500},
      {R"({"http_status": {"a": 1}})", 500},
      {R"({"http_status": "+409"})", 409},
      {R"({"http_status": "-1"})", -1},
      {R"({"http_status": "4 04"})", 500},
      {R"({"http_status": "404.0"})", 500},
      {R"({"http_status": "+-4"})", 500},
      {R"({"http_status": "99999999999999999999"})", 500},
      {R"({"http_status": 1e300})", 500},
  };
  for (auto [entry, status] : cases) EXPECT_EQ(http_status(parse_json(entry)), status) << entry;
}

TEST(ErrorCode, TextOfTheCodeTrimmed) {
  EXPECT_EQ(error_code(parse_json(R"({"code": "  not_found \n"})")), "not_found");
  EXPECT_EQ(error_code(parse_json(R"({})")), "");
  EXPECT_EQ(error_code(parse_json(R"({"code": 42})")), "42");
}

TEST(SchemaExample, OnlyMappingsHaveOne) {
  EXPECT_EQ(json(*schema_example(parse_json(R"({"type": "string", "example": "x"})"))), R"("x")");
  // An example that is null still counts as present; only a missing key gives an empty optional.
  EXPECT_EQ(json(*schema_example(parse_json(R"({"example": null})"))), "null");
  EXPECT_FALSE(schema_example(parse_json(R"({"type": "string"})")).has_value());
  EXPECT_FALSE(schema_example(parse_json(R"([{"example": 1}])")).has_value());
  EXPECT_FALSE(schema_example(parse_json(R"("example")")).has_value());
}

// Text starting with a dollar sign becomes a reference object wherever it stands as a value, even
// in a description. Directly under "$ref" it stays text and loses at most one dollar sign, so
// "$$Money" keeps one. Keys are left alone, as "$key" shows.
TEST(OpenApiFragment, RewritesReferencesAtAnyDepth) {
  const std::pair<const char*, const char*> cases[] = {
      {R"("$users.UserSummary")", R"({"$ref":"#/components/schemas/users.UserSummary"})"},
      {R"("plain")", R"("plain")"},
      {R"({"$ref": "$Money"})", R"({"$ref":"#/components/schemas/Money"})"},
      {R"({"$ref": "Money"})", R"({"$ref":"#/components/schemas/Money"})"},
      {R"({"$ref": "$$Money"})", R"({"$ref":"#/components/schemas/$Money"})"},
      {R"({"$ref": 5})", R"({"$ref":5})"},
      {R"({"$ref": ["$A"]})", R"({"$ref":[{"$ref":"#/components/schemas/A"}]})"},
      {R"({"type": "object", "properties": {"amount": "$Money", "$key": 1}})",
       R"({"properties":{"$key":1,"amount":{"$ref":"#/components/schemas/Money"}},"type":"object"})"},
      {R"({"items": ["$A", 1, null, "b"]})", R"({"items":[{"$ref":"#/components/schemas/A"},1,null,"b"]})"},
      {R"({"description": "$5 fee", "example": {"note": "$5 fee"}})",
       R"({"description":{"$ref":"#/components/schemas/5 fee"},"example":{"note":{"$ref":"#/components/schemas/5 fee"}}})"},
      {"12", "12"},
  };
  for (auto [input, expected] : cases) {
    const Value fragment = parse_json(input);
    // The text taken beforehand proves that the rewrite builds a new value and leaves its argument
    // untouched.
    const std::string before = json(fragment);
    EXPECT_EQ(json(normalize_openapi_schema_fragment(fragment)), expected) << input;
    EXPECT_EQ(json(fragment), before) << "input changed: " << input;
  }
}

TEST(OpenApiFragment, KeepsKeyOrder) {
  const Value rewritten = normalize_openapi_schema_fragment(parse_json(R"({"z": "$A", "a": 1})"));
  EXPECT_EQ(to_json(rewritten, JsonStyle::output), R"({"z": {"$ref": "#/components/schemas/A"}, "a": 1})");
}

}  // namespace
}  // namespace tembro
