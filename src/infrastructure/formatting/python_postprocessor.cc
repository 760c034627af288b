/*
 * Turns Python source texts into formatted ones by running external formatter processes, and keeps
 * what it can from ever starting one. A FormatChain decides which formatter comes next for a text,
 * a ProcessGroup runs it, and the cache, when present, is asked before each start. For many texts,
 * multi-file runs over a mirror directory come first, and whatever they leave unanswered goes
 * through the chains one text per process. The lookup methods are const but fill mutable maps
 * without a lock, and all cache keys draw on these same remembered version texts and configuration
 * texts.
 */
#include "infrastructure/formatting/python_postprocessor.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <unordered_map>
#include <utility>

#include "core/parallel/usable_cores.h"
#include "core/text/unicode.h"
#include "infrastructure/formatting/executable_identity.h"
#include "infrastructure/formatting/format_chain.h"
#include "infrastructure/process/process_runner.h"

namespace tembro {
namespace {

namespace fs = std::filesystem;

// A run killed while it formatted leaves its mirror behind; the process id in
// the name tells whether anyone still uses it.
void remove_abandoned_mirrors(const fs::path& tembro_dir) {
  std::error_code ec;
  for (auto it = fs::directory_iterator(tembro_dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(".format-", 0) != 0) continue;
    // For ".format-4242-77-0" the next dash is at index 12, so four characters from index 8 give
    // "4242".
    const std::string owner = name.substr(8, name.find('-', 8) - 8);
    // At most nine digits, so neither `stol` nor the cast to `pid_t` can overflow; a name of
    // another shape is left alone.
    if (owner.empty() || owner.find_first_not_of("0123456789") != std::string::npos || owner.size() > 9) continue;
    // Signal 0 delivers nothing and only tests for existence. Only ESRCH proves the owner gone:
    // EPERM, for example, means a live process of another user, whose mirror must stay.
    if (::kill(static_cast<pid_t>(std::stol(owner)), 0) == 0 || errno != ESRCH) continue;
    std::error_code ignored;
    // `is_directory` follows links, so the symlink test is what limits removal to real
    // directories.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) fs::remove_all(it->path(), ignored);
  }
}

/// Files that formatters read their settings from, next to the target or in
/// any directory above it. Taking in one that does not apply costs a miss
/// when it changes, never a wrong answer.
constexpr std::string_view PROJECT_CONFIGURATION_FILES[] = {"pyproject.toml", "ruff.toml", ".ruff.toml", ".black",
                                                            ".gitignore"};

// A file that cannot be opened adds nothing. Path and length precede the body, so text moving from
// one file to the next cannot yield the same result.
void append_file(std::string& out, const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) return;
  std::ostringstream text;
  text << stream.rdbuf();
  const std::string body = std::move(text).str();
  out += path.string() + "\n" + std::to_string(body.size()) + "\n" + body;
}

/// Files and directories that make a formatter take a directory as the root
/// of its settings. One of them between the project and a target means the
/// mirror of that target would not see the same settings.
constexpr std::string_view SETTINGS_MARKERS[] = {"pyproject.toml", "ruff.toml", ".ruff.toml", ".black", ".git", ".hg"};

// The most files named on one formatter command line.
constexpr std::size_t BATCH_FILES = 100;

// Compares whole components, so "/p/ab" is not inside "/p/a", and a directory is not inside
// itself. The test is purely lexical: callers pass absolute, normalized paths.
bool is_inside(const fs::path& path, const fs::path& dir) {
  auto p = path.begin();
  for (auto d = dir.begin(); d != dir.end(); ++d, ++p) {
    if (p == path.end() || *p != *d) return false;
  }
  return p != path.end();
}

/// Whether no settings marker lies in a directory from below `top` down to a
/// given one. Each directory is looked at once: thousands of targets share a
/// few directories.
class SettingsFreeDirs {
 public:
  explicit SettingsFreeDirs(fs::path top) : top_(std::move(top)) {}

