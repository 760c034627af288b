// The baseline cache reader on arbitrary file content: it never throws, and a
// snapshot it returns holds only non-blank, trimmed ids and fingerprints.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "application/services/baseline_snapshot.h"
#include "core/text/unicode.h"
#include "infrastructure/baseline/cache_baseline_source.h"
#include "support/memory_file_system.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tembro::testing::MemoryFileSystem fs;
  fs.add_file("/p/.tembro/cache/baseline/v1.json", std::string(reinterpret_cast<const char*>(data), size));
  const tembro::CacheBaselineSource cache(fs);
  const auto snapshot =
      tembro::load_baseline_snapshot_from_cache(cache, {"/p", "/p/.tembro/contracts", std::nullopt}, "v1");
  if (!snapshot.has_value()) return 0;
  if (snapshot->source != "cache" || snapshot->baseline_ref != "v1") std::abort();
  for (const auto& [id, fingerprint] : snapshot->operations) {
    if (id.empty() || fingerprint.empty() || tembro::trim(id) != id || tembro::trim(fingerprint) != fingerprint) {
      std::abort();
    }
  }
  return 0;
}
