#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tembro {

/// One finished run of `diff` or `gen --check`, as it was printed, under the
/// key of everything it read.
struct RecalledRun {
  std::string key;
  int status = 0;
  /// Standard output, then standard error.
  std::string out;
  std::string err;
};

/// The runs kept at most, the latest first; an older one makes way.
inline constexpr std::size_t MAX_RECALLED_RUNS = 8;
/// A run that printed more than this is not kept: reading it back would cost
/// more than it spares.
inline constexpr std::size_t MAX_RECALLED_OUTPUT_BYTES = 1'000'000;

/// The written form: JSON with a format name, the runs and a digest of them.
std::string recalled_runs_text(const std::vector<RecalledRun>& runs);

/// The runs `text` holds; empty when it is not that form, is damaged (the
/// digest does not check out) or is cut short.
std::vector<RecalledRun> parse_recalled_runs(std::string_view text);

/// `runs` with `run` first, in place of an earlier run of the same key, and
/// no more than MAX_RECALLED_RUNS.
std::vector<RecalledRun> with_recalled_run(std::vector<RecalledRun> runs, RecalledRun run);

}  // namespace tembro
