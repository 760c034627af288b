#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/dto/generation_plan.h"
#include "core/ports/python_postprocessor.h"

namespace tembro {

/// A generated file on its way into the plan: either the rendered text of a
/// target, still to be formatted and compared with the disk, or a change that
/// is already decided (an existing scaffold file kept as it is).
struct DraftChange {
  std::filesystem::path target;
  std::string text;
  std::optional<PlannedChange> decided;
};

/// Drafts in plan order, and the error that stopped drafting, if any. Drafting
/// renders everything first so that formatting can run as one batch; with
/// `stream` set, each draft goes there as soon as it is made instead.
struct DraftChanges {
  std::vector<DraftChange> drafts;
  std::exception_ptr failure;
  std::function<void(DraftChange)> stream;
  /// When set, whether the text of a target still to be drafted (drafting
  /// may ask well ahead) is needed at all; drafting may hand an unneeded
  /// target an empty text instead of rendering it.
  std::function<bool(const std::filesystem::path&)> needed;

  /// When set, the text on disk of a target known to be what drafting would
  /// make of it, or absent: such a target is not rendered and goes to the plan
  /// as SAME with that text. Asked at most once a target.
  std::function<std::optional<std::string>(const std::filesystem::path&)> unchanged;

  bool wants(const std::filesystem::path& target) {
    if (unchanged && unchanged_text(target)) return false;
    return !needed || needed(target);
  }

  void add_rendered(std::filesystem::path target, std::string text) {
    if (unchanged) {
      std::optional<std::string> kept = std::move(unchanged_text(target));
      unchanged_seen_.erase(target);
      if (kept) {
        PlannedChange same{target, std::move(*kept), CHANGE_SAME};
        add(DraftChange{std::move(target), {}, std::move(same)});
        return;
      }
    }
    add(DraftChange{std::move(target), std::move(text), std::nullopt});
  }
  void add_decided(PlannedChange change) {
    std::filesystem::path target = change.path;
    add(DraftChange{std::move(target), {}, std::move(change)});
  }

 private:
  /// The answer of `unchanged` for a target, asked once: a target asked about
  /// before it is added keeps its answer until then.
  std::optional<std::string>& unchanged_text(const std::filesystem::path& target) {
    auto found = unchanged_seen_.find(target);
    if (found == unchanged_seen_.end()) found = unchanged_seen_.emplace(target, unchanged(target)).first;
    return found->second;
  }

  std::map<std::filesystem::path, std::optional<std::string>> unchanged_seen_;

  void add(DraftChange draft) {
    if (stream) {
      stream(std::move(draft));
    } else {
      drafts.push_back(std::move(draft));
    }
  }
};

/// Receives the new text of a planned ADD or UPDATE change; called from
/// several threads at once, for different changes.
using ChangeTextWriter = std::function<void(const PlannedChange& change, std::string_view text)>;

/// What finishing drafts needs: the formatting step of planning, for one text
/// and for a batch, and the change type of a target for its formatted text.
struct DraftFinisher {
  /// False when the mode formats nothing ("none"): texts then go to the plan as rendered.
  bool formats = true;
  /// Formats one target's text (non-Python targets come back unchanged).
  std::function<std::string(const std::filesystem::path& target, const std::string& text)> postprocess_python;
  /// The same for many targets at once, results in order; the error raised is
  /// the one the first failing text would raise.
  std::function<std::vector<std::string>(const std::vector<PostprocessJob>& jobs)> postprocess_python_batch;
  std::function<PlannedChange(const std::filesystem::path& target, std::string content)> planned_change;
};

/// `postprocess_python` for many targets in one call of the port's batch
/// method: Python targets formatted, others unchanged, results in job order.
std::vector<std::string> postprocess_python_batch(const PythonPostprocessorPort& postprocessor,
                                                  const std::filesystem::path& project_dir,
                                                  const std::vector<PostprocessJob>& jobs, PythonPostprocessMode mode);

/// The finisher that formats through the post-processor in `mode` and decides
/// change types with `planned_change`.
DraftFinisher make_draft_finisher(
    const PythonPostprocessorPort& postprocessor, const std::filesystem::path& project_dir, PythonPostprocessMode mode,
    std::function<PlannedChange(const std::filesystem::path& target, std::string content)> planned_change);

/// Runs `draft`, which appends drafts in plan order and may throw; keeps what
/// it drafted before a failure and the failure itself.
DraftChanges collect_drafts(const std::function<void(DraftChanges&)>& draft);

/// The planned changes of the drafts, in order: formats every rendered text in
/// one batch, then decides change types in order. The result and any error
/// are those of formatting and planning the drafts one at a time, each
/// completely before the next; after that the drafting failure, if any, is
/// raised.
std::vector<PlannedChange> finish_drafts(DraftChanges drafts, const DraftFinisher& finisher);

/// The planned changes of what `draft` drafts, each decided as soon as it is
/// drafted, for a finisher that formats nothing: the same changes and the same
/// first error as `finish_drafts` over `collect_drafts`, without every text in
/// memory at once. Unless `keep_texts`, every change comes with an empty content.
std::vector<PlannedChange> plan_drafts_as_made(const std::function<void(DraftChanges&)>& draft,
                                               const DraftFinisher& finisher, bool keep_texts);

/// Hands the text of every ADD and UPDATE change among the first `count` of
/// `planned` to `write`, on the cores there are, a few changes ahead of the
/// first one not yet written. `text_of(i)` gives the text of change i, on the
/// writing thread. A failure stops the writing and is thrown once every
/// change before it is written: the first failure in plan order wins, and a
/// few changes after it may have been written too.
void write_planned_texts(const std::vector<PlannedChange>& planned, std::size_t count,
                         const std::function<std::string(std::size_t)>& text_of, const ChangeTextWriter& write);

/// Drafts again what `planned` was planned from and hands the text of every
/// draft planned as an ADD or UPDATE to `write`, in plan order. A draft that
/// is now decided (a scaffold file that appeared since) is skipped. Drafting
/// is expected to give the same targets as before; anything else is an error.
void write_drafted_texts(const std::function<void(DraftChanges&)>& draft, const std::vector<PlannedChange>& planned,
                         const ChangeTextWriter& write);

}  // namespace tembro
