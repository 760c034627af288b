#pragma once

#include <string>
#include <string_view>

#include "core/models/value.h"

namespace tembro {

inline constexpr std::string_view DEFAULT_SUCCESS_RESPONSE_MEDIA_TYPE = "application/json";
inline constexpr std::string_view RESPONSE_BODY_KEY = "body";  // the legacy form
inline constexpr std::string_view RESPONSE_CONTENT_KEY = "content";
inline constexpr std::string_view RESPONSE_CONTENT_MEDIA_TYPE_KEY = "media_type";
inline constexpr std::string_view RESPONSE_CONTENT_SCHEMA_KEY = "schema";

/// The mapping {media_type, schema}, in that order.
Value build_response_content(std::string_view media_type, const Value& schema);

/// The media type and schema of a success response.
struct SuccessResponseContent {
  std::string media_type;
  Value schema;  // a mapping
};

/// Reads an unvalidated `response` value. A `content` mapping wins: its
/// `media_type` trimmed when it is text (else empty) and its `schema` when it
/// is a mapping (else empty). Otherwise a `body` mapping with
/// "application/json". Otherwise "application/json" and an empty mapping.
SuccessResponseContent normalize_success_response_content(const Value& response);

}  // namespace tembro
