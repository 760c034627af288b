/*
 * Turns drafted files into planned changes and writes the planned texts, either in one batch or as
 * a stream. In the batch path, collect_drafts gathers the drafts and finish_drafts formats the
 * undecided ones through a DraftFinisher, then decides the changes in draft order. In the
 * streaming path, a callback set on DraftChanges takes each draft as it is made, so nothing
 * accumulates in its list. Writing then either pulls texts by plan index on several lanes or
 * drafts again and checks each target against the plan.
 */
#include "application/services/draft_changes.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

#include "application/services/postprocess_python.h"
#include "core/parallel/in_order.h"

namespace tembro {
namespace {

// The comparison is case-sensitive and looks at the last three characters only, so "a.PY" does not
// count while a file named just ".py" does.
bool is_python_target(const std::filesystem::path& target) {
  const std::string name = target.filename().string();
  return name.size() >= 3 && name.compare(name.size() - 3, 3, ".py") == 0;
}

}  // namespace

std::vector<std::string> postprocess_python_batch(const PythonPostprocessorPort& postprocessor,
                                                  const std::filesystem::path& project_dir,
                                                  const std::vector<PostprocessJob>& jobs, PythonPostprocessMode mode) {
  std::vector<std::size_t> python_positions;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (is_python_target(jobs[i].target_path)) python_positions.push_back(i);
  }
  // Every generated file is a Python source, so the jobs go as they are.
  if (python_positions.size() == jobs.size()) return postprocessor.format_python_contents(project_dir, jobs, mode);

  std::vector<PostprocessJob> python_jobs;
  python_jobs.reserve(python_positions.size());
  for (std::size_t i : python_positions) python_jobs.push_back(jobs[i]);
  std::vector<std::string> formatted = postprocessor.format_python_contents(project_dir, python_jobs, mode);
  std::vector<std::string> out;
  out.reserve(jobs.size());
  // Merges two ordered lists: for a.py, b.json, c.py the positions are 0 and 2, so output 0 takes
  // formatted[0], output 1 the source of b.json and output 2 formatted[1]. This relies on the port
  // giving one result per job, in job order.
  std::size_t next = 0;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (next < python_positions.size() && python_positions[next] == i) {
      out.push_back(std::move(formatted[next++]));
    } else {
      out.push_back(jobs[i].source);
    }
  }
  return out;
}

DraftFinisher make_draft_finisher(
    const PythonPostprocessorPort& postprocessor, const std::filesystem::path& project_dir, PythonPostprocessMode mode,
    std::function<PlannedChange(const std::filesystem::path& target, std::string content)> planned_change) {
  DraftFinisher finisher;
  finisher.formats = mode != PythonPostprocessMode::None;
  // The post-processor is captured by reference and must outlive the finisher, while the project
  // directory is copied into it.
  finisher.postprocess_python = [&postprocessor, project_dir, mode](const std::filesystem::path& target,
                                                                    const std::string& text) {
    return postprocess_python(postprocessor, project_dir, target, text, mode);
  };
  finisher.postprocess_python_batch = [&postprocessor, project_dir, mode](const std::vector<PostprocessJob>& jobs) {
    return postprocess_python_batch(postprocessor, project_dir, jobs, mode);
  };
  finisher.planned_change = std::move(planned_change);
  return finisher;
}

DraftChanges collect_drafts(const std::function<void(DraftChanges&)>& draft) {
  DraftChanges out;
  try {
    draft(out);
  } catch (...) {
    out.failure = std::current_exception();
  }
  return out;
}

std::vector<PlannedChange> finish_drafts(DraftChanges drafts, const DraftFinisher& finisher) {
  std::vector<PlannedChange> changes;
  changes.reserve(drafts.drafts.size());
  if (!finisher.formats) {
    for (auto& draft : drafts.drafts) {
      changes.push_back(draft.decided ? std::move(*draft.decided)
                                      : finisher.planned_change(draft.target, std::move(draft.text)));
    }
    // Raised only after the drafts made before the failure are planned, so an error from planning
    // one of them comes first.
    if (drafts.failure) std::rethrow_exception(drafts.failure);
    return changes;
  }

  std::vector<PostprocessJob> jobs;
  for (auto& draft : drafts.drafts) {
    // Decided drafts get no job, so positions in jobs and in drafts can differ; the counter below
    // moves only for undecided drafts.
    if (!draft.decided) jobs.push_back(PostprocessJob{draft.target, std::move(draft.text)});
  }

  std::vector<std::string> formatted;
  bool batch_failed = false;
  try {
    // The batch receives jobs by const reference, which leaves their sources intact for the
    // one-by-one retry.
    formatted = finisher.postprocess_python_batch(jobs);
  } catch (...) {
    batch_failed = true;
  }

  std::size_t job = 0;
  for (auto& draft : drafts.drafts) {
    if (draft.decided) {
      changes.push_back(std::move(*draft.decided));
      continue;
    }
    // After a failed batch every text is formatted again on its own, so that
    // an earlier file's change type (which reads the disk) is decided before a
    // later text's formatter error is raised, exactly as one at a time.
    std::string text =
        batch_failed ? finisher.postprocess_python(jobs[job].target_path, jobs[job].source) : std::move(formatted[job]);
    ++job;
    changes.push_back(finisher.planned_change(draft.target, std::move(text)));
  }
  if (drafts.failure) std::rethrow_exception(drafts.failure);
  return changes;
}

