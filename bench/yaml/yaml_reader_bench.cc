// bench-yaml-reader DIR...: reads every .yaml file below the directories into
// memory, then times (best of seven rounds) a bare libyaml event parse of all
// of them against the YAML reader building their values, and prints both and
// their ratio. File reading is left out of both sides.

#include <yaml.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "infrastructure/yaml/yaml_reader.h"

namespace {

long count_events(const std::string& text) {
  yaml_parser_t parser;
  if (yaml_parser_initialize(&parser) == 0) return -1;
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  long events = 0;
  for (;;) {
    yaml_event_t event;
    if (yaml_parser_parse(&parser, &event) == 0) break;
    const bool done = event.type == YAML_STREAM_END_EVENT;
    yaml_event_delete(&event);
    ++events;
    if (done) break;
  }
  yaml_parser_delete(&parser);
  return events;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> texts;
  std::size_t bytes = 0;
  for (int i = 1; i < argc; ++i) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[i])) {
      if (!entry.is_regular_file() || entry.path().extension() != ".yaml") continue;
      std::ifstream stream(entry.path(), std::ios::binary);
      texts.emplace_back(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
      bytes += texts.back().size();
    }
  }
  double best_events = 1e9, best_reader = 1e9;
  long events = 0;
  std::size_t failures = 0;
  for (int round = 0; round < 7; ++round) {
    auto start = std::chrono::steady_clock::now();
    events = 0;
    for (const auto& text : texts) events += count_events(text);
    best_events = std::min(best_events, seconds_since(start));
    start = std::chrono::steady_clock::now();
    failures = 0;
    for (const auto& text : texts) failures += tembro::parse_yaml_document(text).error.has_value();
    best_reader = std::min(best_reader, seconds_since(start));
  }
  std::printf("files=%zu bytes=%zu events=%ld reader_failures=%zu\n", texts.size(), bytes, events, failures);
  std::printf("libyaml events %.3f s, reader %.3f s, ratio %.2f\n", best_events, best_reader,
              best_reader / best_events);
  return 0;
}
