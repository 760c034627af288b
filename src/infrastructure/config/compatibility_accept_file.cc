/*
 * Loads the accept list in stages: existence, kind, size, reading, YAML, and finally the list's
 * own parser. Failures of the stages between the first and the last are all reported through one
 * helper, so they share the same prefix and label.
 */
#include "infrastructure/config/compatibility_accept_file.h"

#include <exception>
#include <string>

#include "core/models/errors.h"
#include "infrastructure/yaml/yaml_reader.h"

namespace tembro {

std::vector<AcceptEntry> load_compatibility_accept_list(const FileSystemPort& file_system,
                                                        const std::filesystem::path& project_dir) {
  const std::filesystem::path file = project_dir / std::string(COMPATIBILITY_ACCEPT_RELATIVE_PATH);
  const std::string label(COMPATIBILITY_ACCEPT_RELATIVE_PATH);
  if (!file_system.exists(file)) return {};
  // Builds the error without throwing it, so the call sites write the throw themselves.
  auto refuse = [&](const std::string& what) -> InvalidValueError {
    return InvalidValueError("Invalid compatibility accept list '" + label + "': " + what);
  };
  std::string text;
  try {
    if (!file_system.is_file(file)) throw refuse("not a regular file");
    // Checked before reading, so an oversized file is not loaded; exactly the limit is accepted.
    if (file_system.file_size(file) > MAX_ACCEPT_LIST_BYTES) {
      throw refuse("larger than " + std::to_string(MAX_ACCEPT_LIST_BYTES) + " bytes");
    }
    text = file_system.read_text(file);
  } catch (const InvalidValueError&) {
    // These errors already carry the label. Passing them on here keeps the handler below from
    // adding the prefix a second time.
    throw;
  } catch (const std::exception& error) {
    throw refuse(error.what());
  }
  const YamlParseResult parsed = parse_yaml_document(text);
  if (!parsed.value.has_value()) throw refuse(parsed.error.value_or("not YAML"));
  return parse_accept_list(*parsed.value, label);
}

}  // namespace tembro
