// Test-only probe: exposes the text and JSON helpers on standard streams so a
// Python oracle can compare them with its own str and json behaviour.
//   platform-probe json   JSON document in, three lines out: output,
//                         compact sorted and release-state forms.
//   platform-probe case   JSON list of texts in, one JSON list out holding
//                         [lower, upper, trimmed] for each text.
#include <iostream>
#include <iterator>
#include <string>

#include "core/text/json_reader.h"
#include "core/text/json_writer.h"
#include "core/text/unicode.h"

int main(int argc, char** argv) {
  using namespace tembro;
  if (argc != 2) return 2;
  const std::string mode = argv[1];
  const std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  const Value value = parse_json(input);
  if (mode == "json") {
    std::cout << to_json(value, JsonStyle::output) << '\n'
              << to_json(value, JsonStyle::compact_sorted) << '\n'
              << to_json(value, JsonStyle::release_state) << '\n';
    return 0;
  }
  if (mode == "case") {
    ValueList rows;
    for (const Value& item : value.items()) {
      const std::string& text = item.as_text();
      rows.push_back(Value::list(
          {Value::text(to_lower(text)), Value::text(to_upper(text)), Value::text(std::string(trim(text)))}));
    }
    std::cout << to_json(Value::list(std::move(rows)), JsonStyle::output) << '\n';
    return 0;
  }
  return 2;
}
