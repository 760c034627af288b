/*
 * Turns the release-state JSON of a project into a checked ReleaseState. load_release_state_file
 * drives the work: it resolves the configured path, refuses a missing or oversized file, reads the
 * text and passes it to parse_release_state. That function stops at the first problem with the
 * document as a whole, then at the legacy key, then at a release number of the wrong type. What is
 * left goes to ReleaseStateReader, which gathers all failed fields in one issue list so that a
 * single exception can report them together.
 */
#include "infrastructure/config/release_state_file.h"

#include <limits>
#include <string>
#include <vector>

#include "core/models/errors.h"
#include "core/rules/baseline/baseline_ref.h"
#include "core/text/json_reader.h"
#include "core/text/json_writer.h"
#include "core/text/project_path.h"
#include "core/text/unicode.h"
#include "infrastructure/config/configuration_error.h"
#include "infrastructure/filesystem/path_boundary.h"

namespace tembro {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view LEGACY_RELEASE_KEY = "current_release";
constexpr std::string_view RELEASE_NUMBER_KEY = "release_number";
constexpr std::string_view BASELINE_REF_KEY = "baseline_ref";
constexpr std::string_view DEPRECATED_OPERATIONS_KEY = "deprecated_operations";
// read() picks these by index, so their order is tied to released_at, git_commit and tag there;
// reordering the array would store a text in the wrong field.
constexpr std::string_view OPTIONAL_TEXT_KEYS[] = {"released_at", "git_commit", "tag"};

constexpr std::string_view AT_LEAST_ONE = "must be >= 1";
// The bound is 2^63 - 1, the largest value a std::int64_t field of the record can hold.
constexpr std::string_view TOO_LARGE = "must be <= 9223372036854775807";
constexpr std::string_view EMPTY_OPERATION_ID = "operation id must be non-empty";
constexpr std::string_view DEPRECATED_SINCE_AT_LEAST_ONE = "deprecated_since_release_number must be >= 1";

// The short type names a script sees in a type-mismatch payload.
std::string_view json_type_name(const Value& value) {
  switch (value.kind()) {
    case ValueKind::Null:
      return "NoneType";
    case ValueKind::Bool:
      return "bool";
    case ValueKind::Int:
      return "int";
    case ValueKind::Float:
      return "float";
    case ValueKind::List:
    case ValueKind::Set:
      return "list";
    case ValueKind::Map:
      return "dict";
    // Text has no case of its own and gets its name here.
    default:
      return "str";
  }
}

Value text(std::string_view s) { return Value::text(std::string(s)); }

// Checks the object against the record, collecting every failure.
class ReleaseStateReader {
 public:
  // Keeps a reference, so the parsed object must outlive the reader.
  explicit ReleaseStateReader(const Value& object) : object_(object) {}

  // A field whose check fails keeps its default, so the returned state may be used only if
  // issues() is empty afterwards. Calling this twice would append the same issues again.
  ReleaseState read() {
    ReleaseState state;
    for (const auto& [key, value] : object_.entries()) {
      // JSON object keys are always texts.
      if (!is_listed(key)) fail(key.as_text(), "unknown key");
    }
    // The order of these calls does not show in the error text, because configuration_error_text
    // sorts the issues.
    release_number(state.release_number);
    baseline_ref(state.baseline_ref);
    optional_text(OPTIONAL_TEXT_KEYS[0], state.released_at);
    optional_text(OPTIONAL_TEXT_KEYS[1], state.git_commit);
    optional_text(OPTIONAL_TEXT_KEYS[2], state.tag);
    deprecated_operations(state.deprecated_operations);
    return state;
  }

  const std::vector<ConfigIssue>& issues() const { return issues_; }

 private:
  static bool is_listed(const Value& key) {
    if (!key.is_text()) return false;
    const std::string& k = key.as_text();
    if (k == RELEASE_NUMBER_KEY || k == BASELINE_REF_KEY || k == DEPRECATED_OPERATIONS_KEY) return true;
    for (std::string_view listed : OPTIONAL_TEXT_KEYS) {
      if (k == listed) return true;
    }
    return false;
  }