  bool operator()(const fs::path& directory) {
    // Ends the recursion at `top_`, which is not examined itself: a marker there governs the
    // mirror and the target alike. A directory outside `top_` also answers true, so targets are
    // checked with `is_inside` first.
    if (!is_inside(directory, top_)) return true;
    auto found = known_.find(directory.native());
    if (found != known_.end()) return found->second;
    bool free = true;
    std::error_code ec;
    for (std::string_view name : SETTINGS_MARKERS) {
      if (fs::exists(directory / name, ec)) {
        free = false;
        break;
      }
    }
    // For top "/p" and "/p/a/b" this looks in b, then a, and stops at "/p". Both answers are
    // remembered, so a later "/p/a/c" examines only c.
    if (free) free = (*this)(directory.parent_path());
    known_.emplace(directory.native(), free);
    return free;
  }

 private:
  fs::path top_;
  std::unordered_map<std::string, bool> known_;
};

/// Removes the mirror directory when the batch is over, whatever happened.
struct MirrorDir {
  fs::path path;
  // Runs on early returns and exceptions too. An empty path means no mirror was named yet, and the
  // error code keeps the destructor from throwing.
  ~MirrorDir() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

}  // namespace

std::string format_python_content(const std::filesystem::path& project_dir, const std::filesystem::path& target,
                                  std::string_view content, PythonPostprocessMode mode,
                                  std::int64_t time_limit_seconds) {
  FormatChain chain(mode, target, std::string(content), time_limit_seconds);
  ProcessGroup group;
  // One process at a time: its result must be recorded before the chain is asked for the next
  // request. This route uses no cache.
  while (std::optional<ProcessRequest> request = chain.next_request(project_dir)) {
    group.start(std::move(*request));
    chain.record(group.wait_any().second);
  }
  return chain.take_result();
}

// The returned reference points into `versions_` and stays valid while other executables are
// added, since map insertion does not move elements. An absent answer is remembered too, so a
// formatter that cannot tell its version is asked once per instance.
const std::optional<std::string>& PythonPostprocessor::version_text(const std::string& executable) const {
  auto found = versions_.find(executable);
  if (found != versions_.end()) return found->second;
  // Asking costs a process start, more than a run whose texts are all cached
  // spends on everything else; an answer is recorded against the executable's
  // identity so that later runs need not ask.
  std::optional<std::string> identity;
  if (cache_) {
    identity = executable_identity(executable);
    if (identity) {
      if (std::optional<std::string> recorded = cache_->find_version(*identity)) {
        return versions_.emplace(executable, std::move(recorded)).first->second;
      }
    }
  }
  ProcessRequest request{executable, {"--version"}, std::string(), fs::path("/")};
  // Zero means no limit for formatting, but a version query is still bounded: a setting of 30
  // gives 30 seconds, 0 gives 120.
  request.time_limit = std::chrono::seconds(time_limit_seconds_ > 0 ? time_limit_seconds_ : 120);
  ProcessGroup group;
  group.start(std::move(request));
  const ProcessResult result = group.wait_any().second;
  std::optional<std::string> version;
  // Blank output counts as no answer even with exit status 0, because an empty version text would
  // not tell two versions apart in a cache key.
  if (result.started && !result.timed_out && result.exit_status == 0 && !trim(result.standard_output).empty()) {
    version = std::string(trim(result.standard_output));
    // Replaced while it answered: the answer may belong to either file.
    if (identity && executable_identity(executable) == identity) cache_->store_version(*identity, *version);
  }
  return versions_.emplace(executable, std::move(version)).first->second;
}

// Builds the text from the root down: for "/p/a" it holds the user settings, then the files of
// "/", "/p" and "/p/a". Each level is remembered with everything above it, so sibling directories
// share the reads of their parents.
const std::string& PythonPostprocessor::configuration_for(const fs::path& directory) const {
  auto found = configurations_.find(directory.string());
  if (found != configurations_.end()) return found->second;
  std::string text;
  // The root is its own parent, which ends the recursion there; a relative path ends where no
  // parent is left.
  if (directory.has_parent_path() && directory.parent_path() != directory) {
    text = configuration_for(directory.parent_path());
  } else {
    // The user-level settings of both formatters, once per run.
    if (!user_configuration_) {
      // Set before the files are looked for, so that finding none also counts as read.
      user_configuration_.emplace();
      fs::path config_home;
      if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg != '\0') {
        config_home = xdg;
      } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        config_home = fs::path(home) / ".config";
      }
      if (!config_home.empty()) {
        for (const char* name : {"black", "ruff/ruff.toml", "ruff/.ruff.toml", "ruff/pyproject.toml"}) {
          append_file(*user_configuration_, config_home / name);
        }
      }
    }
    text = *user_configuration_;
  }
  for (std::string_view name : PROJECT_CONFIGURATION_FILES) append_file(text, directory / name);
  return configurations_.emplace(directory.string(), std::move(text)).first->second;
}

