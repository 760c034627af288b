#include "core/text/path_arithmetic.h"

#include "core/models/value.h"
#include "core/text/json_writer.h"

namespace tembro {

namespace fs = std::filesystem;

namespace {

// The next component at or after `it` that names an entry: the root, "." and
// empty names are skipped. The path's own component list is walked, so
// nothing is allocated (this runs once or twice per file of a generated tree).
fs::path::const_iterator next_name(fs::path::const_iterator it, const fs::path::const_iterator& end) {
  while (it != end && (it->native().empty() || it->native() == "." || it->has_root_directory())) ++it;
  return it;
}

}  // namespace

bool is_path_within_root(const fs::path& candidate, const fs::path& root) {
  if (candidate.root_name() != root.root_name() || candidate.has_root_directory() != root.has_root_directory()) {
    return false;
  }
  auto c = next_name(candidate.begin(), candidate.end());
  auto r = next_name(root.begin(), root.end());
  while (r != root.end()) {
    if (c == candidate.end() || c->native() != r->native()) return false;
    c = next_name(++c, candidate.end());
    r = next_name(++r, root.end());
  }
  return true;
}

std::string path_boundary_error_message(std::string_view key_path, const fs::path& project_dir,
                                        const fs::path& resolved_path) {
  return to_json(Value::map({
                     {Value::text("error_code"), Value::text("validation.PATH_BOUNDARY_VIOLATION")},
                     {Value::text("key_path"), Value::text(std::string(key_path))},
                     {Value::text("project_dir"), Value::text(project_dir.generic_string())},
                     {Value::text("resolved_path"), Value::text(resolved_path.generic_string())},
                 }),
                 JsonStyle::compact_sorted);
}

}  // namespace tembro
