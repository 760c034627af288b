/*
 * Maintains a JSON object with a release number and a baseline ref across an apply. The steps
 * share no memory: each one resolves the configured path again and reads the file again, and those
 * that change a key rebuild the object with that key replaced and write the whole text. A baseline
 * ref comes from the override, then the stored value, then git's current commit. A note beside the
 * file remembers the number from which a raise is owed, so an interrupted apply can be told from a
 * finished one by comparing two numbers.
 */
#include "application/services/release_state_lifecycle.h"

#include <system_error>
#include <utility>

#include "core/rules/baseline/baseline_ref.h"
#include "core/rules/baseline/release_state_text.h"
#include "core/text/json_reader.h"
#include "core/text/path_arithmetic.h"
#include "core/text/unicode.h"

namespace tembro {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view RELEASE_NUMBER_KEY = "release_number";
constexpr std::string_view BASELINE_REF_KEY = "baseline_ref";

// The parameter `fs` hides the namespace alias of that name, yet `fs::path` still works, because
// lookup before `::` ignores variables. Errors from loading the configuration pass through to the
// caller.
std::optional<fs::path> configured_path(const ConfigLoaderPort& config_loader, const FileSystemPort& fs,
                                        const fs::path& project_dir) {
  return resolve_release_state_path(fs, project_dir, config_loader.load(project_dir).evolution.release_state_file);
}

// The file's JSON value; absent when it cannot be read, is not UTF-8 or is not JSON.
std::optional<Value> read_json(const FileSystemPort& fs, const fs::path& path) {
  std::string text;
  // The three kinds of failure caught here fall through to the absent result; any other exception
  // reaches the caller.
  try {
    text = fs.read_text(path);
    return parse_json(text);
  } catch (const fs::filesystem_error&) {
  } catch (const InvalidValueError&) {
  } catch (const JsonParseError&) {
  }
  return std::nullopt;
}

// The existing release-state object, or absent when there is nothing to update.
std::optional<Value> read_existing_object(const FileSystemPort& fs, const std::optional<fs::path>& path) {
  if (!path.has_value() || !fs.exists(*path)) return std::nullopt;
  std::optional<Value> value = read_json(fs, *path);
  // Valid JSON that is not an object, such as a list or a number, also counts as nothing to
  // update, so the steps leave such a file alone.
  if (!value.has_value() || !value->is_map()) return std::nullopt;
  return value;
}

// The object with `key` set to `value`: in its place when present, else at the end.
Value with_key(const Value& object, std::string_view key, Value value) {
  // Works on a copy of the entries, so the object passed in stays intact and pointers into it
  // remain valid.
  ValueEntries entries(object.entries().begin(), object.entries().end());
  for (auto& entry : entries) {
    if (entry.first.is_text() && entry.first.as_text() == key) {
      entry.second = std::move(value);
      return Value::map(std::move(entries));
    }
  }
  entries.emplace_back(Value::text(std::string(key)), std::move(value));
  return Value::map(std::move(entries));
}

// The port replaces the file as a whole (a temporary file, then a rename).
void write_release_state(const FileSystemPort& fs, const fs::path& path, const Value& object) {
  fs.write_text(path, release_state_text(object));
}

// Integers of any size count; the next one is computed on the decimal digits.
bool is_positive_integer(const Value& value) {
  if (!value.is_int()) return false;
  // Outside the 64-bit range a value cannot be 0, so the absence of a minus sign is enough to
  // prove it is at least 1.
  return value.int_fits_64() ? value.as_int() >= 1 : !value.int_decimal().starts_with('-');
}

// Adds one to an unsigned decimal string, carrying from the right: "199" turns both nines to 0 and
// raises the 1, giving "200". When every digit is 9 the loop runs out and a leading 1 is added, so
// "99" becomes "100". The caller must rule out a minus sign first, as is_positive_integer does.
std::string plus_one(std::string digits) {
  for (std::size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return digits;
    }
    digits[i] = '0';
  }
  return "1" + digits;
}

