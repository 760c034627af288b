#pragma once

#include <string>
#include <vector>

#include "core/models/contract.h"
#include "core/models/http_exchange.h"
#include "core/models/value.h"
#include "core/rules/schema/model_index.h"

namespace tembro {

/// The contracts a mock server answers from.
struct MockContracts {
  /// Ordered by operation id.
  std::vector<Operation> operations;
  /// Component name -> model, as build_openapi_components makes it.
  Value shared_components = Value::map({});
  /// The OpenAPI document, served at /openapi.json.
  Value document = Value::map({});
};

/// Answers requests as the generated application would if every handler
/// returned its contract's example. Pure: it reads nothing and keeps no state
/// between requests, so one responder serves any number of threads at once.
///
/// - `GET /openapi.json` is the document, as the generated application serves it.
/// - A path no operation has is 404; a path that only other methods have is 405
///   with `Allow`. Literal segments win over placeholders.
/// - A request body that is not JSON is 400; a bearer operation without a bearer
///   token is 401 with `WWW-Authenticate: Bearer`; path and query parameters
///   and the body that break the contract are one 422 listing every problem
///   (`{"detail": [{"loc", "msg", "type"}]}`). Members the contract does not
///   declare are ignored, as the generated models ignore them.
/// - `Prefer: code=CODE` answers that declared error, `Prefer: status=NNN` the
///   declared answer of that status; anything else that is not declared is a
///   400 saying what is.
/// - Otherwise the success status with the response example, or the smallest
///   instance of the response schema; a response of another media type than
///   JSON has bytes of that type (a one-pixel image for images, else empty).
class MockResponder {
 public:
  explicit MockResponder(MockContracts contracts);

  HttpResponse answer(const HttpRequest& request) const;

 private:
  struct Route {
    const Operation* operation;
    std::vector<std::string> segments;  // "{name}" for a placeholder
    std::size_t literals = 0;
  };

  MockContracts contracts_;
  ModelIndex models_;
  std::string document_text_;
  std::vector<Route> routes_;
};

}  // namespace tembro
