/*
 * Checks how a parsed contract and its relative path become an Operation for a baseline. The
 * reading is lenient: missing or wrongly shaped parts fall back to defaults, and text is trimmed.
 * An unusable auth mode or response status is refused with InvalidValueError instead. The inputs
 * are parsed from short YAML texts, and no contract files are read.
 */
#include "application/services/baseline_operation.h"

#include <gtest/gtest.h>

#include "core/models/errors.h"
#include "infrastructure/yaml/yaml_reader.h"

namespace tembro {
namespace {

// Dereferences the parse result unchecked, so the text must be valid YAML.
Value yaml(const char* text) { return *parse_yaml_document(text).value; }

TEST(BaselineOperation, DefaultsForAnEmptyMapping) {
  const Operation op = build_operation_from_contract_data("billing/eu/get_invoice.yaml", Value::map({}));
  // The id takes the last directory and the file name: billing/ is dropped, and
  // eu/get_invoice.yaml gives eu_get_invoice.
  EXPECT_EQ(op.operation_id, "eu_get_invoice");
  EXPECT_EQ(op.contract_relpath, "billing/eu/get_invoice.yaml");
  EXPECT_EQ(op.contract.method, "GET");
  EXPECT_EQ(op.contract.path, "/");
  EXPECT_EQ(op.contract.auth, "public");
  EXPECT_EQ(op.contract.description, "");
  EXPECT_EQ(op.contract.response_status, 200);
  EXPECT_EQ(op.contract.response_media_type, "application/json");
  EXPECT_EQ(op.contract.response_body, Value::map({}));
  EXPECT_TRUE(op.contract.errors.empty());
  EXPECT_EQ(op.contract.request_query, Value::map({}));
}

TEST(BaselineOperation, ReadsWhatTheFingerprintNeedsLeniently) {
  const Operation op = build_operation_from_contract_data(
      "orders/create.yaml",
      yaml("contract_type: shared_model\nmethod: post\npath: /orders\nauth: ' Bearer '\n"
           "description: '  Creates. '\n"
           "request: {path: [1], query: {q: {type: string}}, body: text}\n"
           "response: {status: '201', content: {media_type: ' text/csv ', schema: {type: string}},"
           " body: {type: object}}\n"
           "errors: [{code: E, http_status: 400}, 7]\n"));
  EXPECT_EQ(op.contract.method, "POST");
  EXPECT_EQ(op.contract.auth, "bearer");
  EXPECT_EQ(op.contract.description, "Creates.");
  EXPECT_EQ(op.contract.response_status, 201);
  EXPECT_EQ(op.contract.response_media_type, "text/csv");
  // Both content.schema and body are given here, and the schema wins; `legacy` below has no
  // content, so its body is used.
  EXPECT_EQ(op.contract.response_body, yaml("type: string"));
  EXPECT_EQ(op.contract.request_path, Value::map({}));
  EXPECT_EQ(op.contract.request_query, yaml("q: {type: string}"));
  EXPECT_EQ(op.contract.request_body, Value::map({}));
  // The entry 7 is no mapping, yet it is kept and counted.
  EXPECT_EQ(op.contract.errors.size(), 2u);

  const Operation legacy =
      build_operation_from_contract_data("a.yaml", yaml("response: {status: 201.9, body: {type: object}}"));
  EXPECT_EQ(legacy.operation_id, "a");
  // 201.9 is cut, not rounded: rounding would give 202.
  EXPECT_EQ(legacy.contract.response_status, 201);
  EXPECT_EQ(legacy.contract.response_body, yaml("type: object"));
  EXPECT_EQ(
      build_operation_from_contract_data("a.yaml", yaml("request: 5\nresponse: 7\nerrors: {}")).contract.errors.size(),
      0u);
}

TEST(BaselineOperation, RefusesWhatCannotFormAnOperation) {
  // The messages show the rejected value in Python's spelling, so a YAML null appears as None and
  // .inf as inf.
  const std::pair<const char*, const char*> cases[] = {
      {"auth: basic", "Unsupported auth mode: basic"},
      {"response: {status: abc}", "Invalid response status: abc"},
      {"response: {status: null}", "Invalid response status: None"},
      {"response: {status: [200]}", "Invalid response status: [200]"},
      {"response: {status: .inf}", "Invalid response status: inf"},
      {"response: {status: 99999999999999999999999}", "Invalid response status: 99999999999999999999999"},
  };
  for (auto [text, message] : cases) {
    try {
      build_operation_from_contract_data("a/b.yaml", yaml(text));
      ADD_FAILURE() << text;
    } catch (const InvalidValueError& error) {
      // Wrapping the expected text in std::string makes this compare characters and not pointers.
      EXPECT_EQ(error.what(), std::string(message)) << text;
    }
  }
}

}  // namespace
}  // namespace tembro
