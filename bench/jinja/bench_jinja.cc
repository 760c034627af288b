// bench_jinja TEMPLATES_DIR TEMPLATE_NAME CONTEXT_JSON_FILE
// Loads the JSON context, then times creating an environment, parsing the
// template and rendering it; prints the seconds (CPU) and writes the output to
// standard error when asked with a fourth argument "--print".
#include <ctime>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <unordered_map>

#include "jinja/environment.h"

namespace {

// Converts one JSON value and, by recursion, everything below it. The keys map is shared by the
// whole conversion, so a member name that occurs in many objects gets one string value that is
// reused.
jinja::Value from_json(const nlohmann::ordered_json& j, std::unordered_map<std::string, jinja::Value>& keys) {
  using jinja::Value;
  switch (j.type()) {
    case nlohmann::ordered_json::value_t::null:
      return Value::none();
    case nlohmann::ordered_json::value_t::boolean:
      return Value::boolean(j.get<bool>());
    case nlohmann::ordered_json::value_t::number_integer:
    case nlohmann::ordered_json::value_t::number_unsigned:
      return Value::integer(j.get<std::int64_t>());
    case nlohmann::ordered_json::value_t::number_float:
      return Value::real(j.get<double>());
    case nlohmann::ordered_json::value_t::string:
      return Value::string(j.get<std::string>());
    case nlohmann::ordered_json::value_t::array: {
      jinja::ValueList items;
      for (const auto& item : j) items.push_back(from_json(item, keys));
      return Value::list(std::move(items));
    }
    case nlohmann::ordered_json::value_t::object: {
      auto d = jinja::make_ref<jinja::DictObj>();
      d->entries.reserve(j.size());
      for (const auto& [k, v] : j.items()) {
        auto it = keys.find(k);
        if (it == keys.end()) it = keys.emplace(k, Value::string(k)).first;
        d->set(it->second, from_json(v, keys));
      }
      return Value::dict(std::move(d));
    }
    // The remaining kinds, binary and discarded, have no counterpart here and become none.
    default:
      return Value::none();
  }
}

// Processor time of the whole process, all threads included; time spent waiting is not counted.
double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: bench_jinja TEMPLATES_DIR TEMPLATE_NAME CONTEXT_JSON_FILE [--print]\n";
    return 2;
  }
  std::ifstream in(argv[3], std::ios::binary);
  std::stringstream buf;
  buf << in.rdbuf();
  // Parsing and converting the context happen before the clock starts. The ordered JSON type keeps
  // members in file order, so dictionaries and the context are filled in that order.
  auto json = nlohmann::ordered_json::parse(buf.str());
  std::unordered_map<std::string, jinja::Value> keys;
  jinja::Context context;
  for (const auto& [k, v] : json.items()) context.emplace_back(k, from_json(v, keys));

  // The clock covers making the loader and the environment and the render call; output is written
  // after it stops.
  double start = cpu_seconds();
  jinja::Environment env(std::make_shared<jinja::FileSystemLoader>(std::vector<std::filesystem::path>{argv[1]}));
  std::string out = env.render(argv[2], context);
  double elapsed = cpu_seconds() - start;
  std::cout << elapsed << "\n";
  // Standard output carries only the seconds, so a script can read it while the rendered text goes
  // to standard error.
  if (argc > 4 && std::string(argv[4]) == "--print") std::cerr << out;
  return 0;
}
