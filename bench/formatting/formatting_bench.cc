// bench-formatting [N] [auto|ruff|black]: formats N Python modules of the size
// the generator writes, first one text at a time, then as one batch with the
// formatters running side by side; prints both wall times and the speed-up,
// and fails when the two disagree on any text.
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/ports/python_postprocessor.h"
#include "infrastructure/formatting/python_postprocessor.h"

namespace {

// A schema module as the generator renders it before formatting: a few models
// with typed fields, written with the loose spacing templates tend to leave.
std::string module_text(int index) {
  std::string text = "from __future__ import annotations\nfrom typing import Any, Dict, List, Optional\n";
  text += "from pydantic import BaseModel, Field\n\n\n";
  for (int model = 0; model < 6; ++model) {
    const std::string name = "Model" + std::to_string(index) + "x" + std::to_string(model);
    text += "class " + name + "( BaseModel ):\n    \"\"\"Generated model " + name + ".\"\"\"\n";
    for (int field = 0; field < 8; ++field) {
      text += "    field_" + std::to_string(field) + " : Optional[ Dict[str,List[int]] ]=Field( default = None," +
              " description = 'field " + std::to_string(field) + " of " + name + "' )\n";
    }
    text += "    class Config :\n        extra='forbid'\n\n\n";
  }
  text += "__all__=[ " + std::string("'Model") + std::to_string(index) + "x0' ]\n";
  return text;
}

// CPU seconds used by ended child processes so far.
double children_cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 40;
  const std::string mode_name = argc > 2 ? argv[2] : "black";
  const auto mode = tembro::parse_python_postprocess_mode(mode_name);
  if (count <= 0 || !mode) {
    std::fprintf(stderr, "usage: bench-formatting [N] [auto|ruff|black]\n");
    return 2;
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "tembro-bench-XXXXXX").string();
  const std::filesystem::path project = ::mkdtemp(pattern.data());

  std::vector<tembro::PostprocessJob> jobs;
  std::size_t bytes = 0;
  for (int i = 0; i < count; ++i) {
    jobs.push_back({project / "app/generated/domain" / ("module_" + std::to_string(i) + ".py"), module_text(i)});
    bytes += jobs.back().source.size();
  }

  tembro::PythonPostprocessor formatter;
  const double cpu_before = children_cpu_seconds();
  auto start = std::chrono::steady_clock::now();
  std::vector<std::string> one_by_one;
  for (const auto& job : jobs)
    one_by_one.push_back(formatter.format_python_content(project, job.target_path, job.source, *mode));
  const double sequential = seconds_since(start);
  const double cpu_sequential = children_cpu_seconds() - cpu_before;

  start = std::chrono::steady_clock::now();
  const std::vector<std::string> batch = formatter.format_python_contents(project, jobs, *mode);
  const double parallel = seconds_since(start);
  const double cpu_parallel = children_cpu_seconds() - cpu_before - cpu_sequential;

  std::filesystem::remove_all(project);
  if (batch != one_by_one) {
    std::fprintf(stderr, "the batch and the one-by-one results differ\n");
    return 1;
  }
  std::printf("%d texts (%zu bytes each on average), mode %s, %u cores\n", count, bytes / jobs.size(),
              mode_name.c_str(), std::thread::hardware_concurrency());
  // A loaded machine shows in the formatters' CPU time staying put while the wall time grows.
  std::printf("one at a time: %.2f s wall, %.2f s formatter CPU (%.1f ms per text)\n", sequential, cpu_sequential,
              1000 * sequential / count);
  std::printf("batch:         %.2f s wall, %.2f s formatter CPU (%.1f ms per text)\n", parallel, cpu_parallel,
              1000 * parallel / count);
  std::printf("speed-up:      %.2fx\n", sequential / parallel);
  return 0;
}
