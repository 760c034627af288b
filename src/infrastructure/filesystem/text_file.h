#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tembro {

/// The text of a file's bytes: CR LF and lone CR become LF. Throws
/// TextDecodeError naming the path and the offset when the bytes are not UTF-8.
std::string text_from_file_bytes(std::string_view bytes, const std::filesystem::path& path);
/// The same, taking the bytes: text without a CR is returned as it came, uncopied.
std::string text_from_file_bytes(std::string&& bytes, const std::filesystem::path& path);

}  // namespace tembro