std::optional<std::string> valid_current_commit(const fs::path& project_dir, const GitCommandRunnerPort& git) {
  std::optional<std::string> commit = current_commit(project_dir, git);
  // The ref rule is tested first, so an unsuitable commit id gives an absent result here; the
  // value passed on is what validate_baseline_ref returns.
  if (commit.has_value() && is_valid_baseline_ref(*commit)) return validate_baseline_ref(*commit);
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> resolve_release_state_path(const FileSystemPort& fs, const fs::path& project_dir,
                                                   std::string_view raw_path) {
  const fs::path raw(raw_path);
  // Joining an absolute path with `/` would discard the root altogether, so it is refused before
  // the join.
  if (raw.is_absolute()) return std::nullopt;
  const fs::path root = fs.resolve(project_dir);
  fs::path candidate = fs.resolve(root / raw);
  // Checked after resolving, since the unresolved text proves nothing: with root /p,
  // "a/../../x.json" starts inside but resolves to /x.json and is refused.
  if (!is_path_within_root(candidate, root)) return std::nullopt;
  return candidate;
}

std::optional<std::string> current_commit(const fs::path& project_dir, const GitCommandRunnerPort& git) {
  std::optional<std::string> out = git.run(project_dir, {"rev-parse", "--verify", "HEAD"});
  if (!out.has_value()) return std::nullopt;
  // Git ends its output with a newline, which must go before the id is compared or stored.
  std::string commit(trim(*out));
  if (commit.empty()) return std::nullopt;
  return commit;
}

std::optional<std::string> resolve_apply_baseline_diagnostic(const ConfigLoaderPort& config_loader,
                                                             const FileSystemPort& fs, const fs::path& project_dir,
                                                             const std::optional<std::string>& baseline_ref,
                                                             std::string_view baseline_invalid_code,
                                                             std::string_view baseline_missing_code,
                                                             const GitCommandRunnerPort& git) {
  // An override settles the matter alone: an invalid one stops the apply even if the file or the
  // current commit could supply a good ref.
  if (baseline_ref.has_value()) {
    if (is_valid_baseline_ref(*baseline_ref)) return std::nullopt;
    return std::string(baseline_invalid_code);
  }
  // Remembers that the file was unusable without stopping yet, because a valid current commit can
  // still stand in for it. The flag matters only when there is no commit: a stored `baseline_ref`
  // of 5 then gives the invalid code, while a file without that key gives the missing code.
  bool invalid = false;
  const std::optional<fs::path> path = configured_path(config_loader, fs, project_dir);
  if (path.has_value() && fs.exists(*path)) {
    const std::optional<Value> value = read_json(fs, *path);
    if (!value.has_value() || !value->is_map()) {
      invalid = true;
    } else if (const Value* stored = value->find(BASELINE_REF_KEY); stored != nullptr && !stored->is_null()) {
      if (stored->is_text() && is_valid_baseline_ref(stored->as_text())) return std::nullopt;
      invalid = true;
    }
  }
  const std::optional<std::string> commit = current_commit(project_dir, git);
  if (!commit.has_value()) return std::string(invalid ? baseline_invalid_code : baseline_missing_code);
  // A commit id git gives but the ref rule refuses (a longer hash) cannot be stored.
  if (!is_valid_baseline_ref(*commit)) return std::string(baseline_invalid_code);
  return std::nullopt;
}

bool has_configured_release_state(const ConfigLoaderPort& config_loader, const FileSystemPort& fs,
                                  const fs::path& project_dir) {
  const std::optional<fs::path> path = configured_path(config_loader, fs, project_dir);
  // After auto_create_release_state_if_missing the answer may change, so a caller that needs the
  // earlier state must ask before that step.
  return path.has_value() && fs.exists(*path);
}

ReleaseStateSnapshot snapshot_release_state(const ConfigLoaderPort& config_loader, const FileSystemPort& fs,
                                            const fs::path& project_dir) {
  ReleaseStateSnapshot snapshot;
  snapshot.path = configured_path(config_loader, fs, project_dir);
  if (!snapshot.path.has_value() || !fs.exists(*snapshot.path)) return snapshot;
  snapshot.existed = true;
  // A failed read leaves `existed` true and `text` absent. Restoring relies on that pair to leave
  // the file alone, where `existed` false would have it deleted.
  try {
    snapshot.text = fs.read_text(*snapshot.path);
  } catch (const fs::filesystem_error&) {
  } catch (const InvalidValueError&) {
  }
  return snapshot;
}

void restore_release_state_snapshot(const FileSystemPort& fs, const ReleaseStateSnapshot& snapshot) noexcept {
  if (!snapshot.path.has_value()) return;
  // The function is noexcept, so an exception escaping from the port would end the process.
  try {
    const bool exists_now = fs.exists(*snapshot.path);
    // A file that appeared since the snapshot was made by the steps being undone, so it is
    // deleted; one that was there gets its old text back, even if it is gone now.
    if (!snapshot.existed) {
      if (exists_now) fs.remove_file(*snapshot.path);
    } else if (snapshot.text.has_value()) {
      fs.write_text(*snapshot.path, *snapshot.text);
    }
  } catch (...) {
    // Restoring is the last resort after a failure; a second failure is not reported.
  }
}

std::optional<std::string> resolve_baseline_ref_for_release_state_sync(
    const fs::path& project_dir, const std::optional<std::string>& baseline_ref,
    const std::optional<Value>& release_state_baseline_ref, const GitCommandRunnerPort& git) {
  if (baseline_ref.has_value()) {
    // An invalid override does not fall back to the stored ref or the commit; the absent result
    // makes the callers write nothing.
    if (!is_valid_baseline_ref(*baseline_ref)) return std::nullopt;
    return validate_baseline_ref(*baseline_ref);
  }
  // The stored text is kept exactly as written, so a valid ref never causes a rewrite.
  if (release_state_baseline_ref.has_value() && release_state_baseline_ref->is_text() &&
      is_valid_baseline_ref(release_state_baseline_ref->as_text())) {
    return release_state_baseline_ref->as_text();
  }
  return valid_current_commit(project_dir, git);
}

std::optional<std::string> resolve_baseline_ref_for_release_state_bootstrap(
    const fs::path& project_dir, const std::optional<std::string>& baseline_ref, const GitCommandRunnerPort& git) {
  return resolve_baseline_ref_for_release_state_sync(project_dir, baseline_ref, std::nullopt, git);
}

void auto_create_release_state_if_missing(const ConfigLoaderPort& config_loader, const FileSystemPort& fs,
                                          const fs::path& project_dir, const std::optional<std::string>& baseline_ref,
                                          const GitCommandRunnerPort& git) {
  const std::optional<fs::path> path = configured_path(config_loader, fs, project_dir);
  // Anything already at the path is left as it is, even if it does not parse, so creation never
  // overwrites a file.
  if (!path.has_value() || fs.exists(*path)) return;
  const std::optional<std::string> ref =
      resolve_baseline_ref_for_release_state_bootstrap(project_dir, baseline_ref, git);
  if (!ref.has_value()) return;
  write_release_state(fs, *path,
                      Value::map({
                          {Value::text(std::string(RELEASE_NUMBER_KEY)), Value::integer(1)},
                          {Value::text(std::string(BASELINE_REF_KEY)), Value::text(*ref)},
                      }));
}

void sync_release_state_baseline_ref(const ConfigLoaderPort& config_loader, const FileSystemPort& fs,
                                     const fs::path& project_dir, const std::optional<std::string>& baseline_ref,
                                     const GitCommandRunnerPort& git) {
  const std::optional<fs::path> path = configured_path(config_loader, fs, project_dir);
  // `stored` below points into this object, so it has to outlive the comparison and the write.
  const std::optional<Value> object = read_existing_object(fs, path);
  if (!object.has_value()) return;
  const Value* stored = object->find(BASELINE_REF_KEY);
  const std::optional<Value> stored_value = stored != nullptr ? std::optional<Value>(*stored) : std::nullopt;
  const std::optional<std::string> ref =
      resolve_baseline_ref_for_release_state_sync(project_dir, baseline_ref, stored_value, git);
  if (!ref.has_value()) return;
  // Without an override a valid stored ref comes back as itself and ends here, so the file is not
  // rewritten for nothing. A stored value that is not text always differs and is replaced.
  if (stored != nullptr && stored->is_text() && stored->as_text() == *ref) return;
  write_release_state(fs, *path, with_key(*object, BASELINE_REF_KEY, Value::text(*ref)));
}

void bump_release_number_if_needed(const ConfigLoaderPort& config_loader, const FileSystemPort& fs,
                                   const fs::path& project_dir, bool has_applied_changes,
                                   bool release_state_existed_before_apply) {
  // The second flag must be taken before the file could be created; otherwise a new file would go
  // straight from 1 to 2.
  if (!has_applied_changes || !release_state_existed_before_apply) return;
  const std::optional<fs::path> path = configured_path(config_loader, fs, project_dir);
  const std::optional<Value> object = read_existing_object(fs, path);
  if (!object.has_value()) return;
  const Value* number = object->find(RELEASE_NUMBER_KEY);
  if (number == nullptr || !is_positive_integer(*number)) return;
  // The decimal text is used so that the raise cannot overflow: 9 becomes 10, and
  // 9223372036854775807 becomes 9223372036854775808.
  write_release_state(
      fs, *path, with_key(*object, RELEASE_NUMBER_KEY, Value::integer_from_decimal(plus_one(number->int_decimal()))));
}

fs::path pending_increment_path(const fs::path& release_state_path) {
  // For example, "state/release.json" gives "state/.release.json.pending", in the same directory.
  return release_state_path.parent_path() / ("." + release_state_path.filename().string() + ".pending");
}

void record_pending_release_increment(const ConfigLoaderPort& config_loader, const FileSystemPort& fs,
                                      const fs::path& project_dir) {
  const std::optional<fs::path> path = configured_path(config_loader, fs, project_dir);
  const std::optional<Value> object = read_existing_object(fs, path);
  if (!object.has_value()) return;
  const Value* number = object->find(RELEASE_NUMBER_KEY);
  if (number == nullptr || !is_positive_integer(*number)) return;
  // The note holds the number before the raise, so it must be written before
  // bump_release_number_if_needed runs. Noted afterwards, it would match the raised number and ask
  // for a second raise.
  fs.write_text(pending_increment_path(*path),
                release_state_text(Value::map({{Value::text(std::string(RELEASE_NUMBER_KEY)), *number}})));
}

bool has_pending_release_increment(const ConfigLoaderPort& config_loader, const FileSystemPort& fs,
                                   const fs::path& project_dir) {
  const std::optional<fs::path> path = configured_path(config_loader, fs, project_dir);
  if (!path.has_value()) return false;
  const fs::path note_path = pending_increment_path(*path);
  if (!fs.exists(note_path)) return false;
  const std::optional<Value> note = read_json(fs, note_path);
  const std::optional<Value> object = read_existing_object(fs, path);
  // An unreadable note or release-state file counts as no raise owed.
  if (!note.has_value() || !note->is_map() || !object.has_value()) return false;
  const Value* owed = note->find(RELEASE_NUMBER_KEY);
  const Value* number = object->find(RELEASE_NUMBER_KEY);
  // With 4 in the note and 4 in the file the raise is still owed; once the file holds 5 it is not.
  // Comparing decimal text works for numbers of any size.
  return owed != nullptr && number != nullptr && is_positive_integer(*owed) && is_positive_integer(*number) &&
         owed->int_decimal() == number->int_decimal();
}

void clear_pending_release_increment(const ConfigLoaderPort& config_loader, const FileSystemPort& fs,
                                     const fs::path& project_dir) noexcept {
  // Loading the configuration can throw too, so it sits inside the try. A note left behind by a
  // failure here does no harm once the number was raised, since the two numbers then differ.
  try {
    const std::optional<fs::path> path = configured_path(config_loader, fs, project_dir);
    if (!path.has_value()) return;
    fs.remove_file(pending_increment_path(*path));
  } catch (...) {
  }
}

void sweep_release_state_temporaries(const ConfigLoaderPort& config_loader, const FileSystemPort& fs,
                                     const fs::path& project_dir) noexcept {
  try {
    const std::optional<fs::path> path = configured_path(config_loader, fs, project_dir);
    if (!path.has_value()) return;
    // The release-state file and its note are both written through write_text, so each name can
    // have temporaries of its own. A failure in the first call skips the second.
    fs.remove_abandoned_temporaries(path->parent_path(), path->filename().string());
    fs.remove_abandoned_temporaries(path->parent_path(), pending_increment_path(*path).filename().string());
  } catch (...) {
  }
}

}  // namespace tembro
