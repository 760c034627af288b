/*
 * Checks a success response in either of two shapes: `content` with a media type and a schema, or
 * a direct `body` when `content` is absent or null. Status and schema values go into the result as
 * written, even when they raised findings, so a caller has to look at the sink before relying on
 * them. Schema mappings go on to the recursive node check together with the caller's example
 * checker, whose caches are thereby shared.
 */
#include "core/rules/schema/response_section.h"

#include "core/rules/schema/schema_node.h"
#include "core/text/unicode.h"

namespace tembro {

ResponseValidationResult check_response_section(FindingSink& sink, ExampleChecker& examples, const Value& response) {
  ResponseValidationResult result;
  const FieldPath response_path("response");
  check_unknown_fields(sink, response_path, response, RESPONSE_ALLOWED_FIELDS);

  const Value* status = response.find("status");
  const FieldPath status_path = response_path.child("status");
  // A null status counts as missing, yet it is still stored below, and the range test passes over
  // it.
  if (status == nullptr || status->is_null()) add_missing_field(sink, status_path);
  const Value* content = response.find("content");
  const Value* body = response.find("body");
  if (content == nullptr && body == nullptr) {
    sink.add(SCHEMA_MISSING_FIELD, RULE_REQUIRED_FIELD, "response",
             "Missing required success schema. Declare either 'response.content' or legacy 'response.body'.");
  }
  if (status != nullptr) {
    result.status = *status;
    // The type comes first: a status of the wrong type gets no range finding as well.
    if (check_type(sink, status_path, status, ExpectedKind::integer) && !status->is_null() &&
        !integer_within(*status, 100, 599)) {
      add_invalid_value(sink, status_path, "Field 'response.status' must be within HTTP range 100..599.");
    }
  }

  // Once `content` holds a non-null value, a `body` beside it is neither checked nor stored.
  if (content == nullptr || content->is_null()) {
    const FieldPath body_path = response_path.child("body");
    if (body != nullptr) {
      result.body = *body;
      if (check_type(sink, body_path, body, ExpectedKind::object) && body->is_map())
        check_body_schema(sink, examples, body_path, *body);
    }
    return result;
  }

  const FieldPath content_path(RESPONSE_CONTENT_PATH);
  // On a wrong type the result keeps the status, the default media type and no body.
  if (!check_present_type(sink, content_path, *content, ExpectedKind::object)) return result;
  check_unknown_fields(sink, content_path, *content, RESPONSE_CONTENT_ALLOWED_FIELDS);
  const Value* media_type = content->find("media_type");
  const Value* schema = content->find("schema");
  const FieldPath media_type_path(RESPONSE_CONTENT_MEDIA_TYPE_PATH);
  const FieldPath schema_path(RESPONSE_CONTENT_SCHEMA_PATH);
  if (media_type == nullptr) add_missing_field(sink, media_type_path);
  if (schema == nullptr) add_missing_field(sink, schema_path);
  if (media_type != nullptr) check_present_type(sink, media_type_path, *media_type, ExpectedKind::str);
  if (schema != nullptr) check_present_type(sink, schema_path, *schema, ExpectedKind::object);
  // The type checks above do not end the function, so the kind is tested again before the text is
  // read. Text or not, an unusable media type leaves the default in place; " text/csv " is stored
  // as "text/csv".
  if (media_type != nullptr && media_type->is_text()) {
    std::string_view trimmed = trim(media_type->as_text());
    if (trimmed.empty()) {
      add_invalid_value(sink, media_type_path, "Field 'response.content.media_type' must be non-empty.");
    } else {
      result.media_type = std::string(trimmed);
    }
  }
  if (schema != nullptr) {
    // Stored before the mapping test, so even a schema of the wrong type reaches the result.
    result.body = *schema;
    if (schema->is_map()) check_body_schema(sink, examples, schema_path, *schema);
  }
  return result;
}

std::pair<ResponseValidationResult, std::vector<ValidationDiagnostic>> validate_response_section(
    std::string_view relpath, const Value& response) {
  FindingSink sink(relpath);
  ExampleChecker examples;
  ResponseValidationResult result = check_response_section(sink, examples, response);
  return {std::move(result), sink.take()};
}

}  // namespace tembro