std::vector<PlannedChange> plan_drafts_as_made(const std::function<void(DraftChanges&)>& draft,
                                               const DraftFinisher& finisher, bool keep_texts) {
  std::vector<PlannedChange> changes;
  DraftChanges drafts;
  // An error thrown in here passes up through the running draft function and ends drafting at that
  // file.
  drafts.stream = [&](DraftChange made) {
    changes.push_back(made.decided ? std::move(*made.decided)
                                   : finisher.planned_change(made.target, std::move(made.text)));
    // Swapping with an empty string gives the text's memory back at once; clear() could keep the
    // capacity for every planned change.
    if (!keep_texts) std::string().swap(changes.back().content);
  };
  draft(drafts);
  return changes;
}

void write_planned_texts(const std::vector<PlannedChange>& planned, std::size_t count,
                         const std::function<std::string(std::size_t)>& text_of, const ChangeTextWriter& write) {
  std::vector<std::size_t> writes;
  for (std::size_t i = 0; i < count; ++i) {
    if (planned[i].change_type == CHANGE_ADD || planned[i].change_type == CHANGE_UPDATE) writes.push_back(i);
  }
  // A lane takes a few files at a time: one file is written faster than a
  // lane is handed its next one.
  constexpr std::size_t FILES_A_TURN = 32;
  constexpr std::size_t MOST_LANES = 8;
  // Rounds up: 70 writes make (70 + 31) / 32 = 3 turns, covering 0 to 31, 32 to 63 and 64 to 69.
  // With nothing to write there are no turns.
  const std::size_t turns = (writes.size() + FILES_A_TURN - 1) / FILES_A_TURN;
  const std::size_t lanes = lanes_for(writes.size(), MOST_LANES);
  in_order<std::size_t, bool>(
      turns, lanes, 2 * lanes, [](std::size_t turn) { return turn; },
      [&](std::size_t, std::size_t turn) {
        // The last turn may be short, so its end is capped: turn 2 of 70 writes stops at 70, not
        // 96.
        const std::size_t end = std::min(writes.size(), (turn + 1) * FILES_A_TURN);
        for (std::size_t k = turn * FILES_A_TURN; k < end; ++k) write(planned[writes[k]], text_of(writes[k]));
        return true;
      },
      [](std::size_t, bool) {});
}

void write_drafted_texts(const std::function<void(DraftChanges&)>& draft, const std::vector<PlannedChange>& planned,
                         const ChangeTextWriter& write) {
  std::size_t next = 0;
  DraftChanges drafts;
  // Drafting may ask well ahead of the draft it hands over next.
  std::unordered_map<std::string, bool> writes;
  writes.reserve(planned.size());
  for (const PlannedChange& change : planned) {
    // Looked up by path because questions may run ahead of the position in next.
    writes.emplace(change.path.native(), change.change_type == CHANGE_ADD || change.change_type == CHANGE_UPDATE);
  }
  drafts.needed = [&](const std::filesystem::path& target) {
    const auto found = writes.find(target.native());
    return found != writes.end() && found->second;
  };
  drafts.stream = [&](DraftChange made) {
    if (next >= planned.size() || planned[next].path != made.target) {
      throw std::logic_error("generated files changed between planning and writing: " + made.target.string());
    }
    // The position advances before the decided check, so a skipped draft still uses up its plan
    // entry and later drafts stay aligned.
    const PlannedChange& change = planned[next++];
    if (made.decided) return;
    // The type is checked again because a target that was not needed may arrive with an empty
    // text, which must not reach the file.
    if (change.change_type == CHANGE_ADD || change.change_type == CHANGE_UPDATE) write(change, made.text);
  };
  draft(drafts);
}

}  // namespace tembro
