/*
 * Turns file bytes into text: they are checked as UTF-8, then searched for a CR, and only text
 * that has one is rebuilt with LF line ends.
 */
#include "infrastructure/filesystem/text_file.h"

#include <fmt/format.h>

#include <utility>

#include "core/ports/file_system.h"
#include "core/text/unicode.h"

namespace tembro {

namespace {

void check_utf8(std::string_view bytes, const std::filesystem::path& path) {
  std::size_t bad = first_invalid_utf8_offset(bytes);
  if (bad != std::string_view::npos) {
    throw TextDecodeError(fmt::format("Cannot read '{}' as UTF-8 text: invalid byte 0x{:02x} at offset {}",
                                      path.string(), static_cast<unsigned char>(bytes[bad]), bad));
  }
}

// Line ends from the first CR on: CR LF and lone CR become LF.
std::string with_line_feeds(std::string_view bytes, std::size_t first_cr) {
  std::string text(bytes.substr(0, first_cr));
  // The result is never longer than the input, so one allocation is enough.
  text.reserve(bytes.size());
  for (std::size_t i = first_cr; i < bytes.size(); ++i) {
    if (bytes[i] == '\r') {
      text += '\n';
      // Skips the LF of a pair, so "a\r\nb" gives one line end and "a\r\rb" gives two.
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      text += bytes[i];
    }
  }
  return text;
}

}  // namespace

std::string text_from_file_bytes(std::string_view bytes, const std::filesystem::path& path) {
  // Checked before any conversion, so the offset in the error counts bytes of the file as stored.
  check_utf8(bytes, path);
  const std::size_t first_cr = bytes.find('\r');
  if (first_cr == std::string_view::npos) return std::string(bytes);
  return with_line_feeds(bytes, first_cr);
}

std::string text_from_file_bytes(std::string&& bytes, const std::filesystem::path& path) {
  check_utf8(bytes, path);
  const std::size_t first_cr = bytes.find('\r');
  // `bytes` has a name and so would be copied without the move.
  if (first_cr == std::string::npos) return std::move(bytes);
  return with_line_feeds(bytes, first_cr);
}

}  // namespace tembro
