/*
 * Checks the two fingerprints of an operation, first as canonical JSON text and then as digests of
 * that text. The contract fingerprint reacts to examples, while the compatibility fingerprint
 * drops them and normalizes error entries, so a changed example moves the first and not the
 * second. Most tests start from the same invoice operation and alter one part of its contract.
 */
#include "core/rules/generation/fingerprints.h"

#include <gtest/gtest.h>

#include <string>

#include "core/models/errors.h"
#include "core/text/json_writer.h"
#include "unit/generation/generation_fixtures.h"

namespace tembro {
namespace {

using testing::errors_from_json;
using testing::invoice_operation;

// The texts pin the sorted keys, the missing whitespace and the fields included, since a change in
// one of these would change the digests. The contract text has "error_examples" and a response
// "example" even when they are empty or null; the compatibility text has neither.
TEST(Fingerprints, WorkedExampleTextsAndDigests) {
  const Operation operation = invoice_operation();
  EXPECT_EQ(canonical_fingerprint_json(contract_fingerprint_payload(operation)),
            R"({"auth":"bearer","description":"Get invoice","error_examples":[],"errors":[],"method":"GET",)"
            R"("path":"/invoices/{invoice_id}","response":{"body":{"properties":{"invoice_id":{"type":"string"}},)"
            R"("type":"object"},"example":null,"status":200}})");
  EXPECT_EQ(canonical_fingerprint_json(compatibility_fingerprint_payload(operation)),
            R"({"auth":"bearer","description":"Get invoice","errors":[],"method":"GET",)"
            R"("path":"/invoices/{invoice_id}","response":{"body":{"properties":{"invoice_id":{"type":"string"}},)"
            R"("type":"object"},"status":200}})");
  // Digests of the two texts above, computed independently.
  EXPECT_EQ(contract_fingerprint(operation), "9625a177ec5cbdd5521c7b1f46fb51cc0d4f6c21a05768ea7746357775d605b9");
  EXPECT_EQ(compatibility_contract_fingerprint(operation),
            "dbdfd6723789c72f7b3d9b0b88ac1c050984ce1136b254d2d4959de59b83ba06");
}

TEST(Fingerprints, AuthIsCanonicalAndMustBeSupported) {
  Operation operation = invoice_operation();
  // Spaces and capitals are removed before hashing, so " Bearer " gives the same digest as the
  // worked example.
  operation.contract.auth = " Bearer ";
  EXPECT_EQ(contract_fingerprint(operation), "9625a177ec5cbdd5521c7b1f46fb51cc0d4f6c21a05768ea7746357775d605b9");
  operation.contract.auth = "Basic";
  try {
    contract_fingerprint(operation);
    FAIL() << "expected an error";
  } catch (const InvalidValueError& error) {
    // The message shows the lowercased mode, so the check for support runs on the canonical form,
    // not on the text as given.
    EXPECT_STREQ(error.what(), "Unsupported auth mode: basic");
  }
}

// With a binary body, the response payload holds "content" with the media type and schema in place
// of "body". The schema's example "x" appears twice in the contract payload, inside the schema and
// beside it, and must vanish from both places in the compatibility payload.
TEST(Fingerprints, BinaryResponsesHashTheirContent) {
  Operation operation = invoice_operation();
  operation.contract.response_media_type = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
  operation.contract.response_body = parse_json(R"({"type": "string", "format": "binary", "example": "x"})");
  EXPECT_EQ(to_json(*contract_fingerprint_payload(operation).find("response"), JsonStyle::compact_sorted),
            R"({"content":{"media_type":"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",)"
            R"("schema":{"example":"x","format":"binary","type":"string"}},"example":"x","status":200})");
  EXPECT_EQ(to_json(*compatibility_fingerprint_payload(operation).find("response"), JsonStyle::compact_sorted),
            R"({"content":{"media_type":"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",)"
            R"("schema":{"format":"binary","type":"string"}},"status":200})");
}

TEST(Fingerprints, ErrorsAndTheirExamples) {
  Operation operation = invoice_operation();
  // The first error has untidy values and examples at two levels, the second entry is not an
  // object and is ignored, and the third has no body or example.
  operation.contract.errors = errors_from_json(R"([
      {"code": " not_found ", "http_status": "404", "example": {"detail": "gone"},
       "body": {"type": "object", "properties": {"detail": {"type": "string", "example": "x"}}}},
      "skipped",
      {"code": "conflict", "http_status": 409}
  ])");
  // Here the error's code and status stay as written, " not_found " and "404". Its example is
  // copied into the body, and error_examples keeps one slot per kept error, with null for the one
  // that has none.
  EXPECT_EQ(canonical_fingerprint_json(contract_fingerprint_payload(operation)),
            R"({"auth":"bearer","description":"Get invoice","error_examples":[{"detail":"gone"},null],)"
            R"("errors":[{"body":{"example":{"detail":"gone"},"properties":{"detail":{"example":"x","type":"string"}},)"
            R"("type":"object"},"code":" not_found ","http_status":"404"},{"code":"conflict","http_status":409}],)"
            R"("method":"GET","path":"/invoices/{invoice_id}","response":{"body":{"properties":{"invoice_id":)"
            R"({"type":"string"}},"type":"object"},"example":null,"status":200}})");
  // Here the code is trimmed and the status becomes the number 404, so spelling differences do not
  // count as a change. A missing body becomes an empty object.
  EXPECT_EQ(canonical_fingerprint_json(compatibility_fingerprint_payload(operation)),
            R"({"auth":"bearer","description":"Get invoice","errors":[{"body":{"properties":{"detail":)"
            R"({"type":"string"}},"type":"object"},"code":"not_found","http_status":404},)"
            R"({"body":{},"code":"conflict","http_status":409}],"method":"GET","path":"/invoices/{invoice_id}",)"
            R"("response":{"body":{"properties":{"invoice_id":{"type":"string"}},"type":"object"},"status":200}})");
}

TEST(Fingerprints, ExamplesOnlyMoveTheContractFingerprint) {
  const Operation base = invoice_operation();
  Operation changed_example = base;
  changed_example.contract.response_body =
      parse_json(R"({"type": "object", "properties": {"invoice_id": {"type": "string", "example": "inv_1"}}})");
  Operation changed_error_example = base;
  changed_error_example.contract.errors = errors_from_json(R"([{"code": "a", "body": {"example": 1}}])");
  Operation changed_error_example_again = base;
  // The two error variants are compared with each other, not with the base, so that the example, 1
  // against 2, is their sole difference.
  changed_error_example_again.contract.errors = errors_from_json(R"([{"code": "a", "body": {"example": 2}}])");
  Operation changed_description = base;
  changed_description.contract.description = "Get one invoice";

  EXPECT_NE(contract_fingerprint(changed_example), contract_fingerprint(base));
  EXPECT_EQ(compatibility_contract_fingerprint(changed_example), compatibility_contract_fingerprint(base));
  EXPECT_NE(contract_fingerprint(changed_error_example), contract_fingerprint(changed_error_example_again));
  EXPECT_EQ(compatibility_contract_fingerprint(changed_error_example),
            compatibility_contract_fingerprint(changed_error_example_again));
  EXPECT_NE(contract_fingerprint(changed_description), contract_fingerprint(base));
  // The description is part of both payloads, so unlike an example it moves both fingerprints.
  EXPECT_NE(compatibility_contract_fingerprint(changed_description), compatibility_contract_fingerprint(base));
}

TEST(StripExamples, RemovesExampleKeysAtEveryDepth) {
  // Puts "example" keys at the top level, inside a list and in a nested mapping, next to keys that
  // are not text. The string "example" also occurs as a value, which must stay because just keys
  // are matched.
  const Value value = Value::map({
      {Value::text("example"), Value::integer(1)},
      {Value::integer(7), Value::list({parse_json(R"({"example": 2, "keep": {"example": 3, "x": "example"}})")})},
      {Value::boolean(true), Value::text("example")},
  });
  // The integer and boolean keys are kept and written as the strings "7" and "True".
  EXPECT_EQ(to_json(strip_examples(value), JsonStyle::output),
            R"({"7": [{"keep": {"x": "example"}}], "True": "example"})");
  // A value that is neither a mapping nor a list comes back unchanged.
  EXPECT_EQ(to_json(strip_examples(Value::text("example")), JsonStyle::output), R"("example")");
}

}  // namespace
}  // namespace tembro
