#pragma once

#include <optional>
#include <string>
#include <vector>

#include "application/dto/contract_test_result.h"
#include "core/models/contract.h"
#include "core/models/http_exchange.h"
#include "core/rules/schema/model_index.h"

namespace tembro {

/// What the answer to a case must be.
enum class CaseExpectation {
  declared_answer,  // the success status or a declared error, with a body of its schema
  client_error,     // any 4xx
  unauthorized,     // 401
};

/// A request `test` sends, and what must come back.
struct PlannedCase {
  std::string name;
  HttpRequest request;
  CaseExpectation expectation = CaseExpectation::declared_answer;
  /// Why the case cannot be sent; it is reported as skipped.
  std::string skip_reason;
};

/// The cases of one operation:
/// - the example request: path, query and body from the contract's examples,
///   or the smallest instances their schemas allow, with the bearer token;
/// - for each required top-level body member and each required query
///   parameter, the example request without it, which must be refused with a 4xx;
/// - for a bearer operation, the example request without a token, which must be 401.
/// Without `token`, the cases of a bearer operation that need one are skipped.
std::vector<PlannedCase> plan_operation_cases(const Operation& operation, const ModelIndex& models,
                                              const std::optional<std::string>& token);

/// Judges the answer to a case; fills outcome, status, field and detail of `result`.
void judge_answer(CaseResult& result, const PlannedCase& planned, const Operation& operation, const ModelIndex& models,
                  const HttpResponse& response);

/// "GET /orders/x?page=1": the method, path and query of a request, nothing else.
std::string request_line(const HttpRequest& request);

/// What the case expects, in words: "201 or a declared error (409, 422)", "a 4xx", "401".
std::string expectation_text(const PlannedCase& planned, const Operation& operation);

}  // namespace tembro
