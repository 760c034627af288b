/*
 * Builds one small set of contracts and checks the answers a mock responder gives for them,
 * without a network or a running server. The contracts are written as YAML text, parsed into
 * values and handed to the responder. Most checks run through a table: a request is assembled from
 * its row, the response is flattened into one line of status, body and headers, and that line must
 * equal the expected text exactly. A separate test covers the binary answer, whose media type and
 * leading bytes the flattened line would not show well.
 */
#include "application/services/mock_responder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "infrastructure/yaml/yaml_reader.h"

namespace tembro {
namespace {

// A parse error is reported with its message but does not stop the caller, since a fatal gtest
// assertion cannot be used in a function that returns a value. Without a parsed value the result
// is a default Value, so later failures in the same test may follow from the first.
Value yaml(std::string_view text) {
  auto parsed = parse_yaml_document(text);
  EXPECT_FALSE(parsed.error) << parsed.error.value_or("");
  return parsed.value ? *parsed.value : Value();
}

// Sets just the members that the contracts below have in common; bodies, queries, errors and media
// types keep their defaults until the caller fills them in.
Operation operation(std::string id, std::string method, std::string path, std::string auth, std::int64_t status) {
  Operation op;
  op.operation_id = std::move(id);
  op.contract.method = std::move(method);
  op.contract.path = std::move(path);
  op.contract.auth = std::move(auth);
  op.contract.response_status = status;
  return op;
}

// A small shop: products by SKU (and a literal route beside the placeholder),
// a paged listing, a bearer order endpoint with local models, and an image.
MockContracts shop() {
  MockContracts contracts;
  // Money carries an example, yet a product's price is expected with amount 0 and not 1999: the
  // example of a nested model is not used when the outer model has none. The currency becomes EUR,
  // the first enum member.
  contracts.shared_components = yaml(R"(
common.Money:
  type: object
  properties:
    amount: {type: integer, required: true}
    currency: {type: string, required: true, enum: [EUR, USD]}
  example: {amount: 1999, currency: EUR}
catalog.Product:
  type: object
  properties:
    sku: {type: string, required: true}
    price: {$ref: common.Money, required: true}
)");
  // The answer to GET /openapi.json is this value written as compact JSON, so changing it also
  // changes that row of the table.
  contracts.document = yaml("{openapi: 3.0.3, paths: {}}");

  // This operation shares the shape of its path with the literal route /products/featured. Its two
  // errors differ on purpose: the 404 has a body with an example, while the 410 has no body and is
  // expected to answer with its code alone.
  Operation get = operation("products_get", "GET", "/products/{sku}", "public", 200);
  get.contract.request_path = yaml("{type: object, properties: {sku: {type: string, required: true}}}");
  get.contract.response_body = yaml("$ref: catalog.Product");
  // As the loader keeps them: the example inside the body.
  get.contract.errors = {yaml("{code: PRODUCT_NOT_FOUND, http_status: 404, body: {type: object, "
                              "example: {error_code: PRODUCT_NOT_FOUND}}}"),
                         yaml("{code: PRODUCT_GONE, http_status: 410}")};
  Operation featured = operation("products_featured", "GET", "/products/featured", "public", 200);
  featured.contract.response_body = yaml("{type: object, properties: {sku: {type: string}}, example: {sku: TEA}}");

  // The required page gives the table a missing and a badly typed query parameter, and tag gives
  // it one that may be repeated. The items property of the response is not required, so the
  // smallest answer is {}.
  Operation list = operation("products_list", "GET", "/products", "public", 200);
  list.contract.request_query = yaml(R"(
type: object
properties:
  page: {type: integer, required: true}
  tag: {type: array, items: {type: string, enum: [tea, cup]}}
)");
  list.contract.response_body = yaml("{type: object, properties: {items: {type: array, items: $Product}}}");

  Operation create = operation("orders_create", "POST", "/orders", "bearer", 201);
  create.contract.request_body = yaml(R"(
type: object
properties:
  lines: {type: array, required: true, items: $OrderLine}
  note: {type: string, nullable: true}
)");
  // Order refers to Money by its short name, while the shared component is called common.Money.
  // The expected 201 answer has an amount and a currency in total, so the short name must still
  // resolve. OrderLine serves the request body, where its two required fields produce the nested
  // validation problems.
  create.contract.local_models = yaml(R"(
Order:
  type: object
  properties:
    id: {type: string, required: true}
    total: {$ref: Money, required: true}
OrderLine:
  type: object
  properties:
    sku: {type: string, required: true}
    quantity: {type: integer, required: true}
)");
  create.contract.response_body = yaml("$ref: Order");
  // This error has a schema but no example, so the expected 409 body is the smallest instance,
  // with an empty sku.
  create.contract.errors = {
      yaml("{code: OUT_OF_STOCK, http_status: 409, body: {type: object, properties: "
           "{sku: {type: string, required: true}}}}")};

  Operation image = operation("products_image", "GET", "/products/{sku}/image", "public", 200);
  image.contract.response_media_type = "image/png";
  image.contract.response_body = yaml("{type: string, format: binary}");

  contracts.operations = {create, featured, get, image, list};
  return contracts;
}

// One row of the table: what is sent and the single line that must come back. Header order matters
// in the expected text, because headers are appended in the order the response holds them.
struct Exchange {
  std::string method;
  std::string target;  // path, then "?" and the query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string expected;  // "status body", then " | Header: value" for each header
};

// Turns a row into a request, asks the responder and flattens the response. The content type is
// left out of the line, so a wrong one would go unnoticed by the table.
std::string answer_line(const MockResponder& responder, const Exchange& exchange) {
  HttpRequest request;
  request.method = exchange.method;
  // Without a question mark this is npos, and the substr below then takes the whole target as the
  // path.
  const std::size_t question = exchange.target.find('?');
  request.path = exchange.target.substr(0, question);
  if (question != std::string::npos) {
    // These views point into the exchange's own string, which outlives the loop, so nothing is
    // copied until a pair is stored.
    std::string_view rest = std::string_view(exchange.target).substr(question + 1);
    while (!rest.empty()) {
      // Cuts off one pair per round. For "page=2&tag=tea&tag=cup" the first pair is "page=2" and
      // the rest is "tag=tea&tag=cup"; the last pair is as long as the rest, which then becomes
      // empty and ends the loop. Repeated names stay separate entries, and percent escapes are not
      // decoded.
      const std::string_view pair = rest.substr(0, rest.find('&'));
      rest = pair.size() < rest.size() ? rest.substr(pair.size() + 1) : std::string_view();
      const std::size_t equals = pair.find('=');
      // A pair without an equals sign is kept as a name with an empty value.
      request.query.emplace_back(pair.substr(0, equals),
                                 equals == std::string_view::npos ? "" : pair.substr(equals + 1));
    }
  }
  request.headers = exchange.headers;
  request.body = exchange.body;
  const HttpResponse response = responder.answer(request);
  std::string line = std::to_string(response.status) + " " + response.body;
  for (const auto& [name, value] : response.headers) line += " | " + name + ": " + value;
  return line;
}

// The contracts declare bearer authentication but no token value, so this text is arbitrary; the
// rows contrast it with a missing header and with the Basic scheme.
const std::pair<std::string, std::string> kToken{"Authorization", "Bearer secret"};

TEST(MockResponder, AnswersEachRequestAsTheGeneratedApplicationWould) {
  const MockResponder responder(shop());
  // Some rules show only in the details of the rows. Header names match in any case, as
  // "authorization" and "prefer" do, and a preferred code may be quoted. An undeclared body field
  // such as "extra" is accepted. For the line {"sku": 5} the missing quantity is listed before the
  // wrong sku, although the model declares sku first, so the order of problems is part of the
  // expected text.
  const Exchange exchanges[] = {
      // Success: the example of the model, or the smallest instance.
      {"GET", "/products/TEA-1", {}, "", R"(200 {"sku":"","price":{"amount":0,"currency":"EUR"}})"},
      {"GET", "/products/featured", {}, "", R"(200 {"sku":"TEA"})"},
      {"GET", "/products?page=2&tag=tea&tag=cup", {}, "", R"(200 {})"},
      {"POST",
       "/orders",
       {kToken},
       R"({"lines": [{"sku": "TEA", "quantity": 1}], "note": null, "extra": 1})",
       R"(201 {"id":"","total":{"amount":0,"currency":"EUR"}})"},
      {"GET", "/openapi.json", {}, "", R"(200 {"openapi":"3.0.3","paths":{}})"},
      // Routes.
      {"GET", "/nowhere", {}, "", R"(404 {"detail":"Not Found"})"},
      {"DELETE", "/products/TEA-1", {}, "", R"(405 {"detail":"Method Not Allowed"} | Allow: GET)"},
      // Bad requests: unreadable body, then the token, then every problem at once.
      {"POST", "/orders", {}, "{", R"(400 {"detail":"There was an error parsing the body"})"},
      {"POST", "/orders", {kToken}, "\"\xff\"", R"(400 {"detail":"There was an error parsing the body"})"},
      {"POST", "/orders", {}, "{}", R"(401 {"detail":"Not authenticated"} | WWW-Authenticate: Bearer)"},
      {"POST",
       "/orders",
       {{"authorization", "Basic abc"}},
       "{}",
       R"(401 {"detail":"Not authenticated"} | WWW-Authenticate: Bearer)"},
      {"POST",
       "/orders",
       {kToken},
       "",
       R"(422 {"detail":[{"loc":["body"],"msg":"field required","type":"value_error.missing"}]})"},
      {"POST",
       "/orders",
       {kToken},
       R"({"lines": [{"sku": 5}], "note": 3})",
       R"(422 {"detail":[{"loc":["body","lines",0,"quantity"],"msg":"field required","type":"value_error.missing"},)"
       R"({"loc":["body","lines",0,"sku"],"msg":"str type expected","type":"type_error.str"},)"
       R"({"loc":["body","note"],"msg":"str type expected","type":"type_error.str"}]})"},
      {"GET",
       "/products?tag=mug&page=x",
       {},
       "",
       R"(422 {"detail":[{"loc":["query","page"],"msg":"value is not a valid integer","type":"type_error.integer"},)"
       R"({"loc":["query","tag",0],"msg":"value is not a valid enumeration member; permitted: [\"tea\",\"cup\"]",)"
       R"("type":"type_error.enum"}]})"},
      {"GET",
       "/products?tag=tea",
       {},
       "",
       R"(422 {"detail":[{"loc":["query","page"],"msg":"field required","type":"value_error.missing"}]})"},
      // Declared answers on request.
      {"GET",
       "/products/TEA-1",
       {{"Prefer", "code=PRODUCT_NOT_FOUND"}},
       "",
       R"(404 {"error_code":"PRODUCT_NOT_FOUND"})"},
      {"GET", "/products/TEA-1", {{"prefer", "status=410"}}, "", R"(410 {"code":"PRODUCT_GONE"})"},
      {"GET", "/products/featured", {{"Prefer", "status=200"}}, "", R"(200 {"sku":"TEA"})"},
      {"POST", "/orders", {kToken, {"Prefer", "code=\"OUT_OF_STOCK\""}}, R"({"lines": []})", R"(409 {"sku":""})"},
      {"GET",
       "/products/TEA-1",
       {{"Prefer", "code=NOPE"}},
       "",
       R"(400 {"detail":"Prefer: code=NOPE is not declared for operation 'products_get'. Declared statuses: 200, )"
       R"(404, 410; declared error codes: PRODUCT_NOT_FOUND, PRODUCT_GONE."})"},
      {"GET",
       "/products/featured",
       {{"Prefer", "status=500"}},
       "",
       R"(400 {"detail":"Prefer: status=500 is not declared for operation 'products_featured'. Declared statuses: )"
       R"(200; declared error codes: none."})"},
  };
  // One responder serves the rows in turn, so an answer must not depend on the requests before it.
  // A mismatch is reported with its method and target, and the remaining rows still run.
  for (const Exchange& exchange : exchanges) {
    EXPECT_EQ(answer_line(responder, exchange), exchange.expected) << exchange.method << " " << exchange.target;
  }
}

TEST(MockResponder, BinaryAnswersHaveBytesOfTheirMediaType) {
  const MockResponder responder(shop());
  HttpRequest request;
  request.method = "GET";
  request.path = "/products/TEA-1/image";
  const HttpResponse response = responder.answer(request);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.content_type, "image/png");
  // A PNG file opens with this fixed eight-byte signature; the schema says just string and binary,
  // so the bytes have to follow from the media type.
  EXPECT_EQ(response.body.substr(0, 8), "\x89PNG\r\n\x1a\n");
}

}  // namespace
}  // namespace tembro
