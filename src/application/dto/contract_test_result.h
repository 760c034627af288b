#pragma once

#include <string>
#include <vector>

#include "application/dto/validation_result.h"

namespace tembro {

enum class CaseOutcome { passed, failed, skipped };

/// How one case of `test` went.
struct CaseResult {
  std::string operation_id;
  /// The contract file, relative to the contracts directory.
  std::string contract_file;
  /// What the case tries: "example request", "body without required member 'lines'", ...
  std::string name;
  /// "METHOD /path?query" as sent; headers (and so the token) are never part of it.
  std::string request;
  /// What the answer had to be.
  std::string expected;
  CaseOutcome outcome = CaseOutcome::passed;
  /// The status that came back; 0 when none did.
  int status = 0;
  /// The first field path that differs ("body.items[0].price"); empty when
  /// the difference is about no field.
  std::string field;
  /// What differed, or why the case was skipped; empty for a pass.
  std::string detail;
};

/// One run of `test`.
struct ContractTestRun {
  /// The validation findings; an error leaves `cases` empty.
  std::vector<ValidationDiagnostic> diagnostics;
  bool contracts_valid = false;
  /// Patterns of --operation that selected nothing.
  std::vector<std::string> unmatched_patterns;
  /// The operations tested, in order.
  std::vector<std::string> operations;
  std::vector<CaseResult> cases;

  bool failed() const {
    for (const CaseResult& result : cases) {
      if (result.outcome == CaseOutcome::failed) return true;
    }
    return false;
  }
};

}  // namespace tembro
