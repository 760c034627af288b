/*
 * Builds an operation from a contract's relative path and its already parsed data. The path gives
 * the id and the source; the data gives the request, response, errors and remaining fields. Absent
 * parts take defaults, and a request, response, errors or local models part of the wrong kind
 * counts as absent. The status is stricter: one that cannot be turned into a whole number throws
 * InvalidValueError.
 */
#include "application/services/baseline_operation.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "core/models/errors.h"
#include "core/models/python_text.h"
#include "core/rules/contracts/auth_mode.h"
#include "core/rules/contracts/operation_id.h"
#include "core/rules/contracts/response_content.h"
#include "core/text/unicode.h"

namespace tembro {

namespace {

constexpr std::int64_t DEFAULT_SUCCESS_STATUS = 200;

const Value& mapping_or_empty(const Value* value) {
  // Static because a reference to it is returned and must outlive the call.
  static const Value empty = Value::map({});
  return value != nullptr && value->is_map() ? *value : empty;
}

// Only an absent key takes the fallback; a key that is present, even with null, is rendered by
// python_str.
std::string text_of(const Value* value, std::string_view fallback) {
  return value == nullptr ? std::string(fallback) : python_str(*value);
}

[[noreturn]] void bad_status(const Value& status) {
  throw InvalidValueError("Invalid response status: " + python_str(status));
}

// A whole number from an integer, a boolean, a float (cut to its integer part)
// or a decimal text with an optional sign and blanks around it.
std::int64_t status_number(const Value& status) {
  switch (status.kind()) {
    case ValueKind::Int:
      if (!status.int_fits_64()) bad_status(status);
      return status.as_int();
    case ValueKind::Bool:
      return status.as_bool() ? 1 : 0;
    case ValueKind::Float: {
      const double cut = std::trunc(status.as_float());
      // The limits are plus and minus 2^63; a cast from outside them, or from infinity or NaN, is
      // undefined. Within them 200.9 becomes 200.
      if (!std::isfinite(cut) || cut >= 9.2233720368547758e18 || cut < -9.2233720368547758e18) bad_status(status);
      return static_cast<std::int64_t>(cut);
    }
    case ValueKind::Text: {
      std::string_view digits = trim(status.as_text());
      const bool negative = !digits.empty() && digits.front() == '-';
      if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
      // Eighteen digits always fit in 64 bits, so the loop needs no overflow check. Leading zeros
      // count towards the limit, and a sign alone is refused; " -204 " gives -204.
      if (digits.empty() || digits.size() > 18) bad_status(status);
      std::int64_t number = 0;
      for (char c : digits) {
        if (c < '0' || c > '9') bad_status(status);
        number = number * 10 + (c - '0');
      }
      return negative ? -number : number;
    }
    default:
      bad_status(status);
  }
}

}  // namespace

Value normalize_request_fragment(const Value& fragment) { return fragment.is_map() ? fragment : Value::map({}); }

Operation build_operation_from_contract_data(std::string_view contract_relpath, const Value& data) {
  Operation operation;
  operation.operation_id = build_operation_id(contract_relpath);
  operation.contract_relpath = std::filesystem::path(std::string(contract_relpath));
  EndpointContract& contract = operation.contract;
  contract.source_path = operation.contract_relpath.string();

  const Value& request = mapping_or_empty(data.find("request"));
  auto fragment = [&](std::string_view key) {
    const Value* found = request.find(key);
    return found != nullptr ? normalize_request_fragment(*found) : Value::map({});
  };
  contract.request_path = fragment("path");
  contract.request_query = fragment("query");
  contract.request_body = fragment("body");

  const Value& response = mapping_or_empty(data.find("response"));
  const SuccessResponseContent success = normalize_success_response_content(response);
  contract.response_media_type = success.media_type;
  contract.response_body = success.schema;
  // Presence of the key is what counts, so a body declared as null is still recorded as declared.
  contract.response_declares_body = response.find(RESPONSE_BODY_KEY) != nullptr;
  contract.response_declares_content = response.find(RESPONSE_CONTENT_KEY) != nullptr;

  if (const Value* errors = data.find("errors"); errors != nullptr && errors->is_list()) {
    contract.errors.assign(errors->items().begin(), errors->items().end());
  }
  // Local models take no part in the fingerprint; the field-by-field comparison
  // resolves references to them.
  if (const Value* local_models = data.find("local_models"); local_models != nullptr && local_models->is_map()) {
    contract.local_models = *local_models;
  }
  contract.description = std::string(trim(text_of(data.find("description"), "")));
  contract.method = to_upper(text_of(data.find("method"), "GET"));
  contract.path = text_of(data.find("path"), "/");
  const Value* auth = data.find("auth");
  contract.auth = auth != nullptr ? canonicalize_auth_mode(*auth) : std::string(DEFAULT_AUTH_MODE);
  const Value* status = response.find("status");
  // An absent status means 200, while a null one reaches status_number and throws.
  contract.response_status = status != nullptr ? status_number(*status) : DEFAULT_SUCCESS_STATUS;
  return operation;
}

}  // namespace tembro
