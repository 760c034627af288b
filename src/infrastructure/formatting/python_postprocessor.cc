#include "infrastructure/formatting/python_postprocessor.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "core/text/unicode.h"
#include "infrastructure/formatting/format_chain.h"
#include "infrastructure/process/process_runner.h"

namespace tembro {
namespace {

namespace fs = std::filesystem;

/// Files that formatters read their settings from, next to the target or in
/// any directory above it. Taking in one that does not apply costs a miss
/// when it changes, never a wrong answer.
constexpr std::string_view PROJECT_CONFIGURATION_FILES[] = {"pyproject.toml", "ruff.toml", ".ruff.toml", ".black",
                                                            ".gitignore"};

void append_file(std::string& out, const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) return;
  std::ostringstream text;
  text << stream.rdbuf();
  const std::string body = std::move(text).str();
  out += path.string() + "\n" + std::to_string(body.size()) + "\n" + body;
}

}  // namespace

std::string format_python_content(const std::filesystem::path& project_dir, const std::filesystem::path& target,
                                  std::string_view content, PythonPostprocessMode mode,
                                  std::int64_t time_limit_seconds) {
  FormatChain chain(mode, target, std::string(content), time_limit_seconds);
  ProcessGroup group;
  while (std::optional<ProcessRequest> request = chain.next_request(project_dir)) {
    group.start(std::move(*request));
    chain.record(group.wait_any().second);
  }
  return chain.take_result();
}

const std::optional<std::string>& PythonPostprocessor::version_text(const std::string& executable) const {
  auto found = versions_.find(executable);
  if (found != versions_.end()) return found->second;
  ProcessRequest request{executable, {"--version"}, std::string(), fs::path("/")};
  request.time_limit = std::chrono::seconds(time_limit_seconds_ > 0 ? time_limit_seconds_ : 120);
  ProcessGroup group;
  group.start(std::move(request));
  const ProcessResult result = group.wait_any().second;
  std::optional<std::string> version;
  if (result.started && !result.timed_out && result.exit_status == 0 && !trim(result.standard_output).empty()) {
    version = std::string(trim(result.standard_output));
  }
  return versions_.emplace(executable, std::move(version)).first->second;
}

const std::string& PythonPostprocessor::configuration_for(const fs::path& directory) const {
  auto found = configurations_.find(directory.string());
  if (found != configurations_.end()) return found->second;
  std::string text;
  if (directory.has_parent_path() && directory.parent_path() != directory) {
    text = configuration_for(directory.parent_path());
  } else {
    // The user-level settings of both formatters, once per run.
    if (!user_configuration_) {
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

std::optional<FormatCacheKey> PythonPostprocessor::cache_key(std::string_view formatter, const std::string& executable,
                                                             const fs::path& target, const std::string& input) const {
  if (!cache_) return std::nullopt;
  const std::optional<std::string>& version = version_text(executable);
  if (!version) return std::nullopt;
  FormatCacheKey key;
  key.formatter = std::string(formatter);
  key.executable = executable;
  key.version_text = *version;
  key.target = target.string();
  key.configuration = configuration_for(fs::absolute(target).lexically_normal().parent_path());
  key.input = input;
  return key;
}

std::string PythonPostprocessor::format_python_content(const std::filesystem::path& project_dir,
                                                       const std::filesystem::path& target_path,
                                                       std::string_view source, PythonPostprocessMode mode) const {
  FormatChain chain(mode, target_path, std::string(source), time_limit_seconds_);
  ProcessGroup group;
  while (std::optional<ProcessRequest> request = chain.next_request(project_dir)) {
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
    if (key && chain.done() && !chain.failed()) cache_->store(*key, chain.output());
  }
  return chain.take_result();
}

std::vector<std::string> PythonPostprocessor::format_python_contents(const std::filesystem::path& project_dir,
                                                                     const std::vector<PostprocessJob>& jobs,
                                                                     PythonPostprocessMode mode) const {
  const std::size_t limit = std::max(1u, std::thread::hardware_concurrency());
  std::vector<FormatChain> chains;
  chains.reserve(jobs.size());
  for (const auto& job : jobs) chains.emplace_back(mode, job.target_path, job.source, time_limit_seconds_);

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
    if (chain.failed()) first_failed = std::min(first_failed, job);
  };
  auto settled = [&] {
    return std::all_of(chains.begin(), chains.begin() + static_cast<std::ptrdiff_t>(first_failed),
                       [](const FormatChain& chain) { return chain.done(); });
  };

  std::size_t next_job = 0;
  while (true) {
    while (group.pending() < limit && next_job < first_failed) advance(next_job++);
    if (group.pending() == 0 || (first_failed < jobs.size() && settled())) break;
    auto [ticket, result] = group.wait_any();
    Running running = std::move(running_of_ticket.at(ticket));
    running_of_ticket.erase(ticket);
    const std::size_t job = running.job;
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
      advance(job);
    }
  }
  if (stored) cache_->trim();

  std::vector<std::string> results;
  results.reserve(jobs.size());
  for (auto& chain : chains) results.push_back(chain.take_result());
  return results;
}

}  // namespace tembro
