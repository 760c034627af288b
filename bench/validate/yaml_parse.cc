// bench-yaml-parse DIR...: reads every .yaml file below the directories and
// pulls all of its YAML events through libyaml, building nothing. The time it
// takes is the floor for any validator that reads the same files.

#include <yaml.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// Returns the number of events, or -1 on a parse error.
long count_events(const std::string& text) {
  yaml_parser_t parser;
  if (yaml_parser_initialize(&parser) == 0) return -1;
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  long events = 0;
  for (;;) {
    yaml_event_t event;
    if (yaml_parser_parse(&parser, &event) == 0) {
      events = -1;
      break;
    }
    const bool done = event.type == YAML_STREAM_END_EVENT;
    yaml_event_delete(&event);
    ++events;
    if (done) break;
  }
  yaml_parser_delete(&parser);
  return events;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(argv[i], error), end; !error && it != end; it.increment(error)) {
      if (it->is_regular_file() && it->path().extension() == ".yaml") files.push_back(it->path());
    }
  }
  std::sort(files.begin(), files.end());
  long events = 0;
  long failures = 0;
  std::uintmax_t bytes = 0;
  for (const fs::path& file : files) {
    const std::string text = read_file(file);
    bytes += text.size();
    const long n = count_events(text);
    if (n < 0) {
      ++failures;
    } else {
      events += n;
    }
  }
  std::printf("files=%zu bytes=%ju events=%ld failures=%ld\n", files.size(), bytes, events, failures);
  return failures == 0 ? 0 : 1;
}
