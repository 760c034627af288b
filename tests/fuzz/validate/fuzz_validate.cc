// libFuzzer entry: any bytes as one contract file.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/validate/contract_pipeline.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tembro::fuzzing::check_contract_text(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