  // Returns void, which lets a check record its issue and leave in one statement, "return
  // fail(...)".
  void fail(std::string location, std::string_view message) {
    issues_.push_back({std::move(location), std::string(message)});
  }

  // Integers of any size reach here; only those of at least 1 that fit the record pass.
  void release_number(std::int64_t& out) {
    const Value* value = object_.find(RELEASE_NUMBER_KEY);
    const std::string location(RELEASE_NUMBER_KEY);
    // Any other type was refused before the record check.
    if (value == nullptr) return fail(location, "field required");
    // The range test has to come before as_int(), which yields a 64-bit number. A value outside
    // that range is told apart by its sign: 9223372036854775808 gets TOO_LARGE, while
    // -9223372036854775809 gets AT_LEAST_ONE, the same message as 0.
    if (!value->int_fits_64()) return fail(location, value->int_decimal().starts_with('-') ? AT_LEAST_ONE : TOO_LARGE);
    if (value->as_int() < 1) return fail(location, AT_LEAST_ONE);
    out = value->as_int();
  }

  void baseline_ref(std::string& out) {
    const Value* value = object_.find(BASELINE_REF_KEY);
    const std::string location(BASELINE_REF_KEY);
    if (value == nullptr) return fail(location, "field required");
    if (!value->is_text()) return fail(location, "expected a string");
    // The record takes the text that validate_baseline_ref returns, not the raw one. Its
    // InvalidValueError becomes an issue here, so the remaining fields are still checked; any
    // other exception passes through.
    try {
      out = validate_baseline_ref(value->as_text());
    } catch (const InvalidValueError& error) {
      fail(location, error.what());
    }
  }

  // An absent key and an explicit null both leave the field unset. An empty string is a text like
  // any other and is stored.
  void optional_text(std::string_view key, std::optional<std::string>& out) {
    const Value* value = object_.find(key);
    if (value == nullptr || value->is_null()) return;
    if (!value->is_text()) return fail(std::string(key), "expected a string or null");
    out = value->as_text();
  }

  // The key may be absent, which leaves the map empty. An entry yields at most one issue, from the
  // first branch that matches, and the loop goes on to the next entry. For {"a": "x", "b": 0} the
  // issues are "expected an integer" at deprecated_operations.a and the minimum message at
  // deprecated_operations itself.
  void deprecated_operations(std::map<std::string, std::int64_t>& out) {
    const Value* value = object_.find(DEPRECATED_OPERATIONS_KEY);
    const std::string location(DEPRECATED_OPERATIONS_KEY);
    if (value == nullptr) return;
    if (!value->is_map()) return fail(location, "expected an object");
    for (const auto& [key, since] : value->entries()) {
      // JSON object keys are always texts. Numbers below 1 and blank ids fail
      // the mapping's own check, which is reported at the mapping.
      const std::string& raw_id = key.as_text();
      if (!since.is_int()) {
        fail(location + "." + raw_id, "expected an integer");
      } else if (!since.int_fits_64()) {
        // As with the release number, the sign decides whether the number is too small or too
        // large. The location differs too: too small is reported at the mapping, too large at the
        // entry.
        if (since.int_decimal().starts_with('-')) {
          fail(location, DEPRECATED_SINCE_AT_LEAST_ONE);
        } else {
          fail(location + "." + raw_id, TOO_LARGE);
        }
      } else if (since.as_int() < 1) {
        // The number is tested before the id, so a blank id with the number 0 is reported for its
        // number alone.
        fail(location, DEPRECATED_SINCE_AT_LEAST_ONE);
      } else if (is_blank(raw_id)) {
        fail(location, EMPTY_OPERATION_ID);
      } else {
        // Ids are stored trimmed. " a " and "a" therefore share one entry, and the one visited
        // later sets its number.
        out[std::string(trim(raw_id))] = since.as_int();
      }
    }
  }

  const Value& object_;
  std::vector<ConfigIssue> issues_;
};

}  // namespace

