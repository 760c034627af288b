#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tembro {

/// The text with leading and trailing Unicode white space removed.
std::string_view trim(std::string_view text);
/// True when nothing is left once trimmed.
bool is_blank(std::string_view text);
/// Full Unicode lower-case mapping (as Python's str.lower).
std::string to_lower(std::string_view text);
/// Only A-Z lowered, every other byte as is (HTTP names and media types).
std::string to_ascii_lower(std::string_view text);
/// Full Unicode upper-case mapping (as Python's str.upper).
std::string to_upper(std::string_view text);
/// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view text);
/// Offset of the first byte that starts an ill-formed UTF-8 sequence, or
/// std::string_view::npos when the bytes are well-formed.
std::size_t first_invalid_utf8_offset(std::string_view text);
/// The code point of the UTF-8 sequence at `i`, advancing `i` past it. A byte
/// that starts no well-formed sequence comes back alone as U+FFFD, so a caller
/// walking the text never reads past its end.
std::uint32_t decode_utf8(std::string_view text, std::size_t& i);

}  // namespace tembro
