#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tembro {

/// One failed check of a settings file: the dotted key path from the root of
/// the file ("<root>" for the whole document) and the check's message.
struct ConfigIssue {
  std::string location;
  std::string message;
};

/// "Invalid configuration in '{path}': {details}", the details being every
/// issue as "key_path={location}: {message}", sorted by code point and joined
/// by "; ". An issue without a message reads "invalid value".
std::string configuration_error_text(const std::filesystem::path& path, const std::vector<ConfigIssue>& issues);

}  // namespace tembro
