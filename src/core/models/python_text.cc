/*
 * Renders values as Python text by switching on their kind. Top-level values go through
 * python_str, while elements, keys and mapped values go through repr, which quotes text and writes
 * dates in constructor form. The two call each other, so nested containers are rendered
 * recursively.
 */
#include "core/models/python_text.h"

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "core/text/python_float.h"

namespace tembro {
namespace {

std::string repr(const Value& v);

std::string two_digits(unsigned v) {
  // The remainder caps the number at two digits, so the text fits the buffer.
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02u", v % 100);
  return buf;
}

std::string quoted(std::string_view text, bool bytes) {
  // Python's quote choice: single quotes, unless the text holds a single quote and no double
  // quote. So it's is wrapped in double quotes, while text with both kinds gets single quotes and
  // its inner single quotes are escaped.
  bool has_single = text.find('\'') != std::string_view::npos;
  bool has_double = text.find('"') != std::string_view::npos;
  char quote = (has_single && !has_double) ? '"' : '\'';
  std::string out = bytes ? "b" : "";
  out += quote;
  for (unsigned char c : text) {
    if (c == '\\' || c == static_cast<unsigned char>(quote)) {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f || (bytes && c >= 0x80)) {
      // In bytes, everything from 0x80 up is escaped, so 0xff becomes \xff. In text those bytes
      // belong to UTF-8 sequences and are copied unchanged.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += quote;
  return out;
}

std::string repr(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Text:
      return quoted(v.as_text(), false);
    case ValueKind::Date: {
      const Date& d = v.as_date();
      return "datetime.date(" + std::to_string(d.year) + ", " + std::to_string(d.month) + ", " + std::to_string(d.day) +
             ")";
    }
    default:
      return python_str(v);
  }
}

std::string join_repr(ValueItems items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += repr(items[i]);
  }
  return out;
}

}  // namespace

std::string iso_date_text(const Date& d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(d.year), static_cast<unsigned>(d.month),
                static_cast<unsigned>(d.day));
  return buf;
}

std::string iso_timestamp_text(const Timestamp& t, char separator) {
  std::string out =
      iso_date_text(t.date) + separator + two_digits(t.hour) + ":" + two_digits(t.minute) + ":" + two_digits(t.second);
  // A zero fraction is left out; otherwise it is padded to six digits, so 5000 microseconds become
  // .005000.
  if (t.microsecond != 0) {
    char buf[16];
    std::snprintf(buf, sizeof buf, ".%06u", static_cast<unsigned>(t.microsecond % 1000000));
    out += buf;
  }
  if (t.utc_offset_seconds) {
    std::int64_t offset = *t.utc_offset_seconds;
    out += offset < 0 ? '-' : '+';
    // The sign is written first and the rest is computed on the magnitude, as division of a
    // negative offset would give negative parts: -19800 seconds become -05:30.
    std::int64_t magnitude = offset < 0 ? -offset : offset;
    out += two_digits(static_cast<unsigned>(magnitude / 3600)) + ":" +
           two_digits(static_cast<unsigned>(magnitude % 3600 / 60));
    if (magnitude % 60 != 0) out += ":" + two_digits(static_cast<unsigned>(magnitude % 60));
  }
  return out;
}

std::string python_str(const Value& key) {
  switch (key.kind()) {
    case ValueKind::Null:
      return "None";
    case ValueKind::Bool:
      return key.as_bool() ? "True" : "False";
    case ValueKind::Int:
      return key.int_decimal();
    case ValueKind::Float:
      return python_float_repr(key.as_float());
    case ValueKind::Text:
      return key.as_text();
    case ValueKind::Date:
      return iso_date_text(key.as_date());
    case ValueKind::Timestamp:
      return iso_timestamp_text(key.as_timestamp(), ' ');
    case ValueKind::Bytes:
      return quoted(key.as_bytes(), true);
    case ValueKind::List:
      return "[" + join_repr(key.items()) + "]";
    case ValueKind::Set:
      // Empty braces would read as an empty mapping, so an empty set gets its own spelling.
      return key.items().empty() ? "set()" : "{" + join_repr(key.items()) + "}";
    case ValueKind::Map: {
      std::string out = "{";
      bool first = true;
      for (const auto& [k, v] : key.entries()) {
        if (!first) out += ", ";
        first = false;
        out += repr(k) + ": " + repr(v);
      }
      return out + "}";
    }
  }
  return "";
}

}  // namespace tembro
