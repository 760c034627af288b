/*
 * Answers HTTP requests from contracts alone. The constructor turns the operations into routes
 * once, and after that answer() just reads the members, with its working data local to the call. A
 * request passes through route matching, body parsing, the token check and the contract checks,
 * and the first stage that fails decides the answer. The contract checks differ in that their
 * helpers append to one shared list of problems, which becomes a single 422. A request that gets
 * through receives the answer its Prefer header picks, or else the declared success.
 */
#include "application/services/mock_responder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

#include "core/rules/contracts/auth_mode.h"
#include "core/rules/generation/openapi_document.h"
#include "core/rules/schema/minimal_instance.h"
#include "core/rules/schema/schema_example.h"
#include "core/text/json_reader.h"
#include "core/text/json_writer.h"
#include "core/text/unicode.h"

namespace tembro {
namespace {

Value text(std::string value) { return Value::text(std::move(value)); }

// `name` must be given in lower case, since only the key from the request is lowered. The first
// match wins, and the pointer leads into `request`, so it lives no longer than that.
const std::string* header(const HttpRequest& request, std::string_view name) {
  for (const auto& [key, value] : request.headers) {
    if (to_ascii_lower(key) == name) return &value;
  }
  return nullptr;
}

// Empty segments are dropped, so "/users//7/" and "users/7" both give "users" and "7", and "/"
// gives none. Contract paths and request paths both go through here, which makes them comparable
// segment by segment.
std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    if (end > start) segments.emplace_back(path.substr(start, end - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return segments;
}

// The size test keeps "{}" a literal: a placeholder needs at least one character between its
// braces.
bool is_placeholder(std::string_view segment) {
  return segment.size() > 2 && segment.front() == '{' && segment.back() == '}';
}

HttpResponse json_answer(int status, const Value& body) {
  HttpResponse response;
  response.status = status;
  response.body = to_json(body, JsonStyle::compact);
  return response;
}

HttpResponse detail_answer(int status, std::string detail) {
  return json_answer(status, Value::map({{text("detail"), text(std::move(detail))}}));
}

// Parameters after ';' are cut off and case is ignored, so "Application/Problem+JSON;
// charset=utf-8" counts as JSON through its "+json" suffix. Without a ';' find gives npos and
// substr keeps the whole text.
bool is_json_media_type(std::string_view media_type) {
  const std::string type = to_ascii_lower(trim(media_type.substr(0, media_type.find(';'))));
  return type == "application/json" || type.ends_with("+json");
}

// A 1x1 transparent PNG and GIF: the smallest images viewers accept.
constexpr unsigned char kPng[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
                                  0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
                                  0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
                                  0x9c, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01, 0x0d, 0x0a, 0x2d, 0xb4, 0x00,
                                  0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
constexpr unsigned char kGif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80,
                                  0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0x21, 0xf9, 0x04,
                                  0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x01,
                                  0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};

/// Bytes of a media type other than JSON.
std::string bytes_of(std::string_view media_type) {
  const std::string type = to_ascii_lower(trim(media_type.substr(0, media_type.find(';'))));
  // A wildcard image type has to become some concrete image, and gets the PNG. A type not listed
  // here, such as "image/jpeg" or "text/plain", gives an empty body.
  if (type == "image/png" || type == "image/*") return std::string(std::begin(kPng), std::end(kPng));
  if (type == "image/gif") return std::string(std::begin(kGif), std::end(kGif));
  return {};
}

/// One problem of a 422 answer, worded as the generated application's models word it.
Value problem(ValueList loc, std::string msg, std::string type) {
  return Value::map({{text("loc"), Value::list(std::move(loc))},
                     {text("msg"), text(std::move(msg))},
                     {text("type"), text(std::move(type))}});
}

Value missing_problem(ValueList loc) { return problem(std::move(loc), "field required", "value_error.missing"); }

Value type_problem(ValueList loc, std::string_view expected) {
  if (expected == "string") return problem(std::move(loc), "str type expected", "type_error.str");
  if (expected == "integer") return problem(std::move(loc), "value is not a valid integer", "type_error.integer");
  if (expected == "number") return problem(std::move(loc), "value is not a valid float", "type_error.float");
  if (expected == "boolean")
    return problem(std::move(loc), "value could not be parsed to a boolean", "type_error.bool");
  if (expected == "object") return problem(std::move(loc), "value is not a valid dict", "type_error.dict");
  if (expected == "array") return problem(std::move(loc), "value is not a valid list", "type_error.list");
  if (expected == "null") return problem(std::move(loc), "value is not none", "type_error.none.allowed");
  return problem(std::move(loc), "value is not a valid " + std::string(expected), "type_error");
}

/// The problems of one value checked against its schema node, under `root` ("body", "query", "path").
void add_differences(ValueList& problems, const ValueList& root, const Value& node, const Value& value,
                     const ModelIndex& models, const Value* local_models) {
  ExampleChecker checker;
  for (InstanceDifference& difference : checker.instance_differences(node, value, models, local_models)) {
    ValueList loc = root;
    // The difference's location is appended to the root: root ["body"] and location ["user",
    // "age"] give ["body", "user", "age"].
    loc.insert(loc.end(), difference.location.begin(), difference.location.end());
    switch (difference.mismatch) {
      case InstanceMismatch::undeclared_member:
        break;
      case InstanceMismatch::missing_member:
        problems.push_back(missing_problem(std::move(loc)));
        break;
      case InstanceMismatch::wrong_type:
        problems.push_back(type_problem(std::move(loc), difference.expected));
        break;
      case InstanceMismatch::not_in_enum:
        problems.push_back(problem(std::move(loc),
                                   "value is not a valid enumeration member; permitted: " + difference.expected,
                                   "type_error.enum"));
        break;
      case InstanceMismatch::null_not_allowed:
        problems.push_back(problem(std::move(loc), "none is not an allowed value", "type_error.none.not_allowed"));
        break;
      case InstanceMismatch::unresolved_model:
        problems.push_back(
            problem(std::move(loc), "the contract names no model '" + difference.expected + "'", "value_error"));
        break;
    }
  }
}

// Resolves the node first, so a property that names a model gets the type of that model. Null
// means that no type is written as text, which check_parameters then treats as "string".
const Value* declared_type(const Value& node, const ModelIndex& models, const Value* local_models) {
  const Value* type = models.resolve_top(node, local_models).first->find("type");
  return type != nullptr && type->is_text() ? type : nullptr;
}

/// A parameter's text read as its declared type; nullopt when it cannot be.
std::optional<Value> read_parameter(std::string_view raw, std::string_view type) {
  // One optional sign and then digits, nothing else: "-7" and "+7" pass, while "", "-", "7.0" and
  // " 7" do not. The number is handed over as decimal text, so this function sets no limit on its
  // size.
  if (type == "integer") {
    std::string_view digits = raw;
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    return Value::integer_from_decimal(raw.front() == '+' ? raw.substr(1) : raw);
  }
  if (type == "number") {
    double number = 0;
    const auto [end, error] = std::from_chars(raw.data(), raw.data() + raw.size(), number);
    // from_chars stops at the first character it cannot use, so the end check is what rejects
    // "1.5x". It also reads "inf" and "nan", which JSON has no way to write, hence the finite
    // check.
    if (error != std::errc() || end != raw.data() + raw.size() || !std::isfinite(number)) return std::nullopt;
    return Value::real(number);
  }
  if (type == "boolean") {
    const std::string word = to_ascii_lower(raw);
    // Whole words count, with case ignored: "Yes" is true, "off" is false, and "2" or an empty
    // text is no boolean.
    for (std::string_view yes : {"1", "true", "on", "yes", "t", "y"}) {
      if (word == yes) return Value::boolean(true);
    }
    for (std::string_view no : {"0", "false", "off", "no", "f", "n"}) {
      if (word == no) return Value::boolean(false);
    }
    return std::nullopt;
  }
  return text(std::string(raw));
}

/// Checks path or query parameters: `values(name)` gives the texts sent for a name.
template <typename Values>
void check_parameters(ValueList& problems, std::string_view where, const Value& fragment, const ModelIndex& models,
                      const Value* local_models, Values values) {
  const auto [node, scope] = models.resolve_top(fragment, local_models);
  const Value* properties = node->is_map() ? node->find("properties") : nullptr;
  // A fragment without a properties map declares no parameters, so nothing is checked. Sent names
  // that the contract lacks are not reported, since the loop below walks the declared ones.
  if (properties == nullptr || !properties->is_map()) return;
  for (const auto& [name, property] : properties->entries()) {
    if (!name.is_text()) continue;
    const std::vector<std::string> sent = values(name.as_text());
    ValueList loc{text(std::string(where)), name};
    const Value* required = property.is_map() ? property.find("required") : nullptr;
    if (sent.empty()) {
      // A path parameter is required whatever its node says; a query parameter needs `required:
      // true` on the property itself. An absent optional one is skipped without a type check.
      if (where == "path" || (required != nullptr && required->is_bool() && required->as_bool())) {
        problems.push_back(missing_problem(std::move(loc)));
      }
      continue;
    }
    const Value* type = declared_type(property, models, scope);
    const std::string declared = type != nullptr ? type->as_text() : "string";
    // Each text sent under the name becomes one item. With integer items, ids=1&ids=x&ids=3 yields
    // one problem at ["query", "ids", 1], and the list as a whole is then not checked, because an
    // item is missing from it.
    if (declared == "array") {
      const Value& items = *models.resolve_top(property, scope).first;
      const Value* item_node = items.find("items");
      const Value* item_type = item_node != nullptr ? declared_type(*item_node, models, scope) : nullptr;
      ValueList read;
      bool ok = true;
      for (std::size_t i = 0; i < sent.size(); ++i) {
        std::optional<Value> item = read_parameter(sent[i], item_type != nullptr ? item_type->as_text() : "string");
        if (!item) {
          ValueList item_loc = loc;
          item_loc.push_back(Value::integer(static_cast<std::int64_t>(i)));
          // Untyped items are read as strings, which cannot fail, so `item_type` is not null here.
          problems.push_back(type_problem(std::move(item_loc), item_type->as_text()));
          ok = false;
          continue;
        }
        read.push_back(std::move(*item));
      }
      if (ok) add_differences(problems, loc, property, Value::list(std::move(read)), models, scope);
      continue;
    }
    // A name sent more than once counts with its last value.
    std::optional<Value> value = read_parameter(sent.back(), declared);
    if (!value) {
      problems.push_back(type_problem(std::move(loc), declared));
      continue;
    }
    add_differences(problems, loc, property, *value, models, scope);
  }
}

bool has_members(const Value& fragment) { return fragment.is_text() || (fragment.is_map() && fragment.size() != 0); }

// Asks for the scheme and a non-blank token; the token's value is not compared with anything.
// "bearer abc" passes, "Bearer" alone fails because no space is left after trimming, and "Basic
// abc" fails on the scheme.
bool has_bearer_token(const HttpRequest& request) {
  const std::string* authorization = header(request, "authorization");
  if (authorization == nullptr) return false;
  const std::string_view value = trim(*authorization);
  const std::size_t space = value.find(' ');
  if (space == std::string_view::npos) return false;
  return to_ascii_lower(value.substr(0, space)) == "bearer" && !trim(value.substr(space + 1)).empty();
}

/// The preferences of a `Prefer` header that choose an answer.
struct Preference {
  std::optional<std::string> code;
  std::optional<std::string> status;
};

// Goes through every Prefer header, and a later item overwrites an earlier one of the same name.
// Names ignore case, tokens keep theirs. `code="NOT_FOUND"; status=404` sets both fields; an item
// without '=' or with another name is passed over.
Preference read_prefer(const HttpRequest& request) {
  Preference preference;
  for (const auto& [key, value] : request.headers) {
    if (to_ascii_lower(key) != "prefer") continue;
    std::string_view rest = value;
    while (!rest.empty()) {
      const std::size_t end = rest.find_first_of(",;");
      std::string_view item = trim(rest.substr(0, end));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      const std::size_t equals = item.find('=');
      if (equals == std::string_view::npos) continue;
      const std::string name = to_ascii_lower(trim(item.substr(0, equals)));
      std::string_view token = trim(item.substr(equals + 1));
      if (token.size() >= 2 && token.front() == '"' && token.back() == '"') token = token.substr(1, token.size() - 2);
      if (name == "code") preference.code = std::string(token);
      if (name == "status") preference.status = std::string(token);
    }
  }
  return preference;
}

// Gives contract values the form that header text has, so the integer 404 equals the asked "404".
// A missing member gives an empty text.
std::string member_text(const Value& map, std::string_view key) {
  const Value* value = map.is_map() ? map.find(key) : nullptr;
  if (value == nullptr) return {};
  if (value->is_text()) return value->as_text();
  if (value->is_int()) return value->int_decimal();
  return to_json(*value, JsonStyle::compact);
}

}  // namespace

// `models_` and `document_text_` are built from `contracts_`, not from the moved-from parameter,
// so `contracts_` has to stay declared before them in the class.
MockResponder::MockResponder(MockContracts contracts)
    : contracts_(std::move(contracts)),
      models_(contracts_.shared_components),
      document_text_(openapi_document_text(contracts_.document)) {
  // The document is served as the generated application serves it: without the line break of the file.
  if (!document_text_.empty() && document_text_.back() == '\n') document_text_.pop_back();
  for (const Operation& operation : contracts_.operations) {
    // Routes point into `contracts_.operations`, so that vector must not grow, shrink or be
    // replaced once they exist.
    Route route{&operation, split_path(operation.contract.path), 0};
    // This count sets the order of trial: "/users/me" has 2 literals and "/users/{id}" has 1.
    // Routes that tie keep the order of the operations, because the sort is stable.
    for (const std::string& segment : route.segments) route.literals += is_placeholder(segment) ? 0 : 1;
    routes_.push_back(std::move(route));
  }
  // Literal segments win: a route with more of them is tried first.
  std::stable_sort(routes_.begin(), routes_.end(),
                   [](const Route& a, const Route& b) { return a.literals > b.literals; });
}

HttpResponse MockResponder::answer(const HttpRequest& request) const {
  const std::vector<std::string> segments = split_path(request.path);
  // Comes before the routes, so a contract with GET on this path is never reached. Other methods
  // go on to the route search like any other request.
  if (request.method == "GET" && segments == std::vector<std::string>{"openapi.json"}) {
    HttpResponse response;
    response.body = document_text_;
    return response;
  }

  const Route* route = nullptr;
  std::vector<std::pair<std::string, std::string>> path_values;
  std::vector<std::string> allowed;
  // Takes the first route that fits both path and method. A route that fits the path alone is
  // noted and the search goes on: if "/users/me" has just DELETE, GET /users/me can still reach
  // "/users/{id}".
  for (const Route& candidate : routes_) {
    if (candidate.segments.size() != segments.size()) continue;
    std::vector<std::pair<std::string, std::string>> values;
    bool matches = true;
    for (std::size_t i = 0; i < segments.size() && matches; ++i) {
      const std::string& segment = candidate.segments[i];
      if (is_placeholder(segment)) {
        values.emplace_back(segment.substr(1, segment.size() - 2), segments[i]);
      } else {
        matches = segment == segments[i];
      }
    }
    if (!matches) continue;
    if (candidate.operation->contract.method != request.method) {
      if (std::find(allowed.begin(), allowed.end(), candidate.operation->contract.method) == allowed.end()) {
        allowed.push_back(candidate.operation->contract.method);
      }
      continue;
    }
    route = &candidate;
    path_values = std::move(values);
    break;
  }
  if (route == nullptr) {
    // An empty `allowed` means that no route fitted the path; otherwise the path exists under
    // other methods. Sorting gives the Allow header a fixed order, such as "GET, POST".
    if (allowed.empty()) return detail_answer(404, "Not Found");
    HttpResponse response = detail_answer(405, "Method Not Allowed");
    std::sort(allowed.begin(), allowed.end());
    std::string allow;
    for (const std::string& method : allowed) allow += (allow.empty() ? "" : ", ") + method;
    response.headers.emplace_back("Allow", allow);
    return response;
  }

  const Operation& operation = *route->operation;
  const EndpointContract& contract = operation.contract;
  const Value* local_models = contract.local_models.size() != 0 ? &contract.local_models : nullptr;

  // The order of the generated application: the body is read, then the token
  // is asked for, then everything is checked against the contract at once.
  const bool takes_body = has_members(contract.request_body);
  std::optional<Value> body;
  // A blank body is not a parse error: `body` stays unset and is reported further down as missing,
  // in the 422. A body sent to an operation that declares none is not parsed.
  if (takes_body && !trim(request.body).empty()) {
    try {
      body = parse_json(request.body);
    } catch (const JsonParseError&) {
      return detail_answer(400, "There was an error parsing the body");
    }
  }
  if (contract.auth == AUTH_MODE_BEARER && !has_bearer_token(request)) {
    HttpResponse response = detail_answer(401, "Not authenticated");
    response.headers.emplace_back("WWW-Authenticate", "Bearer");
    return response;
  }
  // Path, query and body problems land in this one list in that order, with no return between
  // them, so one answer names them all.
  ValueList problems;
  check_parameters(problems, "path", contract.request_path, models_, local_models, [&](const std::string& name) {
    std::vector<std::string> sent;
    for (const auto& [key, value] : path_values) {
      if (key == name) sent.push_back(value);
    }
    return sent;
  });
  check_parameters(problems, "query", contract.request_query, models_, local_models, [&](const std::string& name) {
    std::vector<std::string> sent;
    for (const auto& [key, value] : request.query) {
      if (key == name) sent.push_back(value);
    }
    return sent;
  });
  if (takes_body) {
    if (!body) {
      problems.push_back(missing_problem({text("body")}));
    } else {
      add_differences(problems, {text("body")}, contract.request_body, *body, models_, local_models);
    }
  }
  if (!problems.empty()) return json_answer(422, Value::map({{text("detail"), Value::list(std::move(problems))}}));

  // The declared answers: the success, then each error in contract order.
  const std::string success_status = std::to_string(contract.response_status);
  const Value* chosen_error = nullptr;
  const Preference preference = read_prefer(request);
  if (preference.code || preference.status) {
    bool success = false;
    // With both code and status asked, the same error must match both. The first match in contract
    // order wins, so a status shared by two errors gives the earlier one.
    for (const Value& error : contract.errors) {
      if (preference.code && member_text(error, "code") != *preference.code) continue;
      if (preference.status && member_text(error, "http_status") != *preference.status) continue;
      chosen_error = &error;
      break;
    }
    // The success is considered last and for a status alone: an error declared with the same
    // status wins, and a code never selects the success. Reading `*preference.status` relies on
    // the outer condition, which ensures that it is set when the code is not.
    if (chosen_error == nullptr && !preference.code && *preference.status == success_status) success = true;
    if (chosen_error == nullptr && !success) {
      std::string codes;
      std::string statuses = success_status;
      for (const Value& error : contract.errors) {
        codes += (codes.empty() ? "" : ", ") + member_text(error, "code");
        const std::string status = member_text(error, "http_status");
        if (statuses.find(status) == std::string::npos) statuses += ", " + status;
      }
      const std::string asked = preference.code ? "code=" + *preference.code : "status=" + *preference.status;
      return detail_answer(400, "Prefer: " + asked + " is not declared for operation '" + operation.operation_id +
                                    "'. Declared statuses: " + statuses +
                                    "; declared error codes: " + (codes.empty() ? "none" : codes) + ".");
    }
  }

  if (chosen_error != nullptr) {
    const Value* status = chosen_error->find("http_status");
    const int error_status = status != nullptr && status->is_int() ? static_cast<int>(status->as_int()) : 500;
    // Sources are tried in a fixed order: the error's own example, the example in its body, an
    // instance built from the body schema, and last an object with just the code. A null example
    // counts as absent here.
    if (const Value* example = chosen_error->find("example"); example != nullptr && !example->is_null()) {
      return json_answer(error_status, *example);
    }
    // The loader keeps an error's example in its body.
    const Value* error_body = chosen_error->find("body");
    if (const Value* example = error_body != nullptr && error_body->is_map() ? error_body->find("example") : nullptr;
        example != nullptr && !example->is_null()) {
      return json_answer(error_status, *example);
    }
    if (error_body != nullptr && has_members(*error_body)) {
      return json_answer(error_status, minimal_instance(*error_body, models_, local_models));
    }
    return json_answer(error_status, Value::map({{text("code"), text(member_text(*chosen_error, "code"))}}));
  }

  HttpResponse response;
  response.status = static_cast<int>(contract.response_status);
  // HTTP gives these statuses no content, so body and content type are left empty, whatever the
  // contract declares for the response.
  if (response.status == 204 || response.status == 304 || response.status < 200) {
    response.content_type.clear();
    return response;
  }
  // Schema and example are not consulted for such a type; the media type alone decides the bytes,
  // and it is sent back as declared, parameters included.
  if (!is_json_media_type(contract.response_media_type)) {
    response.content_type = contract.response_media_type;
    response.body = bytes_of(contract.response_media_type);
    return response;
  }
  // The example of the response schema, or of the model it names; else the smallest instance.
  const Value& schema = contract.response_body;
  const Value* example = schema.is_map() ? schema.find("example") : nullptr;
  // Only a missing example moves on to the model. An explicit null is kept and answered as `null`,
  // unlike in the error branch above.
  if (example == nullptr) {
    const Value* model = models_.resolve_top(schema, local_models).first;
    example = model->is_map() ? model->find("example") : nullptr;
  }
  response.body =
      to_json(example != nullptr ? *example : minimal_instance(schema, models_, local_models), JsonStyle::compact);
  return response;
}

}  // namespace tembro