fs::path resolve_release_state_file(const fs::path& project_dir, std::string_view raw_path) {
  // The root is resolved first so that the boundary check compares two resolved paths; a project
  // reached through a link would otherwise not match its own files.
  const fs::path root = resolve_path(project_dir);
  const fs::path raw{std::string(raw_path)};
  // An absolute path is refused below even if it points into the project; it is resolved here so
  // that the error message can show it. For a relative one, "../state.json" under /work/app
  // becomes /work/state.json and fails the boundary check.
  const fs::path candidate = raw.is_absolute() ? resolve_path(raw) : resolve_path(root / raw);
  if (raw.is_absolute() || !is_path_within_root(candidate, root)) {
    throw InvalidValueError(path_boundary_error_message(RELEASE_STATE_FILE_KEY_PATH, root, candidate));
  }
  return candidate;
}

ReleaseState parse_release_state(const fs::path& path, std::string_view content) {
  Value object;
  try {
    object = parse_json(content);
  } catch (const JsonParseError& error) {
    throw InvalidValueError("Invalid release state JSON '" + path.string() + "': " + error.what());
  }
  if (!object.is_map())
    throw InvalidValueError("Invalid release state '" + path.string() + "': expected a JSON object");
  // The legacy key is reported first, whatever else the file gets wrong.
  if (object.find(LEGACY_RELEASE_KEY) != nullptr) {
    throw InvalidValueError(release_state_error_payload("validation.RELEASE_STATE_INVALID_KEY",
                                                        "release-state contains unsupported legacy key",
                                                        Value::map({{text("field"), text(LEGACY_RELEASE_KEY)}})));
  }
  // An absent number passes here and is reported by the reader as "field required". The reader
  // asks for the integer's size without testing its type, so this check must stay ahead of it.
  if (const Value* number = object.find(RELEASE_NUMBER_KEY); number != nullptr && !number->is_int()) {
    // For a release_number of "3" the context holds actual_type "str", expected_type "int" and
    // field "release_number".
    throw InvalidValueError(release_state_error_payload("validation.RELEASE_STATE_TYPE_MISMATCH",
                                                        "release-state field has invalid type",
                                                        Value::map({
                                                            {text("actual_type"), text(json_type_name(*number))},
                                                            {text("expected_type"), text("int")},
                                                            {text("field"), text(RELEASE_NUMBER_KEY)},
                                                        })));
  }
  ReleaseStateReader reader(object);
  ReleaseState state = reader.read();
  // The state is returned only when no check failed, so a partly filled record never leaves this
  // function.
  if (!reader.issues().empty()) throw InvalidValueError(configuration_error_text(path, reader.issues()));
  return state;
}

ReleaseState load_release_state_file(const FileSystemPort& file_system, const fs::path& project_dir,
                                     const TembroConfig& config) {
  const fs::path path = resolve_release_state_file(project_dir, config.evolution.release_state_file);
  // Messages use this project-relative form, while the file system is asked with the full path.
  const fs::path shown = project_relative_text(path, project_dir);
  if (!file_system.exists(path)) throw InvalidValueError("Release state file not found: " + shown.string());
  // The size is tested before the read, so an oversized file is not loaded into memory. A file of
  // exactly 1048576 bytes is accepted.
  if (file_system.file_size(path) > MAX_RELEASE_STATE_FILE_SIZE_BYTES) {
    throw InvalidValueError("Release state file '" + shown.string() + "' exceeds max size " +
                            std::to_string(MAX_RELEASE_STATE_FILE_SIZE_BYTES) + " bytes");
  }
  std::string text;
  // The decode error is thrown again with the same type, its message rewritten to show paths
  // relative to the project.
  try {
    text = file_system.read_text(path);
  } catch (const TextDecodeError& error) {
    throw TextDecodeError(with_project_relative_paths(error.what(), project_dir));
  }
  return parse_release_state(shown, text);
}

std::string release_state_error_payload(std::string_view code, std::string_view message, const Value& context) {
  // The context is nested as a JSON value, not as quoted text, so a script can read its fields
  // after one parse.
  return to_json(Value::map({
                     {text("code"), text(code)},
                     {text("context"), context},
                     {text("message"), text(message)},
                 }),
                 JsonStyle::compact_sorted);
}

}  // namespace tembro
