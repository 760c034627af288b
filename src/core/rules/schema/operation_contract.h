#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "core/models/contract.h"
#include "core/models/diagnostic.h"
#include "core/rules/schema/building_blocks.h"
#include "core/rules/schema/contract_schema.h"

namespace tembro {

inline constexpr std::array<std::string_view, 12> ROOT_ALLOWED_FIELDS = {
    "contract_type", "method",         "path",    "auth",     "description", "summary",
    "intent",        "access_pattern", "request", "response", "errors",      "local_models"};
inline constexpr std::array<std::string_view, 8> OPERATION_REQUIRED_FIELDS = {
    "method", "path", "auth", "description", "response", "errors", "intent", "access_pattern"};
inline constexpr std::array<std::string_view, 7> HTTP_METHODS = {"DELETE", "GET",  "HEAD", "OPTIONS",
                                                                 "PATCH",  "POST", "PUT"};
inline constexpr std::array<std::string_view, 3> REQUEST_ALLOWED_FIELDS = {"body", "path", "query"};
/// Route paths: "/" then only these characters (letters, digits, - . _ ~ / % { } :).
inline constexpr std::string_view PATH_SAFE_CHARACTERS =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~/%{}:";

/// The operation checks of a document whose data is a mapping; the contract is
/// present only when they found nothing.
ContractSchemaResult validate_operation_contract(const ContractDocument& document, const Value& data);

/// "Field '{field}' must be non-empty when provided." for a blank text `intent`,
/// then for a blank text `access_pattern`; other values are not judged here.
void check_operation_metadata(FindingSink& sink, const Value* intent, const Value* access_pattern);
std::vector<ValidationDiagnostic> validate_operation_metadata(std::string_view relpath, const Value* intent,
                                                              const Value* access_pattern);

}  // namespace tembro
