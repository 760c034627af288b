// bench-formatting [N] [auto|ruff|black] [ROUNDS]: formats N Python modules of the size
// the generator writes, first one text at a time, then as one batch with the
// formatters running side by side; prints both wall times and the speed-up,
// and fails when the two disagree on any text.
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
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

struct Timing {
  double wall = 0;
  double cpu = 0;
};

template <typename Run>
Timing timed(Run&& run) {
  const double cpu_before = children_cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  run();
  return Timing{seconds_since(start), children_cpu_seconds() - cpu_before};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 40;
  const std::string mode_name = argc > 2 ? argv[2] : "black";
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  const auto mode = tembro::parse_python_postprocess_mode(mode_name);
  if (count <= 0 || rounds <= 0 || !mode) {
    std::fprintf(stderr, "usage: bench-formatting [N] [auto|ruff|black] [ROUNDS]\n");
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

  // Rounds alternate the two ways, so that load from elsewhere on the machine
  // weighs on both alike; medians are reported.
  tembro::PythonPostprocessor formatter;
  std::vector<double> sequential_wall, sequential_cpu, batch_wall, batch_cpu;
  for (int round = 0; round < rounds; ++round) {
    std::vector<std::string> one_by_one, batch;
    Timing sequential = timed([&] {
      for (const auto& job : jobs)
        one_by_one.push_back(formatter.format_python_content(project, job.target_path, job.source, *mode));
    });
    Timing parallel = timed([&] { batch = formatter.format_python_contents(project, jobs, *mode); });
    if (batch != one_by_one) {
      std::fprintf(stderr, "the batch and the one-by-one results differ\n");
      return 1;
    }
    sequential_wall.push_back(sequential.wall);
    sequential_cpu.push_back(sequential.cpu);
    batch_wall.push_back(parallel.wall);
    batch_cpu.push_back(parallel.cpu);
    std::printf("round %d: one at a time %.2f s, batch %.2f s\n", round + 1, sequential.wall, parallel.wall);
  }
  std::filesystem::remove_all(project);

  const double sequential = median(sequential_wall), parallel = median(batch_wall);
  std::printf("%d texts (%zu bytes each on average), mode %s, %u cores, %d rounds (medians)\n", count,
              bytes / jobs.size(), mode_name.c_str(), std::thread::hardware_concurrency(), rounds);
  // On a loaded machine the formatters' CPU time stays put while the wall time grows.
  std::printf("one at a time: %.2f s wall, %.2f s formatter CPU (%.1f ms per text)\n", sequential,
              median(sequential_cpu), 1000 * sequential / count);
  std::printf("batch:         %.2f s wall, %.2f s formatter CPU (%.1f ms per text)\n", parallel, median(batch_cpu),
              1000 * parallel / count);
  std::printf("speed-up:      %.2fx\n", sequential / parallel);
  return 0;
}
