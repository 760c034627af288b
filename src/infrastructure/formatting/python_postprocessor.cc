#include "infrastructure/formatting/python_postprocessor.h"

#include <algorithm>
#include <map>
#include <thread>

#include "infrastructure/formatting/format_chain.h"
#include "infrastructure/process/process_runner.h"

namespace tembro {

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

std::string PythonPostprocessor::format_python_content(const std::filesystem::path& project_dir,
                                                       const std::filesystem::path& target_path,
                                                       std::string_view source, PythonPostprocessMode mode) const {
  return tembro::format_python_content(project_dir, target_path, source, mode, time_limit_seconds_);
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
  std::map<std::size_t, std::size_t> job_of_ticket;
  auto advance = [&](std::size_t job) {
    if (job >= first_failed) return;
    if (std::optional<ProcessRequest> request = chains[job].next_request(project_dir)) {
      job_of_ticket[group.start(std::move(*request))] = job;
    } else if (chains[job].failed()) {
      first_failed = std::min(first_failed, job);
    }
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
    const std::size_t job = job_of_ticket.at(ticket);
    job_of_ticket.erase(ticket);
    if (job >= first_failed) continue;
    chains[job].record(result);
    if (chains[job].failed()) {
      first_failed = std::min(first_failed, job);
    } else {
      advance(job);
    }
  }

  std::vector<std::string> results;
  results.reserve(jobs.size());
  for (auto& chain : chains) results.push_back(chain.take_result());
  return results;
}

}  // namespace tembro
