// Any bytes through the YAML reader: it must return a value or an error,
// never crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "infrastructure/yaml/yaml_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto result = tembro::parse_yaml_document(std::string_view(reinterpret_cast<const char*>(data), size));
  if (result.value.has_value() == result.error.has_value()) __builtin_trap();
  return 0;
}
