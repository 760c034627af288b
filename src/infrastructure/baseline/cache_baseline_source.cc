/*
 * Stores a baseline as one JSON file per ref and loads it again. Saving and reading both take
 * their path from file_of, so a ref leads to the same file in both directions. Reading checks the
 * file, parses it and then validates each part, and a failed check discards everything gathered so
 * far. Saving has no handler of its own, so an exception from the write reaches the caller.
 */
#include "infrastructure/baseline/cache_baseline_source.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <exception>

#include "core/models/python_text.h"
#include "core/text/json_reader.h"
#include "core/text/json_writer.h"
#include "core/text/unicode.h"

namespace tembro {

namespace fs = std::filesystem;

namespace {

BaselineSourceContents nothing_held() {
  BaselineSourceContents contents;
  contents.reason = std::string(BASELINE_MISSING);
  return contents;
}

// Keeps the order of the map's entries. Only the path and the data are set, so the state of each
// file stays at its default.
std::vector<BaselineFile> files_of(const Value& documents) {
  std::vector<BaselineFile> files;
  files.reserve(documents.entries().size());
  for (const auto& [path, data] : documents.entries()) {
    BaselineFile file;
    file.relpath = python_str(path);
    file.data = data;
    files.push_back(std::move(file));
  }
  return files;
}

}  // namespace

// Works by code point, not by byte: "feature/é1" becomes "feature_é1", with both bytes of "é" kept
// together.
std::string safe_baseline_ref(std::string_view baseline_ref) {
  std::string safe;
  safe.reserve(baseline_ref.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(baseline_ref.data());
  const auto length = static_cast<std::int32_t>(baseline_ref.size());
  std::int32_t offset = 0;
  while (offset < length) {
    const std::int32_t start = offset;
    UChar32 c = 0;
    // Moves offset past the whole sequence and gives a negative c for an ill-formed one. The c >=
    // 0 test below keeps that value away from u_isalnum, and the bad sequence ends up as "_".
    U8_NEXT(bytes, offset, length, c);
    if (c == '-' || c == '.' || c == '_' || (c >= 0 && u_isalnum(c))) {
      safe.append(baseline_ref.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start)));
    } else {
      safe += '_';
    }
  }
  return safe;
}

fs::path baseline_cache_file(const fs::path& project_dir, std::string_view baseline_ref,
                             std::string_view baseline_cache_relative_root) {
  return project_dir / std::string(baseline_cache_relative_root) / (safe_baseline_ref(baseline_ref) + ".json");
}

std::string baseline_cache_text(const NormalizedModel& fingerprints, const BaselineDocuments& documents) {
  ValueEntries operations;
  operations.reserve(fingerprints.size());
  for (const auto& [id, fingerprint] : fingerprints) operations.emplace_back(Value::text(id), Value::text(fingerprint));
  auto by_path = [](const std::vector<std::pair<std::string, Value>>& files) {
    ValueEntries entries;
    entries.reserve(files.size());
    for (const auto& [path, data] : files) entries.emplace_back(Value::text(path), data);
    return Value::map(std::move(entries));
  };
  // "contracts" and "models" are written even when empty. Without the "contracts" key, read would
  // take the file for one that holds fingerprints alone.
  const Value root = Value::map({{Value::text("operations"), Value::map(std::move(operations))},
                                 {Value::text("contracts"), by_path(documents.contracts)},
                                 {Value::text("models"), by_path(documents.models)}});
  return to_json(root, JsonStyle::compact_sorted) + "\n";
}

fs::path CacheBaselineSource::file_of(const fs::path& project_dir, std::string_view ref) const {
  return baseline_cache_file(project_dir, ref, relative_root_);
}

BaselineSourceContents CacheBaselineSource::read(const BaselineLocation& location, std::string_view ref) const {
  const fs::path file = file_of(location.project_dir, ref);
  // Only a regular file is read: a link to a device or a pipe would never end.
  Value root;
  try {
    // The size is checked before the read, so an oversized file is not loaded into memory. A file
    // of exactly the limit is still read.
    if (!file_system_.is_file(file) || file_system_.file_size(file) > max_size_bytes_) return nothing_held();
    root = parse_json(file_system_.read_text(file));
  } catch (const std::exception&) {
    return nothing_held();
  }
  // A root that is an array, a text or a number has no keys to look up, so it ends as nothing held
  // as well.
  const Value* operations = root.is_map() ? root.find("operations") : nullptr;
  if (operations == nullptr || !operations->is_map()) return nothing_held();
  BaselineSourceContents contents;
  // Makes the fingerprints present even when "operations" is empty, which keeps an empty baseline
  // distinct from a missing one.
  contents.fingerprints.emplace();
  for (const auto& [key, value] : operations->entries()) {
    std::string id(trim(python_str(key)));
    std::string fingerprint(trim(python_str(value)));
    // One blank entry rejects the whole file; skipping it would make that operation look absent
    // from the baseline. Ids that are equal once trimmed share one slot, and the later entry wins.
    if (id.empty() || fingerprint.empty()) return nothing_held();
    (*contents.fingerprints)[std::move(id)] = std::move(fingerprint);
  }

  const Value* contracts = root.find("contracts");
  if (contracts == nullptr) {
    // "models" is not looked at in this case, so a file with models but no contracts still counts
    // as fingerprints alone.
    contents.holds_documents = false;
    return contents;
  }
  const Value* models = root.find("models");
  // Absent models are fine, but models of the wrong kind discard the fingerprints too.
  if (!contracts->is_map() || (models != nullptr && !models->is_map())) return nothing_held();
  contents.contracts = files_of(*contracts);
  if (models != nullptr) contents.models = files_of(*models);
  return contents;
}

void CacheBaselineSource::save(const fs::path& project_dir, std::string_view ref, const NormalizedModel& fingerprints,
                               const BaselineDocuments& documents) const {
  file_system_.write_text(file_of(project_dir, ref), baseline_cache_text(fingerprints, documents));
}

}  // namespace tembro
