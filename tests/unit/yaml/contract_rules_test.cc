/*
 * Pins the contract rules that work on plain values: operation ids, operation metadata, response
 * content, auth modes and the text form of scalars. Inputs are built directly as Value objects or
 * parsed from short YAML texts, handed to one rule function, and compared with exact results.
 * Messages are compared word for word, so a change of wording in a rule fails here. The tests
 * share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/models/errors.h"
#include "core/models/python_text.h"
#include "core/rules/contracts/auth_mode.h"
#include "core/rules/contracts/operation_id.h"
#include "core/rules/contracts/operation_metadata.h"
#include "core/rules/contracts/response_content.h"
#include "infrastructure/yaml/yaml_reader.h"

namespace tembro {
namespace {

// The text must parse: the value is dereferenced without looking at the error.
Value yaml(std::string_view text) { return *parse_yaml_document(text).value; }

TEST(OperationId, FromRelativePath) {
  // The id joins the last directory and the file name without its last suffix, so
  // billing/eu/invoices/create.yaml gives invoices_create. Just one suffix goes, which leaves the
  // dot in users_search.beta. Backslashes separate directories too, and letter case is kept.
  const std::pair<const char*, const char*> cases[] = {
      {"system/health.yaml", "system_health"},
      {"users/search.yaml", "users_search"},
      {"billing/eu/invoices/create.yaml", "invoices_create"},
      {"ping.yaml", "ping"},
      {"users/search.beta.yaml", "users_search.beta"},
      {"billing\\eu\\Invoices\\Create-Now.yaml", "Invoices_Create-Now"},
      {"users/README", "users_README"},
  };
  for (auto [path, id] : cases) EXPECT_EQ(build_operation_id(path), id) << path;
}

TEST(OperationId, DuplicatesReportedOnceInFirstOccurrenceOrder) {
  auto op = [](std::string id) { return Operation{std::move(id), {}, {}}; };
  // The second users_get comes before the second refunds_create, yet refunds_create is reported
  // first because its first occurrence is earlier. Its three occurrences still give one message.
  EXPECT_EQ(ensure_unique_operation_ids({op("refunds_create"), op("users_get"), op("a_b"), op("users_get"),
                                         op("refunds_create"), op("refunds_create")}),
            (std::vector<std::string>{"Duplicate operation_id: refunds_create", "Duplicate operation_id: users_get"}));
  EXPECT_TRUE(ensure_unique_operation_ids({op("a"), op("b")}).empty());
}

TEST(OperationMetadata, NormalisesTextOnly) {
  Value padded = Value::text("  ReAd \t");
  Value number = Value::integer(1);
  EXPECT_EQ(normalize_operation_metadata_value(&padded), "read");
  EXPECT_EQ(normalize_operation_metadata_value(&number), std::nullopt);
  EXPECT_EQ(normalize_operation_metadata_value(nullptr), std::nullopt);
}

TEST(OperationMetadata, ChecksInFieldOrder) {
  Value blank = Value::text("   "), wrong = Value::text("Sometimes"), write = Value::text(" Write "),
        cached = Value::text("CACHED"), none = Value::text("none"), number = Value::integer(3);
  const std::string empty_intent = "Field 'intent' must be non-empty when provided.";
  const std::string empty_pattern = "Field 'access_pattern' must be non-empty when provided.";
  // A text of spaces counts as empty, and intent is reported before access_pattern.
  EXPECT_EQ(collect_operation_metadata_empty_value_errors(&blank, &blank),
            (FieldMessages{{"intent", empty_intent}, {"access_pattern", empty_pattern}}));
  // A value that is not text, or is absent, gives no finding here.
  EXPECT_TRUE(collect_operation_metadata_empty_value_errors(&number, nullptr).empty());

  EXPECT_EQ(
      collect_operation_metadata_allowed_value_errors(&wrong, &wrong),
      (FieldMessages{{"intent", "Field 'intent' must be one of: read, write."},
                     {"access_pattern", "Field 'access_pattern' must be one of: both, cached, imperative, none."}}));
  // Values are trimmed and lowercased before the comparison, so " Write " passes. The blank one
  // gets the message about empty values, not the list of allowed ones.
  EXPECT_EQ(collect_operation_metadata_allowed_value_errors(&write, &blank),
            (FieldMessages{{"access_pattern", empty_pattern}}));
  EXPECT_TRUE(collect_operation_metadata_allowed_value_errors(&number, &cached).empty());

  // Both values are allowed on their own; it is the pair that is refused.
  EXPECT_EQ(collect_operation_metadata_compatibility_errors(&write, &cached),
            (FieldMessages{{"access_pattern",
                            "Field 'access_pattern' is incompatible with intent 'write'. Allowed values: imperative, "
                            "none."}}));
  EXPECT_TRUE(collect_operation_metadata_compatibility_errors(&write, &none).empty());
  // An unknown intent has no finding here, since the allowed-value check above already reports it.
  EXPECT_TRUE(collect_operation_metadata_compatibility_errors(&wrong, &cached).empty());
  EXPECT_TRUE(collect_operation_metadata_compatibility_errors(&write, nullptr).empty());
}

TEST(ResponseContent, BuildsMediaTypeThenSchema) {
  Value content = build_response_content("text/plain", yaml("type: string"));
  // The entries are indexed below, so a wrong size has to stop the test.
  ASSERT_EQ(content.entries().size(), 2u);
  EXPECT_EQ(content.entries()[0].first.as_text(), "media_type");
  EXPECT_EQ(content.entries()[0].second.as_text(), "text/plain");
  EXPECT_EQ(content.entries()[1].first.as_text(), "schema");
  EXPECT_EQ(content.entries()[1].second, yaml("type: string"));
}

TEST(ResponseContent, NormalisesUnvalidatedResponses) {
  struct Case {
    const char* response;
    const char* media_type;
    const char* schema;
  };
  // A content map wins over body even when it is incomplete: a missing or non-text media type
  // becomes empty instead of application/json. Without such a map the schema comes from body and
  // the default media type applies. A schema that is not a map becomes an empty one.
  const Case cases[] = {
      {"content: {media_type: ' text/csv ', schema: {type: string}}", "text/csv", "type: string"},
      {"content: {schema: {type: object}}\nbody: {type: integer}", "", "type: object"},
      {"content: {media_type: 5, schema: [1]}", "", "{}"},
      {"content: text\nbody: {type: integer}", "application/json", "type: integer"},
      {"body: [1]", "application/json", "{}"},
      {"[1, 2]", "application/json", "{}"},
  };
  for (const Case& c : cases) {
    SuccessResponseContent normalized = normalize_success_response_content(yaml(c.response));
    EXPECT_EQ(normalized.media_type, c.media_type) << c.response;
    EXPECT_EQ(normalized.schema, yaml(c.schema)) << c.response;
  }
}

TEST(AuthMode, NormalisesAndCanonicalises) {
  EXPECT_EQ(supported_auth_modes_text(), "bearer, public");
  EXPECT_EQ(normalize_auth_mode(Value::text("  BeArEr ")), "bearer");
  // Values that are not text go through their Python text form first: null is "None", then
  // lowercased to "none".
  EXPECT_EQ(normalize_auth_mode(Value()), "none");
  EXPECT_EQ(normalize_auth_mode(Value::boolean(true)), "true");
  EXPECT_EQ(canonicalize_auth_mode(Value::text(" Public")), "public");
  try {
    canonicalize_auth_mode(Value::text(" Token "));
    // Reached when nothing was thrown; without it the test would pass silently.
    ADD_FAILURE() << "no error";
  } catch (const InvalidValueError& e) {
    EXPECT_STREQ(e.what(), "Unsupported auth mode: token");
  }
  EXPECT_EQ(AUTH_SECURITY_BY_MODE, yaml("bearer: [{bearerAuth: []}]"));
  // The mode public is supported but has no security entry, so a lookup must cope with null.
  EXPECT_EQ(AUTH_SECURITY_BY_MODE.find("public"), nullptr);
}

TEST(TextForm, ScalarsAsPythonWritesThem) {
  // The float rows sit on both sides of the switch to exponents: 1e15 is written out and 1e16 is
  // not, 0.0001 is written out and 9e-05 is not. Text comes back untrimmed.
  const std::pair<Value, const char*> cases[] = {
      {Value(), "None"},
      {Value::boolean(false), "False"},
      {Value::integer_from_decimal("-123456789012345678901234567890"), "-123456789012345678901234567890"},
      {Value::real(1.0), "1.0"},
      {Value::real(-0.0), "-0.0"},
      {Value::real(1e16), "1e+16"},
      {Value::real(1e15), "1000000000000000.0"},
      {Value::real(123.456), "123.456"},
      {Value::real(0.0001), "0.0001"},
      {Value::real(9e-05), "9e-05"},
      {Value::real(1.5e300), "1.5e+300"},
      {Value::real(5e-324), "5e-324"},
      {Value::real(-std::numeric_limits<double>::infinity()), "-inf"},
      {Value::text(" Shared_Model "), " Shared_Model "},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(python_str(value), text) << text;
  EXPECT_EQ(python_str(Value::real(std::numeric_limits<double>::quiet_NaN())), "nan");
}

}  // namespace
}  // namespace tembro
