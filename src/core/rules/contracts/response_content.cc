/*
 * Builds and reads the media type and schema of a success response. Reading tests the presence and
 * kind of each entry before using it, so malformed input gives empty or default parts.
 */
#include "core/rules/contracts/response_content.h"

#include "core/text/unicode.h"

namespace tembro {

Value build_response_content(std::string_view media_type, const Value& schema) {
  return Value::map({{Value::text(std::string(RESPONSE_CONTENT_MEDIA_TYPE_KEY)), Value::text(std::string(media_type))},
                     {Value::text(std::string(RESPONSE_CONTENT_SCHEMA_KEY)), schema}});
}

SuccessResponseContent normalize_success_response_content(const Value& response) {
  // A content entry that is not a mapping is passed over, and the body entry is tried next.
  if (const Value* content = response.find(RESPONSE_CONTENT_KEY); content && content->is_map()) {
    const Value* media_type = content->find(RESPONSE_CONTENT_MEDIA_TYPE_KEY);
    const Value* schema = content->find(RESPONSE_CONTENT_SCHEMA_KEY);
    // The default media type is not filled in here, so an empty one tells the caller that content
    // was given without a usable type.
    return {media_type && media_type->is_text() ? std::string(trim(media_type->as_text())) : std::string(),
            schema && schema->is_map() ? *schema : Value::map({})};
  }
  if (const Value* body = response.find(RESPONSE_BODY_KEY); body && body->is_map()) {
    return {std::string(DEFAULT_SUCCESS_RESPONSE_MEDIA_TYPE), *body};
  }
  return {std::string(DEFAULT_SUCCESS_RESPONSE_MEDIA_TYPE), Value::map({})};
}

}  // namespace tembro