std::optional<std::string> PythonPostprocessor::formatting_identity(const fs::path& /*project_dir*/,
                                                                    const fs::path& directory,
                                                                    PythonPostprocessMode mode) const {
  // Two identities are equal only if the mode, each formatter's executable or absence, and the
  // settings text agree, so installing a missing formatter changes the result.
  std::string identity(python_postprocess_mode_name(mode));
  identity += '\n';
  for (std::string_view name : formatters_for_mode(mode)) {
    identity += name;
    if (std::optional<fs::path> found = find_executable(name)) {
      const std::optional<std::string> executable = executable_identity(fs::absolute(*found));
      // Without an identity, a replaced executable could not be noticed, so no identity is given
      // for the whole.
      if (!executable) return std::nullopt;
      identity += " " + std::to_string(executable->size()) + ":" + *executable + "\n";
    } else {
      identity += " absent\n";
    }
  }
  // A mode without formatters reads no settings, so a change in them leaves its identity alone.
  if (!formatters_for_mode(mode).empty()) identity += configuration_for(fs::absolute(directory).lexically_normal());
  return identity;
}

std::optional<FormatCacheKey> PythonPostprocessor::cache_key(std::string_view formatter, const std::string& executable,
                                                             const fs::path& target, const std::string& input) const {
  if (!cache_) return std::nullopt;
  // May start the executable to ask its version on first use, which is why the check for a cache
  // comes before it.
  const std::optional<std::string>& version = version_text(executable);
  if (!version) return std::nullopt;
  FormatCacheKey key;
  key.formatter = std::string(formatter);
  key.executable = executable;
  key.version_text = *version;
  // The target goes in as given, since the formatter sees it in that form; only the directory for
  // the configuration lookup is made absolute and normalized.
  key.target = target.string();
  key.configuration = configuration_for(fs::absolute(target).lexically_normal().parent_path());
  key.input = input;
  return key;
}

