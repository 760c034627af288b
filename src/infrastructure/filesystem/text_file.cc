#include "infrastructure/filesystem/text_file.h"

#include <fmt/format.h>

#include "core/ports/file_system.h"
#include "core/text/unicode.h"

namespace tembro {

std::string text_from_file_bytes(std::string_view bytes, const std::filesystem::path& path) {
  std::size_t bad = first_invalid_utf8_offset(bytes);
  if (bad != std::string_view::npos) {
    throw TextDecodeError(fmt::format("Cannot read '{}' as UTF-8 text: invalid byte 0x{:02x} at offset {}",
                                      path.string(), static_cast<unsigned char>(bytes[bad]), bad));
  }
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r') {
      text += '\n';
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      text += bytes[i];
    }
  }
  return text;
}

}  // namespace tembro
