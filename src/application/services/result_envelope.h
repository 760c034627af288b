#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/value.h"

namespace tembro {

/// Unified diagnostics sorted for the envelope: errors, then warnings, then the
/// rest; then by code, location, message, detail and the compact JSON text of
/// the canonical context. Stable; returns new copies.
std::vector<Value> sort_unified_diagnostics(const std::vector<Value>& diagnostics);

/// status, errors, warnings, diagnostics_total, and applied_changes only when given.
Value build_result_summary(const std::vector<Value>& diagnostics,
                           std::optional<std::int64_t> applied_changes = std::nullopt);

/// What a command adds to its envelope besides the diagnostics.
struct EnvelopeExtras {
  std::optional<std::string> drift_status;
  std::optional<Value> compatibility;
  std::optional<std::int64_t> applied_changes;
};

/// The result envelope: command, mode, summary, diagnostics (sorted), and
/// drift_status and compatibility only when given.
Value build_result_envelope(std::string_view command, std::string_view mode, const std::vector<Value>& diagnostics,
                            const EnvelopeExtras& extras = {});

/// The envelope as the one line a command prints, line break included.
std::string write_result_envelope(const Value& envelope);

}  // namespace tembro
