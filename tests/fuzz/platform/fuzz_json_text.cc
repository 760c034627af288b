// Arbitrary bytes through the JSON reader and writer and the text helpers.
// Whatever parses must write back to text that parses to the same document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/text/json_reader.h"
#include "core/text/json_writer.h"
#include "core/text/unicode.h"
#include "infrastructure/filesystem/glob_pattern.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tembro;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  std::string_view trimmed = trim(input);
  if (trimmed.size() > input.size()) std::abort();
  if (is_valid_utf8(input) != (first_invalid_utf8_offset(input) == std::string_view::npos)) std::abort();
  if (is_valid_utf8(input)) {
    (void)to_lower(input);
    (void)to_upper(input);
  }
  const std::size_t split = input.find('\n');
  if (split != std::string_view::npos) (void)glob_component_matches(input.substr(0, split), input.substr(split + 1));

  Value value;
  try {
    value = parse_json(input);
  } catch (const JsonParseError&) {
    return 0;
  }
  // Reading back any written form gives the same document; the sorted form is a fixed point.
  const std::string output = to_json(value, JsonStyle::output);
  if (to_json(parse_json(output), JsonStyle::output) != output) std::abort();
  if (to_json(parse_json(to_json(value, JsonStyle::release_state)), JsonStyle::output) != output) std::abort();
  const std::string sorted = to_json(value, JsonStyle::compact_sorted);
  if (to_json(parse_json(sorted), JsonStyle::compact_sorted) != sorted) std::abort();
  return 0;
}
