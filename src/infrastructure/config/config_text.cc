/*
 * Writes a configuration as TOML by appending one line per key in a fixed order. Texts go through
 * toml_basic_string, while numbers and booleans are written bare. Values are not checked against
 * the allowed choices or ranges here; they are written as they are held.
 */
#include "infrastructure/config/config_text.h"

#include <fmt/format.h>

namespace tembro {

std::string toml_basic_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // char may be signed, and then a byte such as 0xC3 would be negative and pass the "below 0x20"
    // test. The unsigned copy keeps the bytes of non-ASCII characters out of the escaping.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          out += fmt::format("\\u{:04X}", byte);
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string config_text(const TembroConfig& config) {
  // TOML booleans are lower-case and unquoted.
  auto flag = [](bool value) { return value ? "true" : "false"; };
  std::string text;
  text += "[paths]\n";
  text += fmt::format("templates_dir = {}\n", toml_basic_string(config.paths.templates_dir));
  // The leading line break makes the empty line between sections, so the first section has none
  // above it.
  text += "\n[inputs]\n";
  text += fmt::format("contracts_dir = {}\n", toml_basic_string(config.inputs.contracts_dir));
  text += fmt::format("shared_models_dir = {}\n", toml_basic_string(config.inputs.shared_models_dir));
  text += "\n[generator]\n";
  text += fmt::format("generated_dir = {}\n", toml_basic_string(config.generator.generated_dir));
  text += fmt::format("postprocess = {}\n", toml_basic_string(config.generator.postprocess));
  text += fmt::format("postprocess_timeout_seconds = {}\n", config.generator.postprocess_timeout_seconds);
  text += fmt::format("scaffold = {}\n", flag(config.generator.scaffold));
  text += fmt::format("scaffold_dir = {}\n", toml_basic_string(config.generator.scaffold_dir));
  text += fmt::format("scaffold_write_policy = {}\n", toml_basic_string(config.generator.scaffold_write_policy));
  text += "\n[evolution]\n";
  text += fmt::format("compatibility_policy = {}\n", toml_basic_string(config.evolution.compatibility_policy));
  text += fmt::format("grace_period_releases = {}\n", config.evolution.grace_period_releases);
  text += fmt::format("release_state_file = {}\n", toml_basic_string(config.evolution.release_state_file));
  text += "\n[openapi]\n";
  text += fmt::format("include_extensions = {}\n", flag(config.openapi.include_extensions));
  return text;
}

}  // namespace tembro