// Purely a shortcut: each early return leaves the chains not yet answered to the caller's one-text
// loop, which reports any error.
void PythonPostprocessor::format_in_batches(const fs::path& project_dir, const std::vector<PostprocessJob>& jobs,
                                            PythonPostprocessMode mode, std::vector<FormatChain>& chains) const {
  if (!batches_ || jobs.size() < 2) return;
  std::string_view formatter;
  std::string executable;
  for (std::string_view name : formatters_for_mode(mode)) {
    // Only the first installed formatter is used for batches; later ones are tried per text, after
    // that one has failed.
    if (std::optional<fs::path> found = find_executable(name)) {
      formatter = name;
      executable = fs::absolute(*found).string();
      break;
    }
  }
  if (formatter.empty()) return;
  const std::optional<std::string>& version = version_text(executable);
  // "black, 24.1.0 (compiled: yes)" or "ruff 0.4.1": anything else of that name
  // may not read files the same way.
  const std::string expected_prefix = formatter == "black" ? "black, " : "ruff ";
  if (!version || version->rfind(expected_prefix, 0) != 0) return;
  const fs::path project = fs::absolute(project_dir).lexically_normal();
  const fs::path tembro_dir = project / ".tembro";
  std::error_code ec;
  SettingsFreeDirs settings_free(project);
  // The mirror lives below this directory, so a marker in it would give the copies other settings
  // than their targets. The directory must already exist; it is not created for this purpose.
  if (!fs::is_directory(tembro_dir, ec) || !settings_free(tembro_dir)) return;
  // Exclusion settings name paths, which differ in the mirror.
  if (configuration_for(project).find("exclude") != std::string::npos) return;

  struct Batched {
    std::size_t job;
    // Relative to the project at first, then the full path of the copy once the mirror exists.
    fs::path mirrored;
    std::optional<FormatCacheKey> key;
  };
  std::vector<Batched> misses;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const fs::path target = fs::absolute(jobs[i].target_path).lexically_normal();
    if (!is_inside(target, project) || !settings_free(target.parent_path())) continue;
    // Built from the real target and not from the mirrored path, so batch and one-text runs find
    // each other's entries.
    std::optional<FormatCacheKey> key = cache_key(formatter, executable, jobs[i].target_path, jobs[i].source);
    if (key) {
      if (std::optional<std::string> answer = cache_->find(*key)) {
        chains[i].record_answer(std::move(*answer));
        continue;
      }
    }
    // With project "/p", the target "/p/src/a.py" is kept as "src/a.py", so the mirror repeats the
    // project's directory layout.
    misses.push_back(Batched{i, target.lexically_relative(project), std::move(key)});
  }
  // Everything answered from the cache: the project directory is not touched.
  if (misses.empty()) return;

  remove_abandoned_mirrors(tembro_dir);
  MirrorDir mirror;
  static unsigned counter = 0;
  // The process id has to come first after the prefix, because `remove_abandoned_mirrors` reads
  // the owner from there.
  mirror.path = tembro_dir / (".format-" + std::to_string(::getpid()) + "-" +
                              std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "-" +
                              std::to_string(counter++));
  if (!fs::create_directory(mirror.path, ec) || ec) return;
  std::vector<std::vector<Batched>> batches(1);
  for (Batched& item : misses) {
    item.mirrored = mirror.path / item.mirrored;
    fs::create_directories(item.mirrored.parent_path(), ec);
    std::ofstream stream(item.mirrored, std::ios::binary | std::ios::trunc);
    stream << jobs[item.job].source;
    // Closed before the check so that a failed flush shows as a stream error instead of handing
    // the formatter a cut text.
    stream.close();
    if (ec || !stream) return;
    // Tested before adding, so a new batch opens only when a file is there to go in: 250 misses
    // make batches of 100, 100 and 50.
    if (batches.back().size() == BATCH_FILES) batches.emplace_back();
    batches.back().push_back(std::move(item));
  }

  const std::size_t limit = usable_cores();
  ProcessGroup group;
  std::size_t next = 0;
  auto start_next = [&] {
    const std::vector<Batched>& batch = batches[next];
    ProcessRequest request{executable, {}, std::string(), project};
    if (formatter == "ruff") request.args = {"format", "--quiet"};
    if (formatter == "black") request.args = {"--quiet"};
    for (const Batched& item : batch) request.args.push_back(item.mirrored.string());
    // One limit covers the whole batch, not each file in it.
    if (time_limit_seconds_ > 0) request.time_limit = std::chrono::seconds(time_limit_seconds_);
    group.start(std::move(request));
    ++next;
  };
  // Indexed by ticket, which relies on the group numbering its processes from 0 in the order they
  // start.
  std::vector<std::size_t> batch_of_ticket;
  bool stored = false;
  while (next < batches.size() || group.pending() > 0) {
    while (next < batches.size() && group.pending() < limit) {
      if (batches[next].empty()) {
        ++next;
        continue;
      }
      // Has to precede `start_next`, which moves `next` on to the following batch.
      batch_of_ticket.push_back(next);
      start_next();
    }
    if (group.pending() == 0) break;
    auto [ticket, result] = group.wait_any();
    // A failed run may have rewritten some of its files, but none of them is read back.
    if (!result.started || result.timed_out || result.exit_status != 0) continue;  // left to the one-text protocol
    for (const Batched& item : batches[batch_of_ticket[ticket]]) {
      std::ifstream stream(item.mirrored, std::ios::binary);
      if (!stream) continue;
      std::ostringstream text;
      text << stream.rdbuf();
      std::string formatted = text_lines(std::move(text).str());
      if (item.key) {
        // Stored before the text is moved into the chain below.
        cache_->store(*item.key, formatted);
        stored = true;
      }
      chains[item.job].record_answer(std::move(formatted));
    }
  }
  if (stored) cache_->trim();
}

