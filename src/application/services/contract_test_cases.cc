/*
 * Plans the HTTP requests that try out one operation's contract and judges the answers to them;
 * sending is left to the caller. `plan_operation_cases` builds one valid request from examples or
 * smallest instances, then derives variants with something left out, each tagged with the
 * expectation its answer has to meet. `judge_answer` goes by that tag, so it must be given the
 * same operation the case was planned from. Schema fragments are resolved through the
 * `ModelIndex`, with the operation's local models passed along. Nothing is kept between calls.
 */
#include "application/services/contract_test_cases.h"

#include <algorithm>
#include <utility>

#include "core/rules/contracts/auth_mode.h"
#include "core/rules/schema/minimal_instance.h"
#include "core/rules/schema/schema_example.h"
#include "core/text/json_reader.h"
#include "core/text/json_writer.h"
#include "core/text/unicode.h"

namespace tembro {
namespace {

// Reference chains longer than this are taken for cycles.
// Differences listed in one result; the rest are counted.
constexpr std::size_t kListedDifferences = 5;

// Gives nullptr for an absent or empty mapping, so later lookups get either real local models or
// none. The pointer leads into `operation`, which has to outlive it.
const Value* local_models_of(const Operation& operation) {
  const Value& local = operation.contract.local_models;
  return local.is_map() && local.size() != 0 ? &local : nullptr;
}

// A fragment that is plain text counts as well, since `resolve_top` is what turns it into a node.
// Null and an empty mapping mean that the contract describes nothing there.
bool has_members(const Value& fragment) { return fragment.is_text() || (fragment.is_map() && fragment.size() != 0); }

// The flag sits on the property itself, not in a list on its parent. A missing flag, or one that
// is not a boolean (the text "true", say), counts as optional.
bool is_required(const Value& property) {
  const Value* required = property.is_map() ? property.find("required") : nullptr;
  return required != nullptr && required->is_bool() && required->as_bool();
}

/// The example a schema fragment gives, its own or its model's; nullptr when none.
const Value* example_of(const Value& fragment, const ModelIndex& models, const Value* local_models) {
  // Looked up before the fragment is resolved, so an example written beside a reference wins over
  // the one in the model.
  if (fragment.is_map()) {
    if (const Value* example = fragment.find("example")) return example;
  }
  const Value* node = models.resolve_top(fragment, local_models).first;
  return node->is_map() ? node->find("example") : nullptr;
}

/// A value of the fragment: its example, else the smallest instance.
Value instance_of(const Value& fragment, const ModelIndex& models, const Value* local_models) {
  if (const Value* example = example_of(fragment, models, local_models)) return *example;
  return minimal_instance(fragment, models, local_models);
}

/// A parameter value as it is written in a URL; null gives nothing.
std::vector<std::string> parameter_texts(const Value& value) {
  // With no text at all a query parameter is left out of the request, while a path parameter falls
  // back to "1".
  if (value.is_null()) return {};
  if (value.is_text()) return {value.as_text()};
  if (value.is_int()) return {value.int_decimal()};
  if (value.is_bool()) return {value.as_bool() ? "true" : "false"};
  if (value.is_list()) {
    std::vector<std::string> texts;
    // Nested lists are flattened and nulls in them vanish: [1, [true, null]] gives "1" and "true".
    for (const Value& item : value.items()) {
      for (std::string& text : parameter_texts(item)) texts.push_back(std::move(text));
    }
    return texts;
  }
  return {to_json(value, JsonStyle::compact)};
}

/// The parameters of a `request.path` or `request.query` fragment with a value
/// each: from the fragment's own example, a property's example, or the smallest
/// instance. Optional parameters without an example are left out.
std::vector<std::pair<std::string, Value>> parameter_values(const Value& fragment, const ModelIndex& models,
                                                            const Value* local_models, bool all) {
  std::vector<std::pair<std::string, Value>> out;
  if (!has_members(fragment)) return out;
  // The properties below are looked up with the scope that came back with the node, not with the
  // caller's local models, because names inside a resolved model belong to the place where that
  // model was found.
  const auto [node, scope] = models.resolve_top(fragment, local_models);
  const Value* properties = node->is_map() ? node->find("properties") : nullptr;
  if (properties == nullptr || !properties->is_map()) return out;
  const Value* object_example = example_of(fragment, models, local_models);
  // With `a` (example 5), `b` (required, no example) and `c` (neither), the result holds 5 for `a`
  // and the smallest instance for `b`; `c` joins them only when `all` is set.
  for (const auto& [name, property] : properties->entries()) {
    if (!name.is_text()) continue;
    const Value* given =
        object_example != nullptr && object_example->is_map() ? object_example->find(name.as_text()) : nullptr;
    if (given == nullptr) given = example_of(property, models, scope);
    if (given != nullptr) {
      out.emplace_back(name.as_text(), *given);
    } else if (all || is_required(property)) {
      out.emplace_back(name.as_text(), minimal_instance(property, models, scope));
    }
  }
  return out;
}

/// The names of the required members of an object fragment.
std::vector<std::string> required_members(const Value& fragment, const ModelIndex& models, const Value* local_models) {
  std::vector<std::string> names;
  if (!has_members(fragment)) return names;
  const Value* node = models.resolve_top(fragment, local_models).first;
  const Value* properties = node->is_map() ? node->find("properties") : nullptr;
  if (properties == nullptr || !properties->is_map()) return names;
  // Covers the direct properties of the resolved node; required members of nested objects are not
  // listed.
  for (const auto& [name, property] : properties->entries()) {
    if (name.is_text() && is_required(property)) names.push_back(name.as_text());
  }
  return names;
}

// Builds a new mapping in the same order and leaves `map` as it was, so one body can serve for
// several variants.
Value without_member(const Value& map, std::string_view name) {
  ValueEntries entries;
  for (const auto& [key, value] : map.entries()) {
    if (!(key.is_text() && key.as_text() == name)) entries.emplace_back(key, value);
  }
  return Value::map(std::move(entries));
}

// A status written as 404 or as "404" gives the same text, which lets statuses be compared as text
// whichever way the contract spells them. A missing member gives an empty text.
std::string member_text(const Value& map, std::string_view key) {
  const Value* value = map.is_map() ? map.find(key) : nullptr;
  if (value == nullptr) return {};
  if (value->is_text()) return value->as_text();
  if (value->is_int()) return value->int_decimal();
  return to_json(*value, JsonStyle::compact);
}

// Case and anything after ';' are ignored: "Application/Problem+JSON; charset=utf-8" counts as
// JSON.
bool is_json_media_type(std::string_view media_type) {
  const std::string type = to_ascii_lower(trim(media_type.substr(0, media_type.find(';'))));
  return type == "application/json" || type.ends_with("+json");
}

bool media_type_fits(std::string_view declared, std::string_view sent) {
  const std::string want = to_ascii_lower(trim(declared.substr(0, declared.find(';'))));
  const std::string got = to_ascii_lower(trim(sent.substr(0, sent.find(';'))));
  if (want.ends_with("/*")) return got.starts_with(want.substr(0, want.size() - 1));
  return want == got;
}

/// "body.items[0].price": a difference's location below "body".
std::string field_path(const ValueList& location) {
  // An empty location, meaning the body as a whole differs, leaves just "body".
  std::string path = "body";
  for (const Value& step : location) {
    if (step.is_int()) {
      path += "[" + step.int_decimal() + "]";
    } else {
      path += "." + (step.is_text() ? step.as_text() : to_json(step, JsonStyle::compact));
    }
  }
  return path;
}

// The phrases have no subject; `judge_body` puts the field path in front, as in "body.id is
// required but missing".
std::string mismatch_text(const InstanceDifference& difference) {
  switch (difference.mismatch) {
    case InstanceMismatch::wrong_type:
      return "is not of type " + difference.expected;
    case InstanceMismatch::not_in_enum:
      return "is not one of " + difference.expected;
    case InstanceMismatch::null_not_allowed:
      return "is null but not nullable";
    case InstanceMismatch::missing_member:
      return "is required but missing";
    case InstanceMismatch::undeclared_member:
      return "is not declared";
    case InstanceMismatch::unresolved_model:
      return "names no model '" + difference.expected + "'";
  }
  return "differs";
}

/// Checks a JSON body against the schema fragment of its status.
void judge_body(CaseResult& result, std::string_view what, const Value& schema, const ModelIndex& models,
                const Value* local_models, const HttpResponse& response) {
  std::optional<Value> body;
  // A blank body and one that fails to parse both leave `body` absent and end in the same report
  // below.
  if (!trim(response.body).empty()) {
    try {
      body = parse_json(response.body);
    } catch (const JsonParseError&) {
    }
  }
  if (!body) {
    result.outcome = CaseOutcome::failed;
    result.field = "body";
    result.detail = "the body of " + std::string(what) + " is not JSON";
    return;
  }
  ExampleChecker checker;
  const std::vector<InstanceDifference> differences = checker.instance_differences(schema, *body, models, local_models);
  // `result` is left untouched on a match, so the outcome set by the caller stands.
  if (differences.empty()) return;
  result.outcome = CaseOutcome::failed;
  result.field = field_path(differences.front().location);
  std::string detail;
  for (std::size_t i = 0; i < differences.size() && i < kListedDifferences; ++i) {
    detail += (i == 0 ? "" : "; ") + field_path(differences[i].location) + " " + mismatch_text(differences[i]);
  }
  // Seven differences give five in full, then "; and 2 more".
  if (differences.size() > kListedDifferences) {
    detail += "; and " + std::to_string(differences.size() - kListedDifferences) + " more";
  }
  result.detail = detail + " (" + std::string(what) + ")";
}

// Errors may share a status, so each one is listed once, in the order of first appearance.
std::vector<std::string> declared_statuses(const Operation& operation) {
  std::vector<std::string> statuses;
  for (const Value& error : operation.contract.errors) {
    const std::string status = member_text(error, "http_status");
    if (std::find(statuses.begin(), statuses.end(), status) == statuses.end()) statuses.push_back(status);
  }
  return statuses;
}

}  // namespace

// Values are written as they are, without percent-encoding, and the body is left out. GET on /x
// with a=1 and b=2 gives "GET /x?a=1&b=2".
std::string request_line(const HttpRequest& request) {
  std::string line = request.method + " " + request.path;
  char separator = '?';
  for (const auto& [name, value] : request.query) {
    line += separator + name + "=" + value;
    separator = '&';
  }
  return line;
}

// For status 200 and declared errors 404 and 409 this reads "200 or a declared error (404, 409),
// with the schema of that status".
std::string expectation_text(const PlannedCase& planned, const Operation& operation) {
  switch (planned.expectation) {
    case CaseExpectation::client_error:
      return "a 4xx status";
    case CaseExpectation::unauthorized:
      return "401";
    case CaseExpectation::declared_answer:
      break;
  }
  std::string text = std::to_string(operation.contract.response_status);
  const std::vector<std::string> errors = declared_statuses(operation);
  if (errors.empty()) return text + " with its schema";
  text += " or a declared error (";
  for (std::size_t i = 0; i < errors.size(); ++i) text += (i == 0 ? "" : ", ") + errors[i];
  return text + "), with the schema of that status";
}

std::vector<PlannedCase> plan_operation_cases(const Operation& operation, const ModelIndex& models,
                                              const std::optional<std::string>& token) {
  const EndpointContract& contract = operation.contract;
  const Value* local_models = local_models_of(operation);
  const bool bearer = contract.auth == AUTH_MODE_BEARER;

  HttpRequest base;
  base.method = contract.method;
  base.path = contract.path;
  // Asks for all parameters, optional ones too, because a placeholder left in the path would not
  // name the route.
  for (const auto& [name, value] : parameter_values(contract.request_path, models, local_models, true)) {
    std::vector<std::string> texts = parameter_texts(value);
    // An empty segment would name another route.
    std::string text = texts.empty() || texts.front().empty() ? "1" : texts.front();
    const std::string placeholder = "{" + name + "}";
    // The search resumes behind the inserted text, so a value that itself contains the placeholder
    // is not replaced again and the loop ends.
    for (std::size_t at = base.path.find(placeholder); at != std::string::npos;
         at = base.path.find(placeholder, at + text.size())) {
      base.path.replace(at, placeholder.size(), text);
    }
  }
  for (const auto& [name, value] : parameter_values(contract.request_query, models, local_models, false)) {
    // A list repeats the parameter name once per item.
    for (std::string& text : parameter_texts(value)) base.query.emplace_back(name, std::move(text));
  }
  // Kept as a value beside its JSON text, because the variants below are made by taking members
  // out of it.
  std::optional<Value> body;
  if (has_members(contract.request_body)) {
    body = instance_of(contract.request_body, models, local_models);
    base.body = to_json(*body, JsonStyle::compact);
    base.headers.emplace_back("Content-Type", "application/json");
  }
  base.headers.emplace_back("Accept", contract.response_media_type);

  // `base` has to be complete before this copy and stays without the token, as the last case sends
  // it as it is.
  HttpRequest authorized = base;
  if (bearer && token) authorized.headers.emplace_back("Authorization", "Bearer " + *token);
  // Without a token the cases that need one are still planned, each carrying this reason.
  const std::string no_token = bearer && !token ? "needs a bearer token (--bearer-token-env)" : "";

  std::vector<PlannedCase> cases;
  cases.push_back({"example request", authorized, CaseExpectation::declared_answer, no_token});
  if (body && body->is_map()) {
    for (const std::string& name : required_members(contract.request_body, models, local_models)) {
      // An example may itself lack a required member. Taking it out would then send the example's
      // body again while expecting a refusal.
      if (body->find(name) == nullptr) continue;
      PlannedCase missing{"body without required member '" + name + "'", authorized, CaseExpectation::client_error,
                          no_token};
      missing.request.body = to_json(without_member(*body, name), JsonStyle::compact);
      cases.push_back(std::move(missing));
    }
  }
  for (const std::string& name : required_members(contract.request_query, models, local_models)) {
    PlannedCase missing{"without required query parameter '" + name + "'", authorized, CaseExpectation::client_error,
                        no_token};
    // Removes every entry of that name, since a list value has put in several.
    std::erase_if(missing.request.query, [&](const auto& entry) { return entry.first == name; });
    cases.push_back(std::move(missing));
  }
  // Needs no token, so it carries no reason even when none was given.
  if (bearer) cases.push_back({"without bearer token", base, CaseExpectation::unauthorized, {}});
  return cases;
}

// Expects `result` with empty `field` and `detail`: a pass does not clear them, only a failure
// writes them.
void judge_answer(CaseResult& result, const PlannedCase& planned, const Operation& operation, const ModelIndex& models,
                  const HttpResponse& response) {
  const EndpointContract& contract = operation.contract;
  result.status = response.status;
  result.outcome = CaseOutcome::passed;
  const std::string answered = "answered " + std::to_string(response.status);
  // A wrong status is reported against the status itself, as a body that
  // differs is against the path of the member.
  const auto wrong_status = [&](std::string detail) {
    result.outcome = CaseOutcome::failed;
    result.field = "status";
    result.detail = std::move(detail);
  };
  switch (planned.expectation) {
    case CaseExpectation::unauthorized:
      if (response.status != 401) wrong_status(answered);
      return;
    case CaseExpectation::client_error:
      // A 500 fails here, because a server error is not a refusal, while any status from 400 to
      // 499 passes. The body is not looked at.
      if (response.status < 400 || response.status > 499) wrong_status(answered + ": the request was not refused");
      return;
    case CaseExpectation::declared_answer:
      break;
  }
  const Value* local_models = local_models_of(operation);
  // Tested before the errors, so an error declared with the same status as the success is not
  // consulted.
  if (response.status == contract.response_status) {
    // HTTP allows no body with these two, so neither media type nor schema is checked.
    if (response.status == 204 || response.status == 304) return;
    // For a declared type other than JSON the Content-Type alone decides. For JSON the header is
    // not compared; the body is parsed if it has a schema.
    if (!is_json_media_type(contract.response_media_type)) {
      if (!media_type_fits(contract.response_media_type, response.content_type)) {
        result.outcome = CaseOutcome::failed;
        result.detail = answered + " with Content-Type '" + response.content_type + "', declared '" +
                        contract.response_media_type + "'";
      }
      return;
    }
    if (has_members(contract.response_body)) {
      judge_body(result, "the " + std::to_string(response.status) + " answer", contract.response_body, models,
                 local_models, response);
    }
    return;
  }
  // Errors may share a status: the body must fit one of them, and the first is
  // the one a mismatch is reported against.
  std::optional<CaseResult> first_mismatch;
  for (const Value& error : contract.errors) {
    // A match also shows that `error` is a mapping, since `member_text` gives an empty text for
    // anything else.
    if (member_text(error, "http_status") != std::to_string(response.status)) continue;
    const Value* body = error.find("body");
    // An error declared without a body schema accepts any body.
    if (body == nullptr || !has_members(*body)) return;
    // Judged on a copy, so that a mismatch does not spoil `result` for the next error. If two
    // errors share 409 and the body fits the second, the first attempt fails and is kept, the
    // second passes, and `result` is still a pass.
    CaseResult attempt = result;
    judge_body(attempt, "error " + member_text(error, "code"), *body, models, local_models, response);
    if (attempt.outcome == CaseOutcome::passed) return;
    if (!first_mismatch) first_mismatch = std::move(attempt);
  }
  // Absent here means that no declared error has this status, which is reported as a wrong status
  // instead.
  if (first_mismatch) {
    result = std::move(*first_mismatch);
    return;
  }
  wrong_status(answered + ", a status the contract does not declare");
}

}  // namespace tembro
