// The release-state loader on arbitrary file content: it either returns a
// record that keeps its promises or throws InvalidValueError, never anything else.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/models/errors.h"
#include "core/rules/baseline/baseline_ref.h"
#include "infrastructure/config/toml_config_loader.h"
#include "support/memory_file_system.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tembro::testing::MemoryFileSystem fs;
  fs.add_file("/p/.tembro/release-state.json", std::string(reinterpret_cast<const char*>(data), size));
  try {
    const tembro::ReleaseState state = tembro::TomlConfigLoader(fs).load_release_state("/p", {});
    if (state.release_number < 1 || !tembro::is_valid_baseline_ref(state.baseline_ref) ||
        tembro::validate_baseline_ref(state.baseline_ref) != state.baseline_ref) {
      std::abort();
    }
    for (const auto& [id, since] : state.deprecated_operations) {
      if (id.empty() || since < 1) std::abort();
    }
  } catch (const tembro::InvalidValueError&) {
  }
  return 0;
}
