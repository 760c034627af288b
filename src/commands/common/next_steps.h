#pragma once

// What to do next, said on standard error after a first run, so that scripts
// reading standard output see exactly what they saw before.

#include <string>
#include <vector>

#include "core/models/diagnostic.h"

namespace tembro {

/// The lines that explain a gen stopped for want of a baseline; empty when the
/// diagnostics hold no baseline finding. `saved_baselines` says whether the
/// `baseline` command exists to offer.
std::string missing_baseline_hint(const std::vector<GenerationDiagnostic>& diagnostics, bool saved_baselines);

/// The lines that follow a successful `tembro init`.
std::string init_next_steps(bool saved_baselines);

/// Writes `text` to standard error, after flushing standard output.
void write_hint(const std::string& text);

}  // namespace tembro
