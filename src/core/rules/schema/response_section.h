#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/diagnostic.h"
#include "core/models/value.h"
#include "core/rules/contracts/response_content.h"
#include "core/rules/schema/building_blocks.h"
#include "core/rules/schema/schema_example.h"

namespace tembro {

inline constexpr std::array<std::string_view, 3> RESPONSE_ALLOWED_FIELDS = {"status", "body", "content"};
inline constexpr std::array<std::string_view, 2> RESPONSE_CONTENT_ALLOWED_FIELDS = {"media_type", "schema"};
inline constexpr std::string_view RESPONSE_CONTENT_PATH = "response.content";
inline constexpr std::string_view RESPONSE_CONTENT_MEDIA_TYPE_PATH = "response.content.media_type";
inline constexpr std::string_view RESPONSE_CONTENT_SCHEMA_PATH = "response.content.schema";

/// What the response checks hand to the contract besides their findings: the raw
/// `status` and success schema values (absent when not written) and the media type.
struct ResponseValidationResult {
  std::optional<Value> status;
  std::optional<Value> body;
  std::string media_type = std::string(DEFAULT_SUCCESS_RESPONSE_MEDIA_TYPE);
};

/// Checks a `response` mapping, appending its findings.
ResponseValidationResult check_response_section(FindingSink& sink, ExampleChecker& examples, const Value& response);

/// The response checks as a stand-alone rule.
std::pair<ResponseValidationResult, std::vector<ValidationDiagnostic>> validate_response_section(
    std::string_view relpath, const Value& response);

}  // namespace tembro
