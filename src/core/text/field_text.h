#pragma once

#include <string>
#include <string_view>

namespace tembro {

/// Appends `text` as one field of a byte string that digests or compares
/// lists of texts: its length in decimal, a colon, then its bytes. No two
/// different lists of fields write the same bytes.
inline void append_field(std::string& out, std::string_view text) {
  out += std::to_string(text.size());
  out += ':';
  out += text;
}

}  // namespace tembro