std::string PythonPostprocessor::format_python_content(const std::filesystem::path& project_dir,
                                                       const std::filesystem::path& target_path,
                                                       std::string_view source, PythonPostprocessMode mode) const {
  FormatChain chain(mode, target_path, std::string(source), time_limit_seconds_);
  ProcessGroup group;
  while (std::optional<ProcessRequest> request = chain.next_request(project_dir)) {
    // Must follow `next_request`, which sets the running formatter, and precede the start, which
    // moves the request away.
    const std::optional<FormatCacheKey> key =
        cache_key(chain.running(), request->program, target_path, chain.content());
    if (key) {
      if (std::optional<std::string> answer = cache_->find(*key)) {
        chain.record_answer(std::move(*answer));
        continue;
      }
    }
    group.start(std::move(*request));
    chain.record(group.wait_any().second);
    // Right after a recorded result, a finished chain without an error means this very process
    // succeeded, so the output belongs under its key. A failure that leads on to another formatter
    // leaves the chain unfinished and stores nothing.
    if (key && chain.done() && !chain.failed()) cache_->store(*key, chain.output());
  }
  return chain.take_result();
}

std::vector<std::string> PythonPostprocessor::format_python_contents(const std::filesystem::path& project_dir,
                                                                     const std::vector<PostprocessJob>& jobs,
                                                                     PythonPostprocessMode mode) const {
  const std::size_t limit = usable_cores();
  std::vector<FormatChain> chains;
  chains.reserve(jobs.size());
  for (const auto& job : jobs) chains.emplace_back(mode, job.target_path, job.source, time_limit_seconds_);
  format_in_batches(project_dir, jobs, mode, chains);

  // Jobs after the first failed one (in job order) are not needed: the error
  // reported is the first in order, so nothing new starts beyond it.
  std::size_t first_failed = jobs.size();
  ProcessGroup group;
  struct Running {
    std::size_t job;
    std::optional<FormatCacheKey> key;
  };
  std::map<std::size_t, Running> running_of_ticket;
  bool stored = false;
  // Moves one job forward until a process is started for it or its chain is over. Cached answers
  // are taken inside the loop and occupy no process slot.
  auto advance = [&](std::size_t job) {
    if (job >= first_failed) return;
    FormatChain& chain = chains[job];
    while (std::optional<ProcessRequest> request = chain.next_request(project_dir)) {
      std::optional<FormatCacheKey> key =
          cache_key(chain.running(), request->program, jobs[job].target_path, chain.content());
      if (key) {
        if (std::optional<std::string> answer = cache_->find(*key)) {
          chain.record_answer(std::move(*answer));
          continue;
        }
      }
      running_of_ticket[group.start(std::move(*request))] = Running{job, std::move(key)};
      return;
    }
    // A chain can also fail without a process, when it runs out of formatters.
    if (chain.failed()) first_failed = std::min(first_failed, job);
  };
  auto settled = [&] {
    // Looks only at jobs before the first failure: if job 5 failed and 0 to 4 are done, the
    // outcome is fixed even while job 7 still runs.
    return std::all_of(chains.begin(), chains.begin() + static_cast<std::ptrdiff_t>(first_failed),
                       [](const FormatChain& chain) { return chain.done(); });
  };

  std::size_t next_job = 0;
  while (true) {
    while (group.pending() < limit && next_job < first_failed) advance(next_job++);
    // With free slots filled just above, nothing pending means no needed job is left to start or
    // to wait for.
    if (group.pending() == 0 || (first_failed < jobs.size() && settled())) break;
    auto [ticket, result] = group.wait_any();
    Running running = std::move(running_of_ticket.at(ticket));
    running_of_ticket.erase(ticket);
    const std::size_t job = running.job;
    // A result beyond the first failure is dropped: it is neither recorded nor cached.
    if (job >= first_failed) continue;
    chains[job].record(result);
    if (chains[job].failed()) {
      first_failed = std::min(first_failed, job);
    } else if (chains[job].done()) {
      if (running.key) {
        cache_->store(*running.key, chains[job].output());
        stored = true;
      }
    } else {
      // This formatter did not settle the chain, so the next one of the mode gets its turn in the
      // freed slot.
      advance(job);
    }
  }
  // Once per call and not per entry, because trimming scans the whole cache directory.
  if (stored) cache_->trim();

  std::vector<std::string> results;
  results.reserve(jobs.size());
  // Taken in job order, so the error rethrown is that of the earliest failed job even if a later
  // one failed sooner; the unfinished chains behind it are never reached.
  for (auto& chain : chains) results.push_back(chain.take_result());
  return results;
}

}  // namespace tembro
